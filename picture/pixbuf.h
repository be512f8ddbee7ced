// The viewer's picture of a part of its drawing area in memory, as the pixel
// values of its display: the map from the engine's pixels through a table
// of pixel values, then the neighbourhood graph's lines and the markers
// drawn over it with the X server's pixel rules (raster.h).  Put into the
// window as it stands, it shows exactly what the viewer's requests would:
// the same pixels as the lines of runs, XDrawLine and XFillArc / XDrawArc
// under a clip of the canvas's area.
//
// The graph and the markers are drawn on the workers of a pool, and the
// result is the one of drawing them one after the other in the viewer's
// order (lines first, then the markers from the last record to the first,
// each filled, then outlined): every line has one colour, so the lines are
// split among the workers by records and their order does not matter; the
// markers are split by rows of the canvas, each worker drawing every marker
// in order within its own rows.
//
// Thread contract: a canvas is written by one call at a time (that call
// uses the pool's workers, which must not be in use); nothing else is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "cluster/distmat.h"
#include "map/render.h"
#include "util/pool.h"

struct PIXBUF {
  RNDRECT area{0, 0, 0, 0};    // the window pixels it holds; pix[0] is (area.x, area.y)
  std::vector<uint32_t> pix;  // row after row, area.w * area.h
};

// Makes c the canvas of area (its pixels unset).  0, or -1 when memory
// runs out or the size is negative (c is then empty).  Keeps the storage
// of an earlier call when it is large enough.
int pxb_init(PIXBUF *c, RNDRECT area);

// The pixel value of window pixel (x, y), which must lie in the area.
uint32_t pxb_get(const PIXBUF *c, int x, int y);

// The pixel values of a shade table: rows of shdcnt values, one per hue
// (one in grey mode, colcnt 0), entry 0 the base.
struct PXBSHADES {
  int colcnt = 0, shdcnt = 0;
  const uint32_t *pix = nullptr;  // row i at i * shdcnt
};

// The value the viewer paints for a pixel: the winner's row (row 0 in grey
// mode or for a cluster beyond the table) at the pixel's shade.
uint32_t pxb_shade(const PXBSHADES *t, RNDPIX p);

// The map pixels px of the rectangle r (row-major, as eng_area gives them),
// which must lie in the canvas's area; and r in one value.
void pxb_map(PIXBUF *c, RNDRECT r, const RNDPIX *px, const PXBSHADES *t);
void pxb_fill(PIXBUF *c, RNDRECT r, uint32_t value);

// How the markers are drawn.  fills, when not null, holds a fill value per
// record (a colour of its own for each) in place of fill.
struct PXBMARKS {
  int size = 6;  // diameter, as rnd_markerbox takes it
  uint32_t fill = 0, border = 0;
  const uint32_t *fills = nullptr;
};

// Results of pxb_graph and pxb_markers.
enum {
  PXB_DONE = 0,
  PXB_STOPPED = 1,  // *stop was set: the canvas holds part of the drawing
  PXB_NOMEM = 2,    // memory ran out for the work's own few buffers: nothing drawn
};

// The lines of the neighbourhood graph over the n records at xs, ys (the
// edges of rnd_edges with dm) in value, as far as they fall in the canvas.
// stop (null: none) is read between small pieces of the work.
int pxb_graph(PIXBUF *c, const DISTMAT *dm, int n, const int *xs, const int *ys, uint32_t value, POOL *pool,
              const std::atomic<bool> *stop);

// The markers of the n records at xs, ys (xs[j] RND_HIDDEN: not drawn)
// from record n-1 to record 0, as far as they fall in the canvas.
int pxb_markers(PIXBUF *c, const int *xs, const int *ys, int n, const PXBMARKS *m, POOL *pool,
                const std::atomic<bool> *stop);
