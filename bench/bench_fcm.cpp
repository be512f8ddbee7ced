// Fuzzy c-means on 100 000 records of 4 columns in 5 clusters.
//
//   BM_FcmSquare/T, BM_FcmGeneral/T   one run of a fixed 20 iterations from
//       seeded centres on T threads, m = 2 and m = 1.7; the counter
//       per_iteration is the time of one iteration (one pass over the
//       records), the ratio of the two rows the gain of the worker pool
//   BM_Restarts/n:N/restarts:R/together:G   fcm_cluster to convergence on
//       the first N records, R seeded starts, at most G runs side by side
//       (0: as many as fit), every thread; the ratio of R = 10 to R = 1 is
//       what the default restarts cost
//   BM_Validity/n:N/threads:T   the validity indices of a result of 5
//       clusters, the silhouette over the sample of VAL_SAMPLE records
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cluster/fcm.h"
#include "cluster/validity.h"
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

void BM_Restarts(benchmark::State &state) {
  const std::vector<double> &x = data();
  const int n = static_cast<int>(state.range(0)), restarts = static_cast<int>(state.range(1));
  FCMPARAMS par;
  par.clusters = C;
  par.pool = pool_shared();
  par.together = static_cast<int>(state.range(2));
  FCMRESULT res;
  long iterations = 0;
  for (auto _ : state) {
    fcm_cluster(x.data(), n, P, par, 1, restarts, &res, [&](const FCMSTEP &) { iterations++; });
    benchmark::DoNotOptimize(res.objective);
  }
  state.counters["iterations"] = static_cast<double>(iterations) / static_cast<double>(state.iterations());
}

void BM_Validity(benchmark::State &state) {
  const std::vector<double> &x = data();
  const int n = static_cast<int>(state.range(0));
  POOL *pool = pool_create(static_cast<int>(state.range(1)));
  FCMPARAMS par;
  par.clusters = C;
  par.pool = pool;
  FCMRESULT res;
  fcm_cluster(x.data(), n, P, par, 1, 1, &res);
  const std::vector<int> sample = val_sample(n, VAL_SAMPLE, 1);
  VALIDX v;
  for (auto _ : state) {
    val_indices(x.data(), n, P, res.degrees.data(), C, 2.0, sample, pool, &v);
    benchmark::DoNotOptimize(v.index[VAL_FS]);
  }
  pool_delete(pool);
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
BENCHMARK(BM_Restarts)
    ->ArgNames({"n", "restarts", "together"})
    ->Args({N, 1, 0})
    ->Args({N, 10, 0})
    ->Args({N, 10, 1})
    ->Args({2000, 1, 0})
    ->Args({2000, 10, 0})
    ->Args({2000, 10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Validity)
    ->ArgNames({"n", "threads"})
    ->Args({N, 1})
    ->Args({N, pool_default_threads()})
    ->Args({2000, 1})
    ->Args({2000, pool_default_threads()})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
