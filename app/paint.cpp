// Painting the drawing area: the map from the headless pixel computation,
// the neighbourhood graph and the markers over it, or the prompt while
// nothing can be shown.  Only the drawing requests are made here.
#include <X11/StringDefs.h>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/busy.h"
#include "app/state.h"
#include "map/engine.h"
#include "map/render.h"
#include "util/pool.h"

namespace viewer {
namespace {

uint16_t owd, oht;  // the drawing area's size at the previous redraw

unsigned long shade_pixel(RNDPIX p) {
  int row = shades->colcnt > 0 && p.cluster < shades->colcnt ? p.cluster : 0;
  return shades->rows[row][p.shade];
}

// The map is computed a band of whole rows at a time (the whole area of any
// usual window), each band by one call of the engine, which gives rnd_area's
// pixels bit for bit (rnd_area itself when there is no engine).
constexpr long BAND_PIXELS = 1L << 18;

// Kept for the viewer's life: what it derives from the model is checked
// against the model on every call.
ENGINE_OWNER engine;
bool engine_tried;

void compute_band(const RNDCTX *ctx, const RNDGEOM *g, RNDRECT band, RNDPIX *out) {
  if (!engine_tried) {
    engine_tried = true;
    engine.reset(eng_create());
  }
  if (engine) eng_area(engine.get(), ctx, g, band, out, nullptr, pool_shared());
  else rnd_area(ctx, g, band, out);
}

// Paints the map in the area from the pixels the tests compute: one line
// per run of equal colour, walking each row from right to left.  Every
// line also covers the first pixel of the next run, which that run's line
// paints again.
void paint_map(const RNDGEOM *g, const RNDRECT &a) {
  if (a.w <= 0 || a.h <= 0) return;
  RNDCTX ctx = view_context(&view, &mdl);
  assert(ctx.shdcnt == shades->shdcnt);  // the table was made for the view (col_create)
  int band = static_cast<int>(BAND_PIXELS / a.w > 0 ? BAND_PIXELS / a.w : 1);
  if (band > a.h) band = a.h;
  std::unique_ptr<RNDPIX[]> pixels(new (std::nothrow) RNDPIX[static_cast<size_t>(band) * a.w]);
  if (!pixels) error(ERR_NOMEM);
  unsigned long q = shades->rows[0][0];
  for (int by = a.y; by < a.y + a.h; by += band) {
    int bh = a.y + a.h - by < band ? a.y + a.h - by : band;
    compute_band(&ctx, g, {a.x, by, a.w, bh}, pixels.get());
    for (int py = by; py < by + bh; py++) {
      const RNDPIX *row = pixels.get() + static_cast<size_t>(py - by) * a.w;
      int s = a.x + a.w;
      for (int px = a.x + a.w - 1; px >= a.x; px--) {
        unsigned long p = shade_pixel(row[px - a.x]);
        if (p != q) {
          XSetForeground(display, gc, q);
          XDrawLine(display, window, gc, s, py, px, py);
          s = px;
          q = p;
        }
      }
      XSetForeground(display, gc, q);
      XDrawLine(display, window, gc, s, py, a.x - 1, py);
    }
  }
}

// The marker positions of the displayed records, kept from one redraw to
// the next so that a repaint allocates only when a larger table came.
std::vector<int> marker_xs, marker_ys;

struct EDGEDATA {
  const int *xs, *ys;
  RNDRECT area;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<EDGEDATA *>(data);
  int x0 = e->xs[j], y0 = e->ys[j], x1 = e->xs[t], y1 = e->ys[t];
  int end[4];
  if (rnd_line_touches(&e->area, x0, y0, x1, y1) && rnd_clipline(x0, y0, x1, y1, end))
    XDrawLine(display, window, gc, end[0], end[1], end[2], end[3]);
}

// Markers (and the graph under them) of the displayed table, those that
// can reach the area a (the rest the server would clip away).
void paint_markers(const RNDGEOM *g, const RNDRECT &a) {
  int n = mdl.table->cnt;
  try {
    marker_xs.resize(static_cast<size_t>(n));
    marker_ys.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    error(ERR_NOMEM);
  }
  int *xs = marker_xs.data(), *ys = marker_ys.data();
  RNDAXES axes = view_axes(&view, &mdl);
  rnd_markers(mdl.table, &axes, g, xs, ys);
  unsigned long border = view.border == VIEW_WHITE ? white : black;
  // Without "grey" the fill is the colour opposite the border, so markers
  // stay visible and outlined.
  unsigned long fill = have_grey ? grey : view.border == VIEW_WHITE ? black : white;
  if (view.graph == 1) {
    XSetForeground(display, gc, border);
    EDGEDATA e = {xs, ys, a};
    rnd_edges(mdl.distmat, n, xs, draw_edge, &e);
  }
  if (!view.markers) return;
  // The marker colour: one fill for all, or each record its cluster's.
  const unsigned long *fills = marker_fills();
  for (int j = n - 1; j >= 0; j--) {
    int bx, by, d;
    if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], view.size, &bx, &by, &d)) continue;
    if (!rnd_marker_touches(&a, xs[j], ys[j], d)) continue;
    XSetForeground(display, gc, fills ? fills[j] : fill);
    XFillArc(display, window, gc, bx, by, d, d, 0, 360 * 64);
    XSetForeground(display, gc, border);
    XDrawArc(display, window, gc, bx, by, d, d, 0, 360 * 64);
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
  assert(mdl.ptlset);  // the table is made for the loaded cluster set
  if (shades) {
    shd_delete(shades);
    shades = nullptr;
  }
  shades = shd_pcreate(display, DefaultColormap(display, screen), view.palette, view_colcnt(&view, &mdl),
                       view.base == VIEW_WHITE, view.shdcnt, view.coloff);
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

  view.width = w;
  view.height = h;
  view_setmarks(&view, &mdl);
  RNDGEOM g = view_geometry(&view, &mdl);

  // The watch shows while the repaint takes longer than a glance.
  int n = mdl.ptltab->cnt;
  double lines = view.graph == 1 ? rnd_graph_lines(mdl.table->cnt, mdl.distmat ? view_graphnb(&view) : 0) : 0;
  BusyCursor busy(rnd_work(static_cast<double>(aw) * ah, n, view.nbcnt, pool_size(pool_shared()), lines) >
                  RND_GLANCE);
  // Without a shade table the map cannot be painted: the area is cleared
  // and only the markers and the graph are drawn.
  RNDRECT area = {ax, ay, aw, ah};
  if (shades) paint_map(&g, area);
  else if (aw > 0 && ah > 0) XClearArea(display, window, ax, ay, aw, ah, False);
  paint_markers(&g, area);
  XFlush(display);
  XSetClipMask(display, gc, None);
}
