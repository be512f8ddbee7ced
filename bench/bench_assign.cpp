// Cost of the memberships of new records over several attributes
// (map/assign.h, memshade-assign's computation), in one run, on generated
// data: n objects in three blobs of d attributes, a cluster set of three
// clusters with alpha 2, beta 0, gamma 1 loaded through the viewer's
// loader, and records drawn from the same blobs.
//
//   BM_Assign/objects:N/records:R/dims:D/k:K/threads:T
//                      asg_points on R records (T = 0: every worker of the
//                      shared pool, 1: the calling thread)
//   BM_AssignFast/objects:N/records:R/dims:D/k:0/threads:T
//                      asg_points with the closed form (asg_fast), "exact": the
//                      share of records it left to the exact kernel
//   BM_AssignLiteral/objects:N/records:R/dims:D/k:K
//                      asg_literal, dv_fromtab and ptl_exec per record
//   BM_PixelKernel/objects:N/threads:1
//                      the map engine's exact pixel kernel (MEMSHADE_ENGINE=
//                      literal: no closed form) on a 200 x 200 map over the
//                      first two attributes of the same model
//
// "pairs/s" counts record-object (or pixel-object) pairs per second, one
// distance each, whatever the neighbour count; "records/s" records per
// second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "map/assign.h"
#include "map/engine.h"
#include "map/model.h"
#include "map/view.h"

