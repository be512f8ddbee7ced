// Cost of the membership map and of the neighbour matrix.  In one run, on
// generated three-cluster data (c = 3, alpha 2, beta 0, gamma 1), loaded
// through the viewer's loader like the example files:
//
//   BM_Floor/n:N                    the plainest exact k = 0 loop (below), the in-run reference
//   BM_Map/n:N/k:K/threads:T        the engine (T = 0: every worker of the shared pool), with
//                                   "fallback": the share of pixels the closed form left to
//                                   the exact kernel
//   BM_MapLiteral/n:N/k:K/threads:T the engine with MEMSHADE_ENGINE=literal (no closed form)
//   BM_Literal/n:N/k:K              rnd_area, the literal per-pixel path
//   BM_Neighbours/n:N/k:K/threads:T the neighbour matrix through nbr_fromtab
//   BM_NeighboursLiteral/n:N/k:K    dm_fromtab
//   BM_Markers/n:N/threads:T        the markers of N records in a canvas (picture/pixbuf.h)
//   BM_Graph/n:N/k:K                the graph's lines of N records in a canvas, all cores
//
// and the engine on the examples and, when DISPLAY is set, a full redraw
// of the running viewer (computing and painting).  Maps are 400 x 400,
// reported per map in milliseconds, with "pairs/s": pixel-object pairs (one
// distance each) per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cluster/owners.h"
#include "map/engine.h"
#include "map/model.h"
#include "map/neighbours.h"
#include "map/render.h"
#include "map/view.h"
#include "picture/pixbuf.h"
#include "blobs.h"

#ifdef MEMSHADE_WITH_VIEWER  // set when the in-process viewer is linked
#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>

#include "app/memshade.h"
#include "tests/support/tempdir.h"
#endif

namespace {

constexpr int W = 400, H = 400;

std::string examples_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/../examples/";
}

// What the viewer holds after loading a cluster set and its object table,
// loaded through the viewer's loader, and the view of a W x H map.
struct Model {
  MODEL m;
  MODEL_GUARD guard{&m};
  MAPVIEW view;
  RNDAXES ax{};
  RNDGEOM g{};

  const PTLSET *ps() const { return m.ptlset; }
  const TABLE *objs() const { return m.ptltab; }  // normalised when the set asks for it

  // The axes and intervals of the view.
  void axes() {
    view.width = W, view.height = H;
    ax = view_axes(&view, &m);
    g = view_geometry(&view, &m);
  }

  RNDCTX ctx(int nbcnt) {
    view.nbcnt = nbcnt;
    view_setmarks(&view, &m);
    return view_context(&view, &m);
  }
};

// A description file and its object table (a path when file is null) in
// the viewer's default data format, with no neighbour matrix.  False when
// either does not load.
bool load(Model &md, FILE *cls, const char *clspath, FILE *tab, const char *tabpath) {
  int nbcnt = 0;
  const char *arg = nullptr;
  if (mdl_ptlset(&md.m, cls, clspath, &nbcnt, &arg) != MDL_OK) {
    if (tab) std::fclose(tab);
    return false;
  }
  const DATAFMT fmt;
  if (mdl_data(&md.m, tab, tabpath, &fmt, nbcnt, 0, &arg) != MDL_OK) return false;
  view_initial(&md.view, &md.m);
  md.axes();
  return true;
}

bool load_example(Model &m, const std::string &cls, const std::string &tab) {
  return load(m, nullptr, cls.c_str(), nullptr, tab.c_str());
}

// The generated blobs (blobs.h), loaded.
void generate(Model &m, int n, int k) {
  std::string cls, tab;
  blobs_files(n, k, &cls, &tab);
  FILE *cf = fmemopen(cls.data(), cls.size(), "r"), *tf = fmemopen(tab.data(), tab.size(), "r");
  if (!cf || !tf || !load(m, cf, "generated.cls", tf, "generated.tab")) {
    std::fprintf(stderr, "bench_render: the generated model does not load\n");
    std::exit(1);
  }
  MAPVIEW &v = m.view;
  v.hmin = -3, v.hmax = 9, v.vmin = -3, v.vmax = 8;
  m.axes();
}

