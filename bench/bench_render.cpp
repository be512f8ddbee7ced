// Cost of the membership map and of the neighbour matrix.  In one run, on
// generated three-cluster data (c = 3, alpha 2, beta 0, gamma 1):
//
//   BM_Floor/n:N                    the plainest exact k = 0 loop (below), the in-run reference
//   BM_Map/n:N/k:K/threads:T        the engine (T = 0: every worker of the shared pool)
//   BM_Literal/n:N/k:K              rnd_area, the literal per-pixel path
//   BM_Neighbours/n:N/k:K/threads:T the neighbour matrix through nbr_fromtab
//   BM_NeighboursLiteral/n:N/k:K    dm_fromtab
//
// and the engine on the examples and, when DISPLAY is set, a full redraw
// of the running viewer (computing and painting).  Maps are 400 x 400,
// reported per map in milliseconds, with "pairs/s": pixel-object pairs (one
// distance each) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "map/render.h"
#include "cluster/attset3.h"
#include "cluster/scanner.h"
#include "map/engine.h"
#include "map/neighbours.h"
#include "table/tabread.h"

#ifdef MEMSHADE_WITH_VIEWER  // set when the in-process viewer is linked
#include <X11/Xlib.h>

#include "app/memshade.h"
#endif

namespace {

constexpr int W = 400, H = 400;

std::string examples_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/../examples/";
}

// What the viewer holds after loading a cluster set and its object table.
struct Model {
  ATTSET *set = nullptr;
  PTLSET *ps = nullptr;
  TABLE *objs = nullptr;   // normalised copy when the set asks for it
  TABLE *data = nullptr;   // the table as read
  RNDAXES ax{};
  double norm[4] = {1, 0, 1, 0};
  std::vector<double> dists;
  std::vector<int> ids;

  ~Model() {
    if (objs && objs != data) tab_delete(objs, 0);
    if (data) tab_delete(data, 0);
    if (ps) ptl_delete(ps);
    if (set) as_delete(set);
  }

  void scratch() {
    dists.assign(ps->objects + ps->clusters, 0);
    ids.assign(ps->objects, 0);
  }

  RNDCTX ctx(int nbcnt) {
    rnd_setmarks(set, ax.hatt, ax.vatt);
    return {set, ps, objs, ax.hatt, ax.vatt, nbcnt, 32, dists.data(), ids.data()};
  }
};

// Loads a description file and its data table the way the viewer does with
// its default data format.  False when either is missing or unreadable.
bool load_example(Model &m, const std::string &cls, const std::string &tab) {
  SCANNER *scn = scn_create();
  if (!scn) return false;
  if (scn_open(scn, nullptr, cls.c_str()) != 0) {
    scn_delete(scn, 0);
    return false;
  }
  m.set = as_create("domains", att_delete);
  bool ok = as_parse(m.set, scn, 15, 1) == 0 && (m.ps = ptl_parse(scn)) && scn_eof(scn, 1);
  scn_delete(scn, 1);
  if (!ok) return false;
  std::vector<int> reals;
  for (int i = 0; i < m.set->cnt; i++) {
    ATT *a = m.set->atts[i];
    if (a->type == ATT_INTEGER) att_convert(a, ATT_REAL, nullptr);
    if (a->type == ATT_REAL) reals.push_back(i);
    a->mark = 1;
  }
  if (reals.empty()) return false;
  TABREAD *trd = trd_create();
  m.data = tab_create("table", m.set, tpl_delete);
  trd_allchs(trd, "\\n", " ,\\t", " \\t\\r", "?", "#");
  ok = trd_open(trd, nullptr, tab.c_str()) == 0 && tab_read(m.data, trd, RD_MARKED | RD_HEADER) >= 0;
  trd_delete(trd, 1);
  if (!ok || m.data->cnt != m.ps->objects) return false;

  int h = reals[0], v = reals.size() > 1 ? reals[1] : reals[0];
  m.ax.hatt = h;
  m.ax.vatt = v;
  rnd_interval(m.set->atts[h]->min.f, m.set->atts[h]->max.f, &m.ax.hmin, &m.ax.hmax);
  rnd_interval(m.set->atts[v]->min.f, m.set->atts[v]->max.f, &m.ax.vmin, &m.ax.vmax);
  m.objs = m.data;
  if (m.ps->normalized) {
    m.objs = tab_clone(m.data, 0);
    for (int i : reals) {
      double s, o;
      tab_colnorm(m.objs, i, &s, &o, 0.0, 1.0);
      if (i == h) m.norm[0] = s, m.norm[1] = o;
      if (i == v) m.norm[2] = s, m.norm[3] = o;
    }
  }
  m.scratch();
  return true;
}

