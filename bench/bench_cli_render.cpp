// Cost of memshade-render's work on a large map: a 2000 x 2000 picture of
// a generated cluster set of 10 000 objects in three clusters (c = 3,
// alpha 2, beta 0, gamma 1), loaded through the viewer's loader.
//
//   BM_Picture/k:K/threads:T  the picture as the tool makes it (map, markers),
//                             K nearest objects (0: all), T threads (0: every
//                             worker of the shared pool, 1: the calling thread)
//   BM_Png                    writing that picture as a PNG file
//
// Reported per picture in milliseconds, with "pairs/s" (pixel-object pairs,
// one distance each, per second) for the pictures.  The speed-up of all
// cores over one is the ratio of the two threads rows of one k.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "picture/mappicture.h"
#include "picture/png.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"

namespace {

constexpr int kSide = 2000, kObjects = 10000, kClusters = 3;

// The description file and data table of the generated set: three round
// groups in the plane, each object's degrees those of fuzzy c-means with
// m = 2 for the three group centres.
void generate(std::string *cls, std::string *tab) {
  const double cx[kClusters] = {2, 8, 5}, cy[kClusters] = {2, 3, 8};
  std::mt19937 gen(20260101u);
  std::normal_distribution<double> noise(0.0, 1.2);
  *cls = "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n";
  *tab = "x\ty\n";
  char b[160];
  for (int j = 0; j < kObjects; j++) {
    int g = j % kClusters;
    float x = static_cast<float>(cx[g] + noise(gen)), y = static_cast<float>(cy[g] + noise(gen));
    double inv[kClusters], sum = 0;
    for (int q = 0; q < kClusters; q++) {
      double dx = x - cx[q], dy = y - cy[q];
      sum += inv[q] = 1.0 / (dx * dx + dy * dy + 1e-12);
    }
    num_snprintf(b, sizeof b, "    { %.17g, %.17g, %.17g }%s\n", inv[0] / sum, inv[1] / sum, inv[2] / sum,
                 j + 1 < kObjects ? "," : "");
    *cls += b;
    num_snprintf(b, sizeof b, "%.9g\t%.9g\n", x, y);
    *tab += b;
  }
  *cls += "  };\n};\n";
}

struct Generated {
  MODEL m;
  MODEL_GUARD guard{&m};
  std::string cls, tab;
  bool ok = false;
  Generated() {
    generate(&cls, &tab);
    DATAFMT fmt;
    const char *arg = nullptr;
    FILE *f = fmemopen(cls.data(), cls.size(), "r");
    if (!f || mdl_ptlset(&m, f, "bench.cls", nullptr, &arg) != MDL_OK) return;
    f = fmemopen(tab.data(), tab.size(), "r");
    ok = f && mdl_data(&m, f, "bench.tab", &fmt, 0, 0, &arg) == MDL_OK;
  }
};

Generated &model() {
  static Generated g;
  return g;
}

struct POOL_DELETE {
  void operator()(POOL *p) const { pool_delete(p); }
};

POOL *pool_for(int threads) {
  static std::unique_ptr<POOL, POOL_DELETE> one(pool_create(1));
  return threads == 1 ? one.get() : pool_shared();
}

// The picture of the generated model with k nearest objects into img;
// false (and the benchmark skipped) when the model does not load or memory
// runs out.
bool picture(benchmark::State &state, int k, POOL *pool, ENGINE *eng, IMAGE *img) {
  Generated &g = model();
  if (!g.ok) {
    state.SkipWithError("the generated model does not load");
    return false;
  }
  MAPVIEW v;
  view_initial(&v, &g.m);
  v.width = v.height = kSide;
  v.nbcnt = k;
  if (pic_render(&g.m, &v, eng, pool, img, {}) != MDL_OK) {
    state.SkipWithError("out of memory");
    return false;
  }
  return true;
}

void BM_Picture(benchmark::State &state) {
  const int k = static_cast<int>(state.range(0));
  POOL *pool = pool_for(static_cast<int>(state.range(1)));
  ENGINE_OWNER eng(eng_create());
  IMAGE img;
  for (auto _ : state) {
    if (!picture(state, k, pool, eng.get(), &img)) return;
    benchmark::DoNotOptimize(img.pix.data());
  }
  const double pairs = static_cast<double>(kSide) * kSide * (k > 0 ? k : kObjects);
  state.counters["pairs/s"] = benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = pool_size(pool);
}

void BM_Png(benchmark::State &state) {
  ENGINE_OWNER eng(eng_create());
  IMAGE img;
  if (!picture(state, 10, pool_shared(), eng.get(), &img)) return;
  TempDir dir("bench-cli-render");
  const std::string path = dir.at("map.png");
  for (auto _ : state)
    if (pngw_write(&img, path) != 0) {
      state.SkipWithError("cannot write the PNG file");
      break;
    }
}

}  // namespace

BENCHMARK(BM_Picture)
    ->ArgNames({"k", "threads"})
    ->ArgsProduct({{10, 0}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
