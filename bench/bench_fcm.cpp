// Fuzzy c-means on 100 000 records of 4 columns in 5 clusters, on one
// thread and on all: one run of a fixed 20 iterations from seeded centres.
// The counter per_iteration is the time of one iteration (one pass over
// the records); the ratio of the two rows is the gain of the worker pool.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cluster/fcm.h"
#include "util/pool.h"

namespace {

constexpr int N = 100000, P = 4, C = 5, ITERS = 20;

const std::vector<double> &data() {
  static const std::vector<double> x = [] {
    std::mt19937 gen(2024u);
    std::vector<double> v;
    v.reserve(static_cast<size_t>(N) * P);
    for (int j = 0; j < N; j++) {
      int g = j % C;
      for (int a = 0; a < P; a++) {
        double s = 0.0;
        for (int i = 0; i < 12; i++) s += gen() / 4294967296.0;
        v.push_back(3.0 * ((g * (a + 2)) % C) + (s - 6.0));
      }
    }
    return v;
  }();
  return x;
}

void run(benchmark::State &state, double m) {
  const std::vector<double> &x = data();
  POOL *pool = pool_create(static_cast<int>(state.range(0)));
  FCMPARAMS par;
  par.clusters = C;
  par.m = m;
  par.tol = 0.0;  // always the full ITERS iterations
  par.max_iter = ITERS;
  par.pool = pool;
  std::vector<double> init(static_cast<size_t>(C) * P);
  FCMRNG *rng = fcm_rng_create(1);
  fcm_seed(x.data(), N, P, C, rng, init.data());
  fcm_rng_delete(rng);
  FCMRESULT res;
  long iterations = 0;
  for (auto _ : state) {
    fcm_run(x.data(), N, P, par, init.data(), &res);
    iterations += res.iterations;
    benchmark::DoNotOptimize(res.objective);
  }
  pool_delete(pool);
  state.counters["threads"] = static_cast<double>(state.range(0));
  // Seconds per iteration, printed with its unit (ms, us).
  state.counters["per_iteration"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FcmSquare(benchmark::State &state) { run(state, 2.0); }
void BM_FcmGeneral(benchmark::State &state) { run(state, 1.7); }

// 1 thread, then every hardware thread.
void threads(benchmark::internal::Benchmark *b) {
  b->Arg(1)->Arg(pool_default_threads())->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_FcmSquare)->Apply(threads);
BENCHMARK(BM_FcmGeneral)->Apply(threads);

BENCHMARK_MAIN();