namespace {

constexpr int C = 3;  // clusters of the generated data

struct Model {
  MODEL m;
  MODEL_GUARD guard{&m};
  int d = 0;
};

// A point of blob b in d attributes.
void draw(std::mt19937 &rng, int b, int d, float *x) {
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (int i = 0; i < d; i++) x[i] = static_cast<float>(((b + i) % 3) * 4) + noise(rng);
}

// n objects in three blobs with degrees that follow them, and the
// neighbour count k, written into memory and loaded.
std::unique_ptr<Model> generate(int n, int d, int k) {
  auto md = std::make_unique<Model>();
  md->d = d;
  std::mt19937 rng(20261223u);
  std::string cls, tab;
  for (int i = 0; i < d; i++) {
    cls += "dom(a" + std::to_string(i) + ") = IR;\n";
    tab += (i ? " a" : "a") + std::to_string(i);
  }
  cls += "ptlset = {\n  params = 2, 0, 1, " + std::to_string(k) + ";\n  msdegs = {\n";
  tab += "\n";
  char line[160];
  std::vector<float> x(static_cast<size_t>(d));
  for (int j = 0; j < n; j++) {
    const int b = j % 3;
    draw(rng, b, d, x.data());
    for (int i = 0; i < d; i++) {
      std::snprintf(line, sizeof line, i ? " %.9g" : "%.9g", x[static_cast<size_t>(i)]);
      tab += line;
    }
    tab += "\n";
    double row[C], sum = 0;
    for (int q = 0; q < C; q++) {
      double s = 0;
      for (int i = 0; i < d; i++) {
        const double e = x[static_cast<size_t>(i)] - ((q + i) % 3) * 4.0;
        s += e * e;
      }
      row[q] = 1.0 / (1.0 + s);
      sum += row[q];
    }
    for (double &u : row) u /= sum;
    std::snprintf(line, sizeof line, "    { %.17g, %.17g, %.17g }%s\n", row[0], row[1], row[2],
                  j + 1 < n ? "," : " };");
    cls += line;
  }
  cls += "};\n";
  FILE *cf = fmemopen(cls.data(), cls.size(), "r"), *tf = fmemopen(tab.data(), tab.size(), "r");
  const char *arg = nullptr;
  const DATAFMT fmt;
  if (!cf || !tf || mdl_ptlset(&md->m, cf, "generated.cls", nullptr, &arg) != MDL_OK ||
      mdl_data(&md->m, tf, "generated.tab", &fmt, 0, 0, &arg) != MDL_OK) {
    std::fprintf(stderr, "bench_assign: the generated model does not load\n");
    std::exit(1);
  }
  return md;
}

Model &generated(int n, int d, int k) {
  static std::map<std::tuple<int, int, int>, std::unique_ptr<Model>> made;
  std::unique_ptr<Model> &m = made[{n, d, k}];
  if (!m) m = generate(n, d, k);
  return *m;
}

// r records of d values as read.
std::vector<double> records(int r, int d) {
  std::mt19937 rng(7u);
  std::vector<double> raw;
  std::vector<float> x(static_cast<size_t>(d));
  for (int p = 0; p < r; p++) {
    draw(rng, p % 3, d, x.data());
    raw.insert(raw.end(), x.begin(), x.end());
  }
  return raw;
}

void set_rates(benchmark::State &state, double records, int n) {
  state.counters["records/s"] = benchmark::Counter(records, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["pairs/s"] = benchmark::Counter(records * n, benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<int> all_attributes(const Model &md) {
  std::vector<int> num(static_cast<size_t>(md.m.attcnt));
  std::iota(num.begin(), num.end(), 0);
  return num;
}

// A case's model, assigner and records: objects, records, dims and k are
// the first four arguments.
struct Case {
  Model *md;
  ASSIGN_OWNER a;
  std::vector<double> raw, degs;
  int n, r;

  explicit Case(const benchmark::State &state)
      : n(static_cast<int>(state.range(0))), r(static_cast<int>(state.range(1))) {
    const int d = static_cast<int>(state.range(2)), k = static_cast<int>(state.range(3));
    md = &generated(n, d, k);
    const std::vector<int> num = all_attributes(*md);
    a.reset(asg_create(&md->m, num.data(), d, k));
    raw = records(r, d);
    degs.resize(static_cast<size_t>(r) * C);
  }
};

void BM_Assign(benchmark::State &state) {
  Case cs(state);
  POOL *pool = state.range(4) == 1 ? nullptr : pool_shared();
  for (auto _ : state) {
    asg_points(cs.a.get(), cs.raw.data(), cs.r, cs.degs.data(), pool);
    benchmark::DoNotOptimize(cs.degs.data());
  }
  set_rates(state, cs.r, cs.n);
  state.SetLabel(asg_method(cs.a.get()));
}

void BM_AssignFast(benchmark::State &state) {
  Case cs(state);
  POOL *pool = state.range(4) == 1 ? nullptr : pool_shared();
  if (!asg_fast(cs.a.get(), pool)) {
    state.SkipWithError("the closed form does not apply");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    asg_points(cs.a.get(), cs.raw.data(), cs.r, cs.degs.data(), pool);
    benchmark::DoNotOptimize(cs.degs.data());
  }
  set_rates(state, cs.r, cs.n);
  state.counters["exact"] = static_cast<double>(asg_fallback(cs.a.get())) / cs.r;
}

void BM_AssignLiteral(benchmark::State &state) {
  Case cs(state);
  for (auto _ : state) {
    asg_literal(cs.a.get(), &cs.md->m, cs.raw.data(), cs.r, cs.degs.data());
    benchmark::DoNotOptimize(cs.degs.data());
  }
  set_rates(state, cs.r, cs.n);
}

void BM_PixelKernel(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  Model &md = generated(n, 4, 0);
  constexpr int W = 200, H = 200;
  MAPVIEW v;
  v.width = W, v.height = H;
  view_initial(&v, &md.m);
  view_setmarks(&v, &md.m);
  RNDCTX ctx = view_context(&v, &md.m);
  const RNDGEOM g = view_geometry(&v, &md.m);
  setenv("MEMSHADE_ENGINE", "literal", 1);
  ENGINE_OWNER eng(eng_create());
  unsetenv("MEMSHADE_ENGINE");
  std::vector<RNDPIX> out(W * H);
  if (eng_area(eng.get(), &ctx, &g, {0, 0, W, H}, out.data(), nullptr, nullptr) != ENG_FAST) {
    state.SkipWithError("the engine fell back to the literal path");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) {
    eng_area(eng.get(), &ctx, &g, {0, 0, W, H}, out.data(), nullptr, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["pairs/s"] =
      benchmark::Counter(static_cast<double>(W) * H * n, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(eng_simd(eng.get()));
}

void assign_args(benchmark::internal::Benchmark *b) {
  b->ArgNames({"objects", "records", "dims", "k", "threads"});
  for (int t : {1, 0}) {
    b->Args({10000, 100000, 4, 0, t});
    b->Args({10000, 100000, 2, 0, t});
    b->Args({10000, 100000, 8, 0, t});
    b->Args({100000, 100000, 4, 5, t});
    b->Args({150, 100000, 4, 5, t});
    b->Args({1000, 100000, 16, 5, t});
  }

}

}  // namespace

BENCHMARK(BM_PixelKernel)->ArgNames({"objects", "threads"})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Assign)->Apply(assign_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AssignFast)
    ->ArgNames({"objects", "records", "dims", "k", "threads"})
    ->Args({10000, 100000, 4, 0, 1})
    ->Args({1000000, 100000, 4, 0, 1})
    ->Args({1000000, 100000, 4, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AssignLiteral)
    ->ArgNames({"objects", "records", "dims", "k"})
    ->Args({10000, 200, 4, 0})
    ->Args({100000, 200, 4, 5})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