void set_pairs(benchmark::State &state, const Model &m) {
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(W) * H * m.ps()->objects,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void skip(benchmark::State &state, const char *why) {
  state.SkipWithError(why);
  for (auto _ : state) {
  }
}

// Threads 0: the shared pool, every core; 1: the calling thread alone.
POOL *pool_for(int threads) { return threads == 1 ? nullptr : pool_shared(); }

// The engine's map, with its data derived before the timing starts;
// literal: with the closed form switched off.
void run_engine(benchmark::State &state, Model &m, int nbcnt, int threads, bool literal = false) {
  if (literal) setenv("MEMSHADE_ENGINE", "literal", 1);
  ENGINE_OWNER eng(eng_create());
  if (literal) unsetenv("MEMSHADE_ENGINE");
  RNDCTX ctx = m.ctx(nbcnt);
  const RNDGEOM &g = m.g;
  std::vector<RNDPIX> out(W * H);
  POOL *pool = pool_for(threads);
  if (eng_area(eng.get(), &ctx, &g, {0, 0, W, H}, out.data(), nullptr, pool) != ENG_FAST)
    return skip(state, "the engine fell back to the literal path");
  const bool closed = eng_closed(eng.get());
  for (auto _ : state) {
    eng_area(eng.get(), &ctx, &g, {0, 0, W, H}, out.data(), nullptr, pool);
    benchmark::DoNotOptimize(out.data());
  }
  set_pairs(state, m);
  if (closed) state.counters["fallback"] = static_cast<double>(eng_fallback(eng.get())) / (W * H);
  state.SetLabel(std::string(eng_simd(eng.get())) + (closed ? ", closed form" : ""));
}

void BM_MapExample(benchmark::State &state, const char *name) {
  Model m;
  std::string d = examples_dir() + name;
  if (!load_example(m, d + ".cls", d + ".tab")) return skip(state, "example missing or unreadable");
  run_engine(state, m, m.ps()->neighbours, 0);
}

// Generated models, made once per size and shared by the cases.
Model &generated(int n) {
  static std::map<int, std::unique_ptr<Model>> made;
  std::unique_ptr<Model> &m = made[n];
  if (!m) {
    m = std::make_unique<Model>();
    generate(*m, n, 0);
  }
  return *m;
}

void BM_Map(benchmark::State &state) {
  run_engine(state, generated(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)),
             static_cast<int>(state.range(2)));
}

void BM_MapLiteral(benchmark::State &state) {
  run_engine(state, generated(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)),
             static_cast<int>(state.range(2)), true);
}

