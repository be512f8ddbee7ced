// Headless half of the membership map: axis intervals, pixel geometry, the
// per-pixel winner and shade, marker positions and the neighbourhood graph's
// edges.  Nothing here touches a display, so unit tests, benchmarks and the
// end-to-end pixel comparison call exactly what the viewer's redraw calls;
// redraw itself only turns the results into runs, arcs and lines.
#pragma once

#include <cstdint>
#include <span>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "table/table.h"

// An area of the window in pixels: top-left corner and size.
struct RNDRECT {
  int x, y, w, h;
};

// The x position of a marker that is not drawn (null value in an axis, or a
// position outside the 32-bit range).
constexpr int RND_HIDDEN = INT32_MIN;

// The interval shown for a numeric attribute whose float range is
// (min, max): the range widened by 5 % of its width on each side; (lo - 1,
// hi + 1) for a single value; (0, 1) for an empty range; (-inf, +inf) when
// an end is at the float limit.
void rnd_interval(float min, float max, double *lo, double *hi);

// The two axes: attribute-set indices and the values at the edges of the
// drawing area (horizontal: left, right; vertical: bottom, top).
struct RNDAXES {
  int hatt, vatt;        // attribute-set indices (may be equal)
  double hmin, hmax;
  double vmin, vmax;
};

// Marks the distance plane: 0 on the horizontal attribute, 1 on the
// vertical one (unless it is the same), -1 on every other attribute.
void rnd_setmarks(ATTSET *set, int hatt, int vatt);

// Pixel geometry of a w x h area.  Column px stands for h0 + px * hs and
// row py for v0 - py * vs, both in the objects' space (normalised when the
// objects are); sx and sy are the raw value steps used for the markers.
struct RNDGEOM {
  double sx, sy;
  double hmin, vmax;     // raw values of column 0 and row 0
  double h0, hs;
  double v0, vs;
};

// v rounded to single precision as the hardware rounds it, overflowing to
// an infinity beyond the float range (without the conversion the language
// leaves undefined there).
float rnd_float(double v);

// norm: null, or {factor_h, term_h, factor_v, term_v} of the normalisation
// of the object table (normalised = factor * raw + term).
void rnd_geometry(RNDGEOM *g, const RNDAXES *ax, int w, int h, const double *norm);
float rnd_colval(const RNDGEOM *g, int px);  // rounded to single precision (rnd_float)
float rnd_rowval(const RNDGEOM *g, int py);

// Winner and shade index of one pixel.
struct RNDPIX {
  int cluster;  // winning cluster, 0 .. c-1
  int shade;    // shade index, 0 .. shdcnt-1
};

// From c membership degrees: the winning cluster, the last one with the
// largest degree (cluster 0 when none is above 0), and the degree of
// dominance m = (M/T - 1/c) * c/(c-1) of the largest degree M in the sum T
// (c/(c-1) is 1 for c = 1; m is 0 for a degree sum of 0): 0 when all
// clusters have the same degree, 1 when one has all of it.
struct RNDDOM {
  int cluster;
  double m;
};
RNDDOM rnd_dommeasure(const double *degs, int c);

// From c membership degrees: the largest degree wins, the highest cluster
// among equal ones (cluster 0 when none is above 0); the shade index is the
// degree of dominance m = (M/T - 1/c) * c/(c-1) times shdcnt, truncated and
// limited to 0 .. shdcnt-1 (0 for a degree sum of 0 or anything not a number).
RNDPIX rnd_dominance(const double *degs, int c, int shdcnt);

// What the pixel computation reads and writes.  dists must hold n + c
// doubles (n objects, c clusters) and nbids n ints; the current values of
// the two axis attributes of attset are overwritten, and the marks must
// have been set with rnd_setmarks (both axis attributes marked).  Checked
// with assert, as are the axes' indices and the counts below.
struct RNDCTX {
  ATTSET *attset;
  const PTLSET *ptlset;
  const TABLE *ptltab;   // the objects, as many as ptlset->objects
  int hatt, vatt;        // attribute-set indices of the axes
  int nbcnt;             // nearest objects consulted, 0: all
  int shdcnt;            // shades per colour S, 1 .. 256
  std::span<double> dists;
  std::span<int> nbids;
};

// Whether ctx meets what RNDCTX asks of it (for assert).
bool rnd_ctxvalid(const RNDCTX *ctx);

// The pixel whose horizontal and vertical values (in the objects' space)
// are hval and vval: distances, degrees, winner and shade.
RNDPIX rnd_pixel(const RNDCTX *ctx, float hval, float vval);

// rnd_pixel without writing the attribute set, so that several threads may
// compute points at once, each with its own ctx->dists and ctx->nbids and
// its own point: a free tuple over ctx->attset (at least attset->cnt
// columns, in no table) whose marked columns other than the axes hold the
// attributes' current values.  The axes' columns get hval and vval.  The
// same bits as rnd_pixel.
RNDPIX rnd_pixelat(const RNDCTX *ctx, TUPLE *point, float hval, float vval);

