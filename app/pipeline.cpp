// The repaint's thread (see pipeline.h): one job at a time, each step
// stoppable, the canvas handed over band by band.
#include "app/pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "app/state.h"
#include "map/engine.h"
#include "map/tiles.h"
#include "util/pool.h"

namespace viewer {
namespace {

// How long a job runs before it shows finished rows of its map: a map done
// sooner shows only as the finished picture.
constexpr double SHOW_ROWS_AFTER = 0.05;  // seconds

enum Stage { IDLE, MAP, COMPOSE, READY };

struct Pipeline {
  std::mutex mu;
  std::condition_variable wake;  // a job handed over, a band put, a stop
  std::condition_variable idle;  // the thread has left its job
  std::atomic<bool> stop{false};

  // Under mu.
  bool handed = false;  // job holds a job the thread has not taken yet
  bool busy = false;    // the thread is inside a job
  bool go_on = false;   // the ready band has been put
  Stage stage = IDLE;
  bool complete = false;  // the canvas holds the whole picture of the last job's area
  JOB job;
  NEWS news;
  bool told_graph = false, told_nomem = false;

  // The matrix wanted (read by the thread only while it runs a job, set by
  // the toolkit thread only while it does not).
  bool want = false;
  int want_nbcnt = 0;
  std::vector<int> want_marks;

  // The thread's own.
  PIXBUF canvas;
  ENGINE *engine = nullptr;  // made on first use; kept for the program's life
  std::vector<int> xs, ys;   // marker positions
  std::chrono::steady_clock::time_point started;

