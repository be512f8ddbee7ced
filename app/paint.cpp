// Painting the drawing area: the map from the headless pixel computation,
// the neighbourhood graph and the markers over it, or the prompt while
// nothing can be shown.  Only the drawing requests are made here.
#include <X11/StringDefs.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "app/state.h"
#include "map/render.h"

namespace viewer {
namespace {

uint16_t owd, oht;  // the drawing area's size at the previous redraw

RNDAXES current_axes() {
  const SELATT &s = mdl.selatt;
  const AXRANGE &h = mdl.ranges[s.h_att], &v = mdl.ranges[s.v_att];
  return {mdl.map_fwd[s.h_att], mdl.map_fwd[s.v_att], h.min, h.max, v.min, v.max};
}

unsigned long shade_pixel(RNDPIX p) {
  int row = shades->colcnt > 0 && p.cluster < shades->colcnt ? p.cluster : 0;
  return shades->rows[row][p.shade];
}

// The map is computed a band of whole rows at a time (the whole area of any
// usual window), each band by one call of the headless computation.
constexpr long BAND_PIXELS = 1L << 18;

// Paints the map in the area from the pixels the tests compute: one line
// per run of equal colour, walking each row from right to left.  Every
// line also covers the first pixel of the next run, which that run's line
// paints again.
void paint_map(const RNDGEOM *g, int ax, int ay, int aw, int ah) {
  if (aw <= 0 || ah <= 0) return;
  const SELATT &s = mdl.selatt;
  RNDCTX ctx = {mdl.attset, mdl.ptlset, mdl.ptltab, mdl.map_fwd[s.h_att], mdl.map_fwd[s.v_att],
                parblk.nbcnt, shades->shdcnt, mdl.dists, mdl.nbids};
  int band = static_cast<int>(BAND_PIXELS / aw > 0 ? BAND_PIXELS / aw : 1);
  if (band > ah) band = ah;
  std::unique_ptr<RNDPIX[]> pixels(new (std::nothrow) RNDPIX[static_cast<size_t>(band) * aw]);
  if (!pixels) error(ERR_NOMEM);
  unsigned long q = shades->rows[0][0];
  for (int by = ay; by < ay + ah; by += band) {
    int bh = ay + ah - by < band ? ay + ah - by : band;
    rnd_area(&ctx, g, ax, by, aw, bh, pixels.get());
    for (int py = by; py < by + bh; py++) {
      const RNDPIX *row = pixels.get() + static_cast<size_t>(py - by) * aw;
      int s = ax + aw;
      for (int px = ax + aw - 1; px >= ax; px--) {
        unsigned long p = shade_pixel(row[px - ax]);
        if (p != q) {
          XSetForeground(display, gc, q);
          XDrawLine(display, window, gc, s, py, px, py);
          s = px;
          q = p;
        }
      }
      XSetForeground(display, gc, q);
      XDrawLine(display, window, gc, s, py, ax - 1, py);
    }
  }
}

// Protocol coordinates are 16-bit: a line whose ends lie outside that range
// is clipped to it first (in double), so that it keeps its direction
// instead of wrapping around.
constexpr double XMIN = -32768, XMAX = 32767;

bool clip_coord(double p, double q, double *t0, double *t1) {
  if (p == 0) return q >= 0;
  double r = q / p;
  if (p < 0) {
    if (r > *t1) return false;
    if (r > *t0) *t0 = r;
  } else {
    if (r < *t0) return false;
    if (r < *t1) *t1 = r;
  }
  return true;
}

void draw_line(int x0, int y0, int x1, int y1) {
  auto inside = [](int c) { return c >= XMIN && c <= XMAX; };
  if (inside(x0) && inside(y0) && inside(x1) && inside(y1)) {
    XDrawLine(display, window, gc, x0, y0, x1, y1);
    return;
  }
  double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
  double t0 = 0, t1 = 1;
  if (!clip_coord(-dx, x0 - XMIN, &t0, &t1) || !clip_coord(dx, XMAX - x0, &t0, &t1) ||
      !clip_coord(-dy, y0 - XMIN, &t0, &t1) || !clip_coord(dy, XMAX - y0, &t0, &t1))
    return;
  XDrawLine(display, window, gc, static_cast<int>(x0 + t0 * dx), static_cast<int>(y0 + t0 * dy),
            static_cast<int>(x0 + t1 * dx), static_cast<int>(y0 + t1 * dy));
}

struct EDGEDATA {
  const int *xs, *ys;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<EDGEDATA *>(data);
  draw_line(e->xs[j], e->ys[j], e->xs[t], e->ys[t]);
}

// Markers (and the graph under them) of the displayed table.
void paint_markers(const RNDGEOM *g) {
  int n = mdl.table->cnt;
  int *xs = mdl.nbids, *ys = mdl.nbids + n;  // nbids holds 2 n ints (grown on load)
  RNDAXES axes = current_axes();
  rnd_markers(mdl.table, &axes, g, xs, ys);
  unsigned long border = parblk.border == 1 ? white : black;
  // Without "grey" the fill is the colour opposite the border, so markers
  // stay visible and outlined.
  unsigned long fill = have_grey ? grey : parblk.border == 1 ? black : white;
  if (parblk.graph == 1) {
    XSetForeground(display, gc, border);
    EDGEDATA e = {xs, ys};
    rnd_edges(mdl.distmat, n, xs, draw_edge, &e);
  }
  // A marker larger than the protocol's 16-bit sizes is drawn at that size.
  long long d = parblk.size > 32767 ? 32767 : parblk.size;
  long long half = d / 2;
  for (int j = n - 1; j >= 0; j--) {
    if (xs[j] == RND_HIDDEN) continue;
    long long bx = xs[j] - half, by = ys[j] - half;
    if (bx < XMIN || bx > XMAX || by < XMIN || by > XMAX) continue;  // far outside the window
    XSetForeground(display, gc, fill);
    XFillArc(display, window, gc, static_cast<int>(bx), static_cast<int>(by), d, d, 0, 360 * 64);
    XSetForeground(display, gc, border);
    XDrawArc(display, window, gc, static_cast<int>(bx), static_cast<int>(by), d, d, 0, 360 * 64);
  }
}

// The prompt is always black: the graphics context keeps the colour the last
// map left in it (white outlines, a white shade), which on the white area
// would make the prompt invisible.
void show_prompt(const char *text) {
  XClearWindow(display, window);
  XSetForeground(display, gc, black);
  XDrawString(display, window, gc, 8, 16, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

int col_create() {
  if (shades) {
    shd_delete(shades);
    shades = nullptr;
  }
  if (parblk.mode > 0) parblk.mode = mdl.ptlset->clusters;
  shades = shd_create(display, DefaultColormap(display, screen), parblk.mode, parblk.base,
                      parblk.shdcnt, parblk.coloff);
  return shades ? 0 : -1;
}

}  // namespace viewer

using namespace viewer;

void redraw(Widget, XEvent *event, String *, Cardinal *) {
  if (!gc) {
    gc = XCreateGC(display, window, 0, nullptr);
    if (!gc) error(ERR_GC);
  }
  if (!mdl.ptlset || !mdl.ptltab) {
    show_prompt(mdl.ptlset ? "Load a data table." : "Load a cluster set.");
    return;
  }
  Dimension w = 0, h = 0;
  XtVaGetValues(w_view, XtNwidth, &w, XtNheight, &h, nullptr);
  int ax = 0, ay = 0, aw = w, ah = h;
  if (event && event->type == Expose && w == owd && h == oht) {
    const XExposeEvent &e = event->xexpose;
    ax = e.x, ay = e.y, aw = e.width, ah = e.height;
    XRectangle r = {static_cast<short>(ax), static_cast<short>(ay), static_cast<unsigned short>(aw),
                    static_cast<unsigned short>(ah)};
    XSetClipRectangles(display, gc, 0, 0, &r, 1, Unsorted);
  } else {
    XEvent ev;
    while (XCheckTypedWindowEvent(display, window, Expose, &ev)) {
    }
  }
  owd = w;
  oht = h;

  const SELATT &s = mdl.selatt;
  rnd_setmarks(mdl.attset, mdl.map_fwd[s.h_att], mdl.map_fwd[s.v_att]);
  RNDAXES axes = current_axes();
  double norm[4] = {mdl.scales[s.h_att], mdl.offs[s.h_att], mdl.scales[s.v_att], mdl.offs[s.v_att]};
  RNDGEOM g;
  rnd_geometry(&g, &axes, w, h, mdl.ptlset->normalized ? norm : nullptr);

  // Without a shade table the map cannot be painted: the area is cleared
  // and only the markers and the graph are drawn.
  if (shades) paint_map(&g, ax, ay, aw, ah);
  else if (aw > 0 && ah > 0) XClearArea(display, window, ax, ay, aw, ah, False);
  paint_markers(&g);
  XFlush(display);
  XSetClipMask(display, gc, None);
}