void BM_Literal(benchmark::State &state) {
  Model &m = generated(static_cast<int>(state.range(0)));
  RNDCTX ctx = m.ctx(static_cast<int>(state.range(1)));
  const RNDGEOM &g = m.g;
  std::vector<RNDPIX> out(W * H);
  for (auto _ : state) {
    rnd_area(&ctx, &g, {0, 0, W, H}, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  set_pairs(state, m);
}

// The floor: the simplest exact k = 0 loop, written plainly.  Flat arrays
// of the objects' coordinates and weights, the pixels of a row in the inner
// loop so that the compiler vectorises across them, every operation in the
// order of the literal path, no fused multiply-add (-ffp-contract=off, and
// AVX2 without FMA).  A distance d <= 0 adds a zero instead of its term,
// which leaves the costs as they are (they are never -0).
constexpr int FC = 3;  // clusters of the generated data

__attribute__((target("avx2"))) void floor_costs(const double *__restrict ox, const double *__restrict oy,
                                                 const double *__restrict w, int n,
                                                 const double *__restrict hx, double v,
                                                 double *__restrict acc) {
  for (int p = 0; p < FC * W; p++) acc[p] = 0;
  for (int j = 0; j < n; j++) {
    const double dy = oy[j] - v, dy2 = dy * dy, x = ox[j];
    const double w0 = w[FC * j], w1 = w[FC * j + 1], w2 = w[FC * j + 2];
    for (int p = 0; p < W; p++) {
      double dx = x - hx[p];
      double d = dx * dx + dy2;
      double t = d <= 0 ? 0.0 : d;
      acc[p] += w0 * t;
      acc[W + p] += w1 * t;
      acc[2 * W + p] += w2 * t;
    }
  }
}

struct Floor {
  std::vector<double> ox, oy, w, hx, acc;
};

void floor_map(const Floor &f, const Model &m, const RNDGEOM &g, double *acc, RNDPIX *out) {
  for (int py = 0; py < H; py++) {
    floor_costs(f.ox.data(), f.oy.data(), f.w.data(), m.ps()->objects, f.hx.data(), rnd_rowval(&g, py), acc);
    for (int px = 0; px < W; px++) {
      double costs[FC] = {acc[px], acc[W + px], acc[2 * W + px]};
      out[py * W + px] = eng_fromcosts(m.ps(), costs, 32);
    }
  }
}

void BM_Floor(benchmark::State &state) {
  if (!__builtin_cpu_supports("avx2")) return skip(state, "no AVX2");
  Model &m = generated(static_cast<int>(state.range(0)));
  const PTLSET *ps = m.ps();
  const int n = ps->objects;
  const RNDGEOM &g = m.g;
  Floor f;
  for (int j = 0; j < n; j++) {
    f.ox.push_back(m.objs()->tpls[j]->cols[m.ax.hatt].f);
    f.oy.push_back(m.objs()->tpls[j]->cols[m.ax.vatt].f);
    for (int q = 0; q < FC; q++) f.w.push_back(ps->rows[j][q] * ps->rows[j][q] + ps->msoff);
  }
  for (int px = 0; px < W; px++) f.hx.push_back(rnd_colval(&g, px));
  f.acc.resize(FC * W);
  std::vector<RNDPIX> out(W * H), want(W * H);

  // The floor is only a reference if it is exact: the same pixels as the engine.
  ENGINE_OWNER eng(eng_create());
  RNDCTX ctx = m.ctx(0);
  eng_area(eng.get(), &ctx, &g, {0, 0, W, H}, want.data(), nullptr, pool_shared());
  floor_map(f, m, g, f.acc.data(), out.data());
  if (std::memcmp(out.data(), want.data(), sizeof(RNDPIX) * W * H) != 0)
    return skip(state, "the floor loop differs from the engine");
  for (auto _ : state) {
    floor_map(f, m, g, f.acc.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  set_pairs(state, m);
}

// The neighbour matrix of the generated table over its two attributes.
void run_neighbours(benchmark::State &state, bool literal) {
  Model &m = generated(static_cast<int>(state.range(0)));
  const int k = static_cast<int>(state.range(1));
  ATTSET *set = m.m.attset;
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = 1;
  const int n = m.m.table->cnt;
  DISTMAT *dm = dm_create(n, k);
  if (!dm) return skip(state, "not enough memory");
  // The matrix's size: n k ids and distances, or the lower triangle.
  const double cells = dm->ids ? static_cast<double>(n) * std::abs(k) : static_cast<double>(n) * (n - 1) / 2;
  state.counters["MB"] = cells * (dm->ids ? sizeof(double) + sizeof(int) : sizeof(double)) / 1e6;
  POOL *pool = literal ? nullptr : pool_for(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    if (literal) dm_fromtab(dm, m.m.table);
    else nbr_fromtab(dm, m.m.table, pool);
    benchmark::DoNotOptimize(dm->dists[0]);
  }
  dm_delete(dm);
}

void BM_Neighbours(benchmark::State &state) { run_neighbours(state, false); }
void BM_NeighboursLiteral(benchmark::State &state) { run_neighbours(state, true); }

// The markers of n records of the generated blobs in a 400 x 400 canvas.
void BM_Markers(benchmark::State &state) {
  Model &m = generated(static_cast<int>(state.range(0)));
  const int n = m.m.table->cnt;
  std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  rnd_markers(m.m.table, &m.ax, &m.g, xs.data(), ys.data());
  PIXBUF c;
  if (pxb_init(&c, {0, 0, W, H}) != 0) return skip(state, "not enough memory");
  PXBMARKS marks;
  marks.fill = 1, marks.border = 2;
  POOL *pool = pool_for(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    pxb_fill(&c, c.area, 0);
    pxb_markers(&c, xs.data(), ys.data(), n, &marks, pool, nullptr);
    benchmark::DoNotOptimize(c.pix.data());
  }
}

// The graph of n records of the generated blobs in a 400 x 400 canvas, all
// cores: with k = 0 every pair (6325 records: 19 999 650 lines, just within
// the budget), else each record's k nearest (the matrix over x and y).
void BM_Graph(benchmark::State &state) {
  Model &m = generated(static_cast<int>(state.range(0)));
  const int n = m.m.table->cnt, k = static_cast<int>(state.range(1));
  std::vector<int> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
  rnd_markers(m.m.table, &m.ax, &m.g, xs.data(), ys.data());
  DISTMAT_OWNER dm;
  if (k > 0) {
    ATTSET *set = m.m.attset;
    for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = 1;
    dm.reset(dm_create(n, k));
    if (!dm) return skip(state, "not enough memory");
    nbr_fromtab(dm.get(), m.m.table, pool_shared());
  }
  PIXBUF c;
  if (pxb_init(&c, {0, 0, W, H}) != 0) return skip(state, "not enough memory");
  double lines = 0;
  rnd_graph_fits(n, xs.data(), k, &lines, nullptr);
  for (auto _ : state) {
    pxb_fill(&c, c.area, 0);
    pxb_graph(&c, dm.get(), n, xs.data(), ys.data(), 1, pool_shared(), nullptr);
    benchmark::DoNotOptimize(c.pix.data());
  }
  state.counters["lines"] = lines;
}

#ifdef MEMSHADE_WITH_VIEWER
// The viewer, started in-process once (on blobs) for the redraw cases.
void start_viewer() {
  static bool started = false;
  if (started) return;
  static std::string cls = examples_dir() + "blobs.cls", tab = examples_dir() + "blobs.tab";
  static char prog[] = "memshade";
  static char *argv[] = {prog, cls.data(), tab.data(), nullptr};
  ms_startup(3, argv);
  ms_settle();
  started = true;
}

// A full redraw of the viewer on blobs (computing and painting), waiting
// until the server has done the painting.
void BM_Redraw(benchmark::State &state) {
  start_viewer();
  Display *dpy = XtDisplay(ms_view());
  XSync(dpy, False);
  for (auto _ : state) {
    redraw(ms_view(), nullptr, nullptr, nullptr);
    ms_settle();
    XSync(dpy, False);
  }
}

// The repaint after a resize of the drawing area (400 x 400 and 401 x 400
// in turn) with n generated objects in three blobs, markers included: the
// Expose of the new size repaints the whole area.
void BM_RedrawResized(benchmark::State &state) {
  start_viewer();
  const int n = static_cast<int>(state.range(0));
  static TempDir dir("memshade-bench");
  std::string cls, tab;
  blobs_files(n, 0, &cls, &tab);
  const std::string clspath = dir.write("blobs.cls", cls), tabpath = dir.write("blobs.tab", tab);
  cls.clear(), cls.shrink_to_fit(), tab.clear(), tab.shrink_to_fit();
  dcb_ptlset(nullptr, LOAD_CMDLINE, clspath.c_str());
  dcb_data(nullptr, LOAD_CHOSEN, tabpath.c_str());
  ms_settle();
  Widget view = ms_view();
  Display *dpy = XtDisplay(view);
  XSync(dpy, False);
  int turn = 0;
  for (auto _ : state) {
    const Dimension w = static_cast<Dimension>(400 + (++turn & 1)), h = 400;
    XtResizeWidget(view, w, h, 0);
    XEvent ev{};
    ev.xexpose.type = Expose;
    ev.xexpose.display = dpy;
    ev.xexpose.window = XtWindow(view);
    ev.xexpose.width = w;
    ev.xexpose.height = h;
    redraw(view, &ev, nullptr, nullptr);
    ms_settle();
    XSync(dpy, False);
  }
  state.SetLabel(std::to_string(n) + " objects and markers");
}
#endif

// Every case in milliseconds of real time per map (or matrix).
void timed(benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); }

}  // namespace

BENCHMARK_CAPTURE(BM_MapExample, blobs, "blobs")->Apply(timed);
BENCHMARK_CAPTURE(BM_MapExample, mixed, "mixed")->Apply(timed);
BENCHMARK_CAPTURE(BM_MapExample, line, "line")->Apply(timed);
BENCHMARK(BM_Floor)->ArgName("n")->Arg(150)->Arg(1000)->Arg(10000)->Arg(100000)->Apply(timed);
BENCHMARK(BM_Map)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{150, 1000, 10000, 100000}, {0, 5}, {1, 0}})
    ->Args({1000000, 0, 0})
    ->Apply(timed);
