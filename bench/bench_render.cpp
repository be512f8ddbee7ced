// Cost of the membership map: the full 400 x 400 map computed headless for
// the examples and for generated cluster sets, and, when DISPLAY is set, a
// full redraw of the running viewer (computing and painting).
//
// Reported per map in milliseconds, with "pairs/s": pixel-object pairs (one
// distance each) per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/render.h"
#include "cluster/attset3.h"
#include "cluster/scanner.h"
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

void run_map(benchmark::State &state, Model &m, int nbcnt) {
  RNDCTX ctx = m.ctx(nbcnt);
  RNDGEOM g;
  rnd_geometry(&g, &m.ax, W, H, m.ps->normalized ? m.norm : nullptr);
  std::vector<RNDPIX> out(W * H);
  for (auto _ : state) {
    rnd_area(&ctx, &g, 0, 0, W, H, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(W) * H * m.ps->objects,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MapExample(benchmark::State &state, const char *name) {
  Model m;
  std::string d = examples_dir() + name;
  if (!load_example(m, d + ".cls", d + ".tab")) {
    state.SkipWithError("example missing or unreadable");
    for (auto _ : state) {
    }
    return;
  }
  run_map(state, m, m.ps->neighbours);
}

void BM_MapGenerated(benchmark::State &state) {
  Model m;
  generate(m, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  run_map(state, m, static_cast<int>(state.range(1)));
}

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
BENCHMARK(BM_MapGenerated)
    ->ArgNames({"n", "k"})
    ->Args({1000, 0})
    ->Args({1000, 5})
    ->Args({10000, 0})
    ->Args({10000, 5})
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