// The pixels of the area a in row-major order into out (a.w * a.h
// entries), computed exactly as redraw computes them: rows from the top,
// each from its right end.  With degs not null, also each pixel's c
// membership degrees (a.w * a.h * c doubles, pixel after pixel), those
// rnd_pixel leaves behind the n distances in ctx->dists.
void rnd_area(const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, RNDPIX *out, double *degs = nullptr);

// Marker positions of the n records of table: xs[j], ys[j] in window
// pixels, xs[j] = RND_HIDDEN for a record that is not drawn (ys[j] is then
// not meaningful).
void rnd_markers(const TABLE *table, const RNDAXES *ax, const RNDGEOM *g, int *xs, int *ys);
// The same for records j0 .. j1-1 only (0 <= j0 <= j1 <= table->cnt), so
// that the positions can be worked out in pieces: rnd_markers is this over
// every record.
void rnd_markers_of(const TABLE *table, const RNDAXES *ax, const RNDGEOM *g, int j0, int j1, int *xs, int *ys);

// The edges of the neighbourhood graph over n records whose x positions
// are xs: for each drawn record j from n-1 down, its partners t from the
// last down.  With a neighbour matrix (dm->neighbours > 0) the partners are
// the matrix's neighbours of j; without one, or with a full matrix (made
// for a neighbour count not smaller than the records), every drawn t < j,
// so each pair is joined once.  Partners that are not drawn are skipped.
using RNDEDGEFN = void (*)(int j, int t, void *data);
void rnd_edges(const DISTMAT *dm, int n, const int *xs, RNDEDGEFN fn, void *data);
// The part of that sequence that records j0 .. j1-1 start (0 <= j0 <= j1 <=
// n), so that the graph can be drawn in pieces: rnd_edges is this over 0 .. n.
void rnd_edges_of(const DISTMAT *dm, int n, const int *xs, int j0, int j1, RNDEDGEFN fn, void *data);

// --- Drawing requests ---

// Protocol coordinates are 16 bits: what is drawn is first brought into that
// range, the same way in the viewer and in the image writer.
constexpr int RND_MIN16 = -32768, RND_MAX16 = 32767;

// The part of the line (x0, y0) .. (x1, y1) inside the 16-bit range, in
// end[4] = {x0, y0, x1, y1}: the line itself when both ends lie inside,
// else cut (in double) where it leaves the range, so that it keeps its
// direction instead of wrapping around.  False when no part is inside.
bool rnd_clipline(int x0, int y0, int x1, int y1, int end[4]);

// The box of a marker of diameter size at (x, y): top-left corner (*bx, *by)
// and diameter *d, the size capped at the range's largest value.  False when
// the corner lies outside the 16-bit range (the marker is far outside any
// window and is not drawn).
bool rnd_markerbox(int x, int y, int size, int *bx, int *by, int *d);

// --- Repaints ---

// Whether a drawing can reach a pixel of the area r, so that the repaint of
// an area may leave out what cannot (the server would clip all of it away).
// Both answer true whenever any pixel may be touched, with a pixel to spare
// for the server's rounding.
//
// A marker of diameter d at (x, y): the circle filled and outlined in the
// d x d box with top-left corner (x - d/2, y - d/2); a thin outline reaches
// one pixel past the box's right and bottom edges.
bool rnd_marker_touches(const RNDRECT *r, int x, int y, int d);
// A thin line from (x0, y0) to (x1, y1): every pixel it sets lies in the
// box its two ends span.
bool rnd_line_touches(const RNDRECT *r, int x0, int y0, int x1, int y1);

// Work of a repaint, in distance terms as one thread of the map engine forms
// them (some 4 G a second, 2 G on a busy machine): the map's `pixels`, each
// over all n objects or, for 0 < nbcnt < n, through a search of the nearest
// ones that costs about RND_SEARCH_TERMS, shared by `threads`; plus `lines`
// lines of the neighbourhood graph, about RND_LINE_TERMS each for the
// client and the server together.
constexpr double RND_SEARCH_TERMS = 2048;
constexpr double RND_LINE_TERMS = 512;
double rnd_work(double pixels, int n, int nbcnt, int threads, double lines);

// Work from which a repaint takes longer than a glance: about 35 ms at the
// engine's rate, 70 ms on a busy machine.
constexpr double RND_GLANCE = 134217728.0;  // 2^27 terms

// The lines of the neighbourhood graph over n drawn records at most: every
// pair once without a neighbour list (count 0, or not smaller than n),
// else nbcnt per record.
double rnd_graph_lines(int n, int nbcnt);

// The most lines of the neighbourhood graph a repaint draws: above it the
// graph is not drawn (a picture of that many lines is a solid smear that
// costs seconds).  The budget is never below one line per drawn record, so
// that a neighbour count of 1 is always drawn.
constexpr double RND_GRAPH_BUDGET = 2e7;

// Whether the graph over the n records whose x positions are xs is within
// the budget: its lines are every pair of the drawn records once, or, when
// a neighbour list is kept (0 < nbcnt < n), nbcnt per drawn record.  *lines
// (when not null) receives that count and *most (when not null) the largest
// neighbour count whose graph is within the budget.
bool rnd_graph_fits(int n, const int *xs, int nbcnt, double *lines, double *most);