// The engine as it was before the closed form: one pass is enough at 10^6.
BENCHMARK(BM_MapLiteral)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{1000, 10000, 100000}, {0}, {1, 0}})
    ->Apply(timed);
BENCHMARK(BM_MapLiteral)->ArgNames({"n", "k", "threads"})->Args({1000000, 0, 0})->Iterations(1)->Apply(timed);
// Neighbour counts up to one short of the objects.  The exact engine sorts
// each pixel's list by distance and adds it in that order; the closed form
// (BM_Map) takes counts of at least n/2 as the sums over all objects less
// the farthest ones.  The exact runs at 100 000 objects take up to a
// minute: one pass.
BENCHMARK(BM_Map)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{10000}, {1000, 5000, 9999}, {0}})
    ->Args({100000, 99999, 0})
    ->Apply(timed);
BENCHMARK(BM_Map)->ArgNames({"n", "k", "threads"})->ArgsProduct({{100000}, {1000, 50000}, {0}})->Iterations(1)
    ->Apply(timed);
BENCHMARK(BM_MapLiteral)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{10000}, {1000, 5000, 9999}, {0}})
    ->Apply(timed);
BENCHMARK(BM_MapLiteral)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{100000}, {1000, 50000, 99999}, {0}})
    ->Iterations(1)
    ->Apply(timed);