// n objects in three blobs of the plane (x, y), with fuzzy degrees in three
// clusters that follow the blobs, and the neighbour count k.
void generate(Model &m, int n, int k) {
  m.set = as_create("domains", att_delete);
  as_attadd(m.set, att_create("x", ATT_REAL));
  as_attadd(m.set, att_create("y", ATT_REAL));
  m.data = m.objs = tab_create("table", m.set, tpl_delete);
  std::mt19937 rng(20261222u);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const float cx[3] = {0, 6, 3}, cy[3] = {0, 1, 5};
  m.ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
  m.ps->clusters = 3;
  m.ps->objects = n;
  m.ps->neighbours = k;
  m.ps->msexp = 2;
  m.ps->trexp = 1;
  m.ps->degrees = static_cast<double *>(std::malloc(sizeof(double) * 3 * n));
  m.ps->rows = static_cast<double **>(std::malloc(sizeof(double *) * n));
  for (int j = 0; j < n; j++) {
    int b = j % 3;
    float x = cx[b] + noise(rng), y = cy[b] + noise(rng);
    m.set->atts[0]->inst.f = x;
    m.set->atts[1]->inst.f = y;
    tab_tpladd(m.data, nullptr);
    double *row = m.ps->rows[j] = m.ps->degrees + 3 * j;
    double sum = 0;
    for (int q = 0; q < 3; q++) {
      double dx = x - cx[q], dy = y - cy[q];
      row[q] = 1.0 / (1.0 + dx * dx + dy * dy);
      sum += row[q];
    }
    for (int q = 0; q < 3; q++) row[q] /= sum;
  }
  m.ax = {0, 1, -3, 9, -3, 8};
  m.scratch();
}

