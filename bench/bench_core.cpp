// The per-pixel core of the membership map: the distance vector from the
// pixel's point to every object, then the membership degrees.  One
// iteration is one pixel; the "pairs" counter is pixel-object pairs per
// second.  The set has 5 real attributes of which the two axes are
// selected (marks 0 and 1, the rest -1), as the viewer sets them, and the
// cluster set has 3 clusters.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "table/table.h"

namespace {

constexpr int ATTS = 5, CLUSTERS = 3, VIEW = 400;

struct Core {
  ATTSET *set = nullptr;
  TABLE *tab = nullptr;
  PTLSET *ps = nullptr;
  std::vector<double> dists, out;
  std::vector<int> ids;

  explicit Core(int n) : dists(static_cast<size_t>(n)), out(CLUSTERS), ids(static_cast<size_t>(n)) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> coord(0, 10);
    set = as_create("domains", att_delete);
    char name[] = "a0";
    for (int a = 0; a < ATTS; a++, name[1]++) as_attadd(set, att_create(name, ATT_REAL));
    tab = tab_create("table", set, tpl_delete);
    for (int i = 0; i < n; i++) {
      for (int a = 0; a < ATTS; a++) set->atts[a]->inst.f = coord(rng);
      tab_tpladd(tab, nullptr);
    }
    for (int a = 0; a < ATTS; a++) set->atts[a]->mark = a < 2 ? a : -1;

    ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
    ps->clusters = CLUSTERS;
    ps->objects = n;
    ps->msexp = 2;
    ps->msoff = 0;
    ps->trexp = 1;
    ps->degrees = static_cast<double *>(std::malloc(sizeof(double) * CLUSTERS * static_cast<size_t>(n)));
    ps->rows = static_cast<double **>(std::malloc(sizeof(double *) * static_cast<size_t>(n)));
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < n; i++) {
      double *u = ps->rows[i] = ps->degrees + static_cast<size_t>(i) * CLUSTERS;
      double s = 0;
      for (int q = 0; q < CLUSTERS; q++) s += u[q] = unit(rng);
      for (int q = 0; q < CLUSTERS; q++) u[q] /= s;
    }
  }
  ~Core() {
    ptl_delete(ps);
    tab_delete(tab, 0);
    as_delete(set);
  }

  // Places the point at pixel p of the 400 x 400 view.
  void at_pixel(long p) {
    set->atts[0]->inst.f = static_cast<float>(p % VIEW) * (10.0f / VIEW);
    set->atts[1]->inst.f = static_cast<float>((p / VIEW) % VIEW) * (10.0f / VIEW);
  }
};

void BM_core(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
  Core core(n);
  long pixel = 0;
  int win = 0;
  for (auto _ : state) {
    core.at_pixel(pixel++);
    dv_fromtab(core.dists.data(), n, core.ids.data(), k, core.tab, nullptr);
    win += ptl_exec(core.ps, core.dists.data(), core.ids.data(), k, core.out.data());
    benchmark::DoNotOptimize(core.out.data());
  }
  benchmark::DoNotOptimize(win);
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}

// The same work with one tpl_sqrdist call per object, for comparison.
void BM_core_literal(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  Core core(n);
  long pixel = 0;
  int win = 0;
  for (auto _ : state) {
    core.at_pixel(pixel++);
    for (int i = n - 1; i >= 0; i--) core.dists[static_cast<size_t>(i)] = tpl_sqrdist(core.tab->tpls[i], nullptr);
    win += ptl_exec(core.ps, core.dists.data(), core.ids.data(), 0, core.out.data());
    benchmark::DoNotOptimize(core.out.data());
  }
  benchmark::DoNotOptimize(win);
  state.counters["pairs"] = benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_core)->ArgNames({"n", "k"})->ArgsProduct({{150, 1000, 10000}, {0, 5}});
BENCHMARK(BM_core_literal)->ArgNames({"n"})->Arg(150)->Arg(1000)->Arg(10000);

BENCHMARK_MAIN();