BENCHMARK(BM_Literal)->ArgNames({"n", "k"})->Args({1000, 0})->Args({1000, 5})->Args({10000, 5})->Apply(timed);
BENCHMARK(BM_Markers)->ArgNames({"n", "threads"})->ArgsProduct({{1000000}, {1, 0}})->Apply(timed);
BENCHMARK(BM_Graph)->ArgNames({"n", "k"})->Args({6325, 0})->Args({1000000, 5})->Apply(timed);
BENCHMARK(BM_Neighbours)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{10000, 100000}, {5}, {1, 0}})
    ->Apply(timed);
// Up to one short of the records (1.2 GB at k = 9999) against the full
// matrix (k = 0: the lower triangle, 400 MB).
BENCHMARK(BM_Neighbours)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{10000}, {0, 1000, 5000, 9999}, {0}})
    ->Apply(timed);
// About 20 s at 100 000 records: one pass is enough.
BENCHMARK(BM_NeighboursLiteral)->ArgNames({"n", "k"})->Args({10000, 5})->Args({100000, 5})->Iterations(1)
    ->Apply(timed);
BENCHMARK(BM_NeighboursLiteral)->ArgNames({"n", "k"})->Args({10000, 0})->Args({10000, 9999})->Iterations(1)
    ->Apply(timed);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
#ifdef MEMSHADE_WITH_VIEWER
  if (std::getenv("DISPLAY")) {
    benchmark::RegisterBenchmark("BM_Redraw/blobs", BM_Redraw)->Apply(timed);
    benchmark::RegisterBenchmark("BM_RedrawResized", BM_RedrawResized)->ArgName("n")->Arg(1000000)->Apply(timed);
  }
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