void set_pairs(benchmark::State &state, const Model &m) {
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(W) * H * m.ps->objects,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void skip(benchmark::State &state, const char *why) {
  state.SkipWithError(why);
  for (auto _ : state) {
  }
}

// Threads 0: the shared pool, every core; 1: the calling thread alone.
POOL *pool_for(int threads) { return threads == 1 ? nullptr : pool_shared(); }

// The engine's map, with its data derived before the timing starts.
void run_engine(benchmark::State &state, Model &m, int nbcnt, int threads) {
  ENGINE_OWNER eng(eng_create());
  RNDCTX ctx = m.ctx(nbcnt);
  RNDGEOM g;
  rnd_geometry(&g, &m.ax, W, H, m.ps->normalized ? m.norm : nullptr);
  std::vector<RNDPIX> out(W * H);
  POOL *pool = pool_for(threads);
  if (eng_area(eng.get(), &ctx, &g, 0, 0, W, H, out.data(), nullptr, pool) != ENG_FAST)
    return skip(state, "the engine fell back to the literal path");
  for (auto _ : state) {
    eng_area(eng.get(), &ctx, &g, 0, 0, W, H, out.data(), nullptr, pool);
    benchmark::DoNotOptimize(out.data());
  }
  set_pairs(state, m);
  state.SetLabel(eng_simd(eng.get()));
}

void BM_MapExample(benchmark::State &state, const char *name) {
  Model m;
  std::string d = examples_dir() + name;
  if (!load_example(m, d + ".cls", d + ".tab")) return skip(state, "example missing or unreadable");
  run_engine(state, m, m.ps->neighbours, 0);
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

void BM_Literal(benchmark::State &state) {
  Model &m = generated(static_cast<int>(state.range(0)));
  RNDCTX ctx = m.ctx(static_cast<int>(state.range(1)));
  RNDGEOM g;
  rnd_geometry(&g, &m.ax, W, H, nullptr);
  std::vector<RNDPIX> out(W * H);
  for (auto _ : state) {
    rnd_area(&ctx, &g, 0, 0, W, H, out.data());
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
    floor_costs(f.ox.data(), f.oy.data(), f.w.data(), m.ps->objects, f.hx.data(), rnd_rowval(&g, py), acc);
    for (int px = 0; px < W; px++) {
      double costs[FC] = {acc[px], acc[W + px], acc[2 * W + px]};
      out[py * W + px] = eng_fromcosts(m.ps, costs, 32);
    }
  }
}

void BM_Floor(benchmark::State &state) {
  if (!__builtin_cpu_supports("avx2")) return skip(state, "no AVX2");
  Model &m = generated(static_cast<int>(state.range(0)));
  const int n = m.ps->objects;
  RNDGEOM g;
  rnd_geometry(&g, &m.ax, W, H, nullptr);
  Floor f;
  for (int j = 0; j < n; j++) {
    f.ox.push_back(m.objs->tpls[j]->cols[m.ax.hatt].f);
    f.oy.push_back(m.objs->tpls[j]->cols[m.ax.vatt].f);
    for (int q = 0; q < FC; q++) f.w.push_back(m.ps->rows[j][q] * m.ps->rows[j][q] + m.ps->msoff);
  }
  for (int px = 0; px < W; px++) f.hx.push_back(rnd_colval(&g, px));
  f.acc.resize(FC * W);
  std::vector<RNDPIX> out(W * H), want(W * H);

  // The floor is only a reference if it is exact: the same pixels as the engine.
  ENGINE_OWNER eng(eng_create());
  RNDCTX ctx = m.ctx(0);
  eng_area(eng.get(), &ctx, &g, 0, 0, W, H, want.data(), nullptr, pool_shared());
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
  for (int i = 0; i < m.set->cnt; i++) m.set->atts[i]->mark = 1;
  DISTMAT *dm = dm_create(m.data->cnt, k);
  if (!dm) return skip(state, "not enough memory");
  POOL *pool = literal ? nullptr : pool_for(static_cast<int>(state.range(2)));
  for (auto _ : state) {
    if (literal) dm_fromtab(dm, m.data);
    else nbr_fromtab(dm, m.data, pool);
    benchmark::DoNotOptimize(dm->dists[0]);
  }
  dm_delete(dm);
}

void BM_Neighbours(benchmark::State &state) { run_neighbours(state, false); }
void BM_NeighboursLiteral(benchmark::State &state) { run_neighbours(state, true); }

#ifdef MEMSHADE_WITH_VIEWER
// A full redraw of the viewer on blobs, waiting until the server has done
// the painting.
void BM_Redraw(benchmark::State &state) {
  static bool started = false;
  std::string d = examples_dir() + "blobs";
  if (!started) {
    static std::string cls = d + ".cls", tab = d + ".tab";
    static char prog[] = "memshade";
    static char *argv[] = {prog, cls.data(), tab.data(), nullptr};
    ms_startup(3, argv);
    started = true;
  }
  Display *dpy = XtDisplay(ms_view());
  XSync(dpy, False);
  for (auto _ : state) {
    redraw(ms_view(), nullptr, nullptr, nullptr);
    XSync(dpy, False);
  }
}
#endif

}  // namespace

BENCHMARK_CAPTURE(BM_MapExample, blobs, "blobs")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MapExample, mixed, "mixed")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MapExample, line, "line")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor)->ArgName("n")->Arg(150)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Map)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{150, 1000, 10000, 100000}, {0, 5}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Literal)
    ->ArgNames({"n", "k"})
    ->Args({1000, 0})
    ->Args({1000, 5})
    ->Args({10000, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Neighbours)
    ->ArgNames({"n", "k", "threads"})
    ->ArgsProduct({{10000, 100000}, {5}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// About 20 s at 100 000 records: one pass is enough.
BENCHMARK(BM_NeighboursLiteral)
    ->ArgNames({"n", "k"})
    ->Args({10000, 5})
    ->Args({100000, 5})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
#ifdef MEMSHADE_WITH_VIEWER
  if (std::getenv("DISPLAY")) benchmark::RegisterBenchmark("BM_Redraw/blobs", BM_Redraw)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