  int fds[2] = {-1, -1};  // the news pipe: read end, write end
};

// Made on first use and never released: the thread may still be inside a
// step when the program ends.
Pipeline *pl;

void tell() {
  char c = 1;
  if (write(pl->fds[1], &c, 1) < 0) {
    // Full: news is already waiting to be read.
  }
}

// Ends a job that cannot go on: the toolkit thread is told.
void give_up() {
  std::lock_guard lk(pl->mu);
  pl->news.failed = true;
}

// Sets the marks the matrix was asked for over; false when the attribute
// set has changed since.
bool restore_marks(const std::vector<int> &marks) {
  ATTSET *set = mdl.attset;
  if (static_cast<int>(marks.size()) != set->cnt) return false;
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = marks[static_cast<size_t>(i)];
  return true;
}

void run(const JOB &job) {
  Pipeline &p = *pl;
  MODEL &m = mdl;
  MAPVIEW view = job.view;
  const TABLE *tab = m.table;
  const int n = tab ? tab->cnt : 0;
  const RNDAXES ax = view_axes(&view, &m);
  const RNDGEOM g = view_geometry(&view, &m);
  try {
    p.xs.resize(static_cast<size_t>(n));
    p.ys.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return give_up();
  }
  // In pieces on the pool: at a million records this is as long as the map.
  constexpr int PIECE = 65536;
  auto piece = [&](int t, int) {
    rnd_markers_of(tab, &ax, &g, t * PIECE, std::min(n, (t + 1) * PIECE), p.xs.data(), p.ys.data());
  };
  try {
    if (n > PIECE) pool_run(pool_shared(), (n + PIECE - 1) / PIECE, piece);
    else if (n > 0) piece(0, 0);
  } catch (const std::bad_alloc &) {  // handing the pieces to the pool
    return give_up();
  }

  // The graph: within its budget, from the lists of its matrix when the
  // count asks for lists (built first when wanted), else every pair.
  bool graph = view.graph == 1 && n > 0;
  const int k = view_graphnb(&view);
  const bool lists = k > 0 && k < n;
  if (graph) {
    double lines, most;
    if (!rnd_graph_fits(n, p.xs.data(), lists ? k : 0, &lines, &most)) {
      graph = false;
      std::lock_guard lk(p.mu);
      p.news.graph_over = true, p.news.lines = lines, p.news.most = most;
      tell();
    }
  }
  if (graph && lists && p.want && restore_marks(p.want_marks)) {
    const int r = mdl_neighbours(&m, p.want_nbcnt, 1, &p.stop);
    if (p.stop) return;
    if (r != MDL_OK) {
      std::lock_guard lk(p.mu);
      p.news.nomem = true;
      p.news.nbresult = r, p.news.nbrecords = n, p.news.nbcount = p.want_nbcnt;
      tell();
      return;
    }
    p.want = false;
  }
  if (lists && !m.distmat) graph = false;  // no lists to draw from

  view_setmarks(&view, &m);
  const RNDCTX ctx = view_context(&view, &m);
  if (!p.engine) p.engine = eng_create();
  const PXBSHADES shades{job.colcnt, job.shdcnt, job.shades.data()};
  PXBMARKS marks = job.marks;
  marks.fills = job.fills.size() == static_cast<size_t>(n) ? job.fills.data() : nullptr;

  // Bands of the area: the whole of it unless its canvas cannot be had.
  const RNDRECT a = job.area;
  int band_h = a.h;
  while (pxb_init(&p.canvas, {a.x, a.y, a.w, band_h}) != 0) {
    if (band_h == 1) return give_up();
    band_h = (band_h + 1) / 2;
  }
  for (int y = a.y; y < a.y + a.h; y += band_h) {
    const RNDRECT band = {a.x, y, a.w, std::min(band_h, a.y + a.h - y)};
    pxb_init(&p.canvas, band);  // within the storage of the first band
    {
      std::lock_guard lk(p.mu);
      p.stage = MAP;
      p.news.band = band;
      p.news.rows_done = 0;
      p.news.band_ready = false;
    }
    if (job.have_shades) {
      const int r = til_area(p.engine, &ctx, &g, band, pool_shared(), &p.stop,
                             [&](RNDRECT t, const RNDPIX *px, int rows_done) {
                               pxb_map(&p.canvas, t, px, &shades);
                               std::lock_guard lk(p.mu);
                               p.news.rows_done = rows_done;
                               std::chrono::duration<double> ran = std::chrono::steady_clock::now() - p.started;
                               if (ran.count() >= SHOW_ROWS_AFTER) tell();
                             });
      if (r == TIL_STOPPED) return;
      if (r == TIL_NOMEM) return give_up();
    } else {
      pxb_fill(&p.canvas, band, job.background);
    }
    {
      std::lock_guard lk(p.mu);
      p.stage = COMPOSE;
      p.news.rows_done = 0;
    }
    if (graph && pxb_graph(&p.canvas, lists ? m.distmat : nullptr, n, p.xs.data(), p.ys.data(), marks.border,
                           pool_shared(), &p.stop) == PXB_NOMEM)
      return give_up();
    if (view.markers &&
        pxb_markers(&p.canvas, p.xs.data(), p.ys.data(), n, &marks, pool_shared(), &p.stop) == PXB_NOMEM)
      return give_up();
    if (p.stop) return;
    std::unique_lock lk(p.mu);
    p.stage = READY;
    p.news.band_ready = true;
    p.news.last_band = band.y + band.h == a.y + a.h;
    p.complete = p.news.last_band && band.y == a.y;
    p.go_on = false;
    tell();
    p.wake.wait(lk, [&] { return p.go_on || p.stop; });
    if (p.stop) {
      p.complete = false;
      return;
    }
  }
}

void thread_main() {
  Pipeline &p = *pl;
  for (;;) {
    JOB job;
    {
      std::unique_lock lk(p.mu);
      p.wake.wait(lk, [&] { return p.handed; });
      job = std::move(p.job);
      p.handed = false;
      p.started = std::chrono::steady_clock::now();
    }
    run(job);
    std::lock_guard lk(p.mu);
    p.busy = false;
    p.stage = IDLE;
    p.news.running = false;
    p.idle.notify_all();
    tell();
  }
}

Pipeline &pipeline() {
  if (!pl) {
    pool_shared();  // made here, on the toolkit thread, before the thread runs
    pl = new Pipeline;
    if (pipe2(pl->fds, O_CLOEXEC | O_NONBLOCK) != 0) error(ERR_INIT);
    std::thread(thread_main).detach();
  }
  return *pl;
}

}  // namespace

int pipe_fd() { return pipeline().fds[0]; }

void pipe_start(JOB job) {
  Pipeline &p = pipeline();
  std::lock_guard lk(p.mu);
  assert(!p.busy && !p.handed);
  p.stop = false;
  p.job = std::move(job);
  p.handed = p.busy = true;
  p.complete = false;
  p.news = NEWS{};
  p.news.running = true;
  p.told_graph = p.told_nomem = false;
  p.wake.notify_all();
}

NEWS pipe_news() {
  Pipeline &p = pipeline();
  char drain[64];
  while (read(p.fds[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard lk(p.mu);
  NEWS n = p.news;
  n.graph_over = n.graph_over && !p.told_graph;
  n.nomem = n.nomem && !p.told_nomem;
  p.told_graph = p.told_graph || n.graph_over;
  p.told_nomem = p.told_nomem || n.nomem;
  return n;
}

void pipe_read(const std::function<void(const PIXBUF *canvas, int rows)> &f) {
  Pipeline &p = pipeline();
  std::lock_guard lk(p.mu);
  switch (p.stage) {
    case MAP: return f(&p.canvas, p.news.rows_done);
    case COMPOSE: return f(&p.canvas, 0);
    case READY: return f(&p.canvas, p.canvas.area.h);
    case IDLE: return f(p.complete ? &p.canvas : nullptr, p.complete ? p.canvas.area.h : 0);
  }
}

void pipe_continue() {
  Pipeline &p = pipeline();
  std::lock_guard lk(p.mu);
  p.go_on = true;
  p.news.band_ready = false;
  p.wake.notify_all();
}

bool pipe_stop(double seconds) {
  Pipeline &p = pipeline();
  std::unique_lock lk(p.mu);
  if (!p.busy) return true;
  if (p.handed) {  // not taken yet: dropped
    p.handed = p.busy = false;
    p.news.running = false;
    return true;
  }
  p.stop = true;
  p.wake.notify_all();
  auto idle = [&] { return !p.busy; };
  if (seconds < 0) p.idle.wait(lk, idle);
  else p.idle.wait_for(lk, std::chrono::duration<double>(seconds), idle);
  return !p.busy;
}

void pipe_want_matrix(int nbcnt, std::vector<int> marks) {
  Pipeline &p = pipeline();
  std::lock_guard lk(p.mu);
  assert(!p.busy);
  p.want = true;
  p.want_nbcnt = nbcnt;
  p.want_marks = std::move(marks);
}

void pipe_forget_matrix() {
  Pipeline &p = pipeline();
  std::lock_guard lk(p.mu);
  assert(!p.busy);
  p.want = false;
}

}  // namespace viewer
