// Painting the drawing area: the picture the repaint's thread makes
// (pipeline.h) put into the window as it is finished, or the prompt while
// nothing can be shown.  Here, on the toolkit thread: what a redraw
// repaints, the puts of finished rows and bands, the picture kept for
// exposures, the watch, and the note of a graph left out.
//
// What is kept: the last finished picture of the whole drawing area (the
// pipeline's canvas), for as long as nothing it shows can have changed:
// a full repaint, and every change of the model (paint_stop), forget it.
// An exposure of an unchanged size is painted from it, or from the rows of
// the repaint under way, or, when neither holds the rectangle, by a
// repaint of the rectangle of its own after the one under way.
#include <X11/StringDefs.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <utility>
#include <vector>

#include "app/busy.h"
#include "app/furniture.h"
#include "app/pipeline.h"
#include "app/state.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace viewer {
namespace {

uint16_t owd, oht;  // the drawing area's size at the previous redraw

// The job handed to the pipeline, as far as the toolkit thread follows it.
struct Painting {
  bool on = false;      // handed and not yet over
  bool full = false;    // over the whole drawing area
  bool say_graph = false;  // an over-budget graph is told in an alert
  bool watch = false;   // the watch shows for it
  RNDRECT band{0, 0, 0, 0};  // the band whose rows are being put
  int rows_put = 0;     // of which the rows from its top are in the window
};
Painting now;
// Exposed rectangles to repaint after the one under way; their jobs are
// made when they start, while the repaint's thread is idle.
std::deque<RNDRECT> waiting;
bool keep = false;        // the pipeline's finished picture may be shown again
unsigned fulls = 0;       // full repaints started

// --- Putting the canvas into the window ---

bool native_lsb() {
  const uint32_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The rectangle r (window pixels, within the canvas's area) of the canvas
// into the window: as it stands when the server takes 32-bit pixels, else
// value by value into an image of the server's layout.
void put(const PIXBUF &c, RNDRECT r) {
  if (r.w <= 0 || r.h <= 0) return;
  assert(r.x >= c.area.x && r.y >= c.area.y && r.x + r.w <= c.area.x + c.area.w && r.y + r.h <= c.area.y + c.area.h);
  Visual *visual = DefaultVisual(display, screen);
  const unsigned depth = static_cast<unsigned>(DefaultDepth(display, screen));
  XImage *xi = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, static_cast<unsigned>(c.area.w),
                            static_cast<unsigned>(c.area.h), 32, 0);
  if (!xi) return;
  if (xi->bits_per_pixel == 32 && xi->bytes_per_line == 4 * c.area.w) {
    xi->data = reinterpret_cast<char *>(const_cast<uint32_t *>(c.pix.data()));
    xi->byte_order = native_lsb() ? LSBFirst : MSBFirst;  // Xlib swaps for the server
    XPutImage(display, window, gc, xi, r.x - c.area.x, r.y - c.area.y, r.x, r.y, static_cast<unsigned>(r.w),
              static_cast<unsigned>(r.h));
    xi->data = nullptr;
    XDestroyImage(xi);
    return;
  }
  XDestroyImage(xi);
  XImage *part = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), 32, 0);
  if (!part) return;
  part->data = static_cast<char *>(std::malloc(static_cast<size_t>(part->bytes_per_line) * r.h));
  if (part->data) {
    for (int y = 0; y < r.h; y++)
      for (int x = 0; x < r.w; x++) XPutPixel(part, x, y, pxb_get(&c, r.x + x, r.y + y));
    XPutImage(display, window, gc, part, 0, 0, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
  }
  XDestroyImage(part);  // frees the data
}

RNDRECT intersect(RNDRECT a, RNDRECT b) {
  int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// --- Jobs ---

// Made on the toolkit thread while the repaint's thread is idle: the
// marker fills read (and may compute over) the model.
JOB make_job(RNDRECT area) {
  JOB j;
  j.area = area;
  j.view = view;
  j.have_shades = shades != nullptr;
  if (shades) {
    j.colcnt = shades->colcnt;
    j.shdcnt = shades->shdcnt;
    const int rows = shades->colcnt > 0 ? shades->colcnt : 1;
    for (int i = 0; i < rows; i++)
      for (int k = 0; k < shades->shdcnt; k++) j.shades.push_back(static_cast<uint32_t>(shades->rows[i][k]));
  } else {
    // Without a shade table the map cannot be painted: the area shows the
    // drawing area's background, and the markers and graph over it.
    Pixel bg = 0;
    XtVaGetValues(w_view, XtNbackground, &bg, nullptr);
    j.background = static_cast<uint32_t>(bg);
  }
  const unsigned long border = view.border == VIEW_WHITE ? white : black;
  // Without "grey" the fill is the colour opposite the border, so markers
  // stay visible and outlined.
  const unsigned long fill = have_grey ? grey : view.border == VIEW_WHITE ? black : white;
  j.marks.size = view.size;
  j.marks.fill = static_cast<uint32_t>(fill);
  j.marks.border = static_cast<uint32_t>(border);
  // The markers in their clusters' colours: a copy for the job, since the
  // table marker_fills keeps changes with the next settings.
  if (view.markers && mdl.table)
    if (const unsigned long *fills = marker_fills()) {
      try {
        j.fills.assign(fills, fills + mdl.table->cnt);
      } catch (const std::bad_alloc &) {
        j.fills.clear();  // grey markers rather than none
      }
    }
  return j;
}

// Whether the job is expected to take longer than a glance: the map, the
// graph within its budget, and the neighbour matrix when one is wanted.
bool long_job(const JOB &j) {
  const int n = mdl.ptltab->cnt, records = mdl.table ? mdl.table->cnt : 0, threads = pool_size(pool_shared());
  const int k = view_graphnb(&j.view);
  const bool lists = k > 0 && k < records;
  double lines = j.view.graph == 1 ? rnd_graph_lines(records, lists ? k : 0) : 0;
  if (lines > RND_GRAPH_BUDGET) lines = 0;
  double work = rnd_work(static_cast<double>(j.area.w) * j.area.h, n, j.view.nbcnt, threads, lines);
  if (lines > 0 && lists && !mdl.distmat) work += rnd_work(records, records, k, threads, 0);
  return work > RND_GLANCE;
}

void on_news(XtPointer, int *, XtInputId *);

void start(JOB j, bool full, bool say_graph) {
  static bool listening = false;
  if (!listening) {
    XtAppAddInput(appctx, pipe_fd(), reinterpret_cast<XtPointer>(XtInputReadMask), on_news, nullptr);
    listening = true;
  }
  now = Painting{};
  now.on = true;
  now.full = full;
  now.say_graph = say_graph;
  now.watch = long_job(j);
  if (now.watch) busy_begin();
  now.band = j.area;
  pipe_start(std::move(j));
}

void finish() {
  if (now.watch) busy_end();
  now.on = false;
  if (!waiting.empty()) {
    const RNDRECT r = waiting.front();
    waiting.pop_front();
    start(make_job(r), false, false);
  } else {
    status_update();  // the point under the pointer waits for the repaint (status.cpp)
  }
}

bool graph_dropped = false;  // the neighbour matrix failed: a repaint without the graph is due

void tell_graph(const NEWS &n) {
  char lines[32], budget[32], most[32];
  num_snprintf(lines, sizeof lines, "%.0f", n.lines);
  num_snprintf(budget, sizeof budget, "%.0f", RND_GRAPH_BUDGET);
  num_snprintf(most, sizeof most, "%.0f", n.most);
  error(ERR_GRAPH, lines, budget, most);
}

void on_news(XtPointer, int *, XtInputId *) {
  const NEWS n = pipe_news();
  if (!now.on) return;
  if (n.graph_over && now.say_graph) tell_graph(n);
  if (n.nomem) {
    // The matrix could not be had: the graph goes off (without its lists
    // every pair would be joined) with the alert that says why, and the
    // area is painted again without it once this job has ended.
    neighbours_failed(n.nbresult, n.nbrecords, n.nbcount);
    graph_dropped = true;
  }
  if (n.band.w != now.band.w || n.band.h != now.band.h || n.band.x != now.band.x || n.band.y != now.band.y) {
    now.band = n.band;
    now.rows_put = 0;
  }
  if (n.band_ready) {
    pipe_read([&](const PIXBUF *c, int) { put(*c, c->area); });
    XFlush(display);
    if (n.last_band && now.full && n.band.y == 0 && n.band.h == oht) keep = true;  // one band: the whole area
    pipe_continue();
  } else if (n.rows_done > now.rows_put) {
    pipe_read([&](const PIXBUF *c, int rows) {
      if (rows <= now.rows_put) return;  // the graph and markers are being drawn
      put(*c, {c->area.x, c->area.y + now.rows_put, c->area.w, rows - now.rows_put});
      now.rows_put = rows;
    });
    XFlush(display);
  }
  if (!n.running) {
    finish();
    if (graph_dropped && !now.on) {
      graph_dropped = false;
      paint_matrix(view_graphnb(&view), view.graph);
      redraw_all();
    }
  }
}

// An exposed rectangle painted from what the pipeline holds of the whole
// area: the finished picture, or the rows done of the full repaint under
// way, whose later rows come as they are done (all of them, when it has
// not begun its canvas yet).  False when it holds neither: a repaint of an
// exposed rectangle is under way, or the area is being done in bands, or
// nothing is kept.
bool from_canvas(RNDRECT r) {
  if (now.on ? !now.full : !keep) return false;
  bool done = false;
  pipe_read([&](const PIXBUF *c, int rows) {
    if (!c) {
      done = now.on;
      return;
    }
    if (c->area.x != 0 || c->area.y != 0 || c->area.w != owd || c->area.h != oht) return;  // a band
    put(*c, intersect(r, {0, 0, c->area.w, rows}));
    done = true;
  });
  if (done) XFlush(display);
  return done;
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

bool paint_stop() {
  const bool was = now.on;
  pipe_stop();
  if (now.on) {
    if (now.watch) busy_end();
    now.on = false;
  }
  waiting.clear();
  keep = false;
  return was;
}

bool paint_quit() {
  if (!pipe_stop(0.15)) return false;
  paint_stop();
  return true;
}

bool paint_busy() { return now.on || !waiting.empty(); }

bool paint_picture(const std::function<void(const PIXBUF &picture)> &f) {
  if (now.on || !keep) return false;
  bool done = false;
  pipe_read([&](const PIXBUF *c, int) {
    if (!c || c->area.x != 0 || c->area.y != 0 || c->area.w != owd || c->area.h != oht) return;
    f(*c);
    done = true;
  });
  return done;
}

unsigned paint_fulls() { return fulls; }

void paint_matrix(int nbcnt, int graph) {
  mdl_neighbours(&mdl, nbcnt, 0);  // releases the matrix; nothing can fail
  const TABLE *tab = mdl.table ? mdl.table : mdl.ptltab;
  if (nbcnt > 0 && graph == 1 && tab && nbcnt < tab->cnt) {
    std::vector<int> marks;
    for (int i = 0; i < mdl.attset->cnt; i++) marks.push_back(mdl.attset->atts[i]->mark);
    pipe_want_matrix(nbcnt, std::move(marks));
  } else {
    pipe_forget_matrix();
  }
}

}  // namespace viewer

using namespace viewer;

void redraw(Widget, XEvent *event, String *, Cardinal *) {
  if (!gc) {
    gc = XCreateGC(display, window, 0, nullptr);
    if (!gc) error(ERR_GC);
  }
  if (!mdl.ptlset || !mdl.ptltab) {
    paint_stop();
    show_prompt(mdl.ptlset ? "Load a data table." : "Load a cluster set.");
    return;
  }
  Dimension w = 0, h = 0;
  XtVaGetValues(w_view, XtNwidth, &w, XtNheight, &h, nullptr);
  view.width = w;
  view.height = h;
  if (event && event->type == Expose && w == owd && h == oht) {
    const XExposeEvent &e = event->xexpose;
    const RNDRECT r = intersect({e.x, e.y, e.width, e.height}, {0, 0, w, h});
    if (r.w <= 0 || r.h <= 0 || from_canvas(r)) return;
    if (now.on) waiting.push_back(r);
    else start(make_job(r), false, false);
    return;
  }
  XEvent ev;
  while (XCheckTypedWindowEvent(display, window, Expose, &ev)) {
  }
  owd = w;
  oht = h;
  paint_stop();
  fulls++;
  if (w > 0 && h > 0) start(make_job({0, 0, w, h}), true, !(event && event->type == Expose));
}

void ms_settle() {
  while (paint_busy()) XtAppProcessEvent(appctx, XtIMAll);
}
