// The file selector's filter matcher on long names and many stars.
#include <benchmark/benchmark.h>

#include <string>

#include "widgets/fselect.h"

namespace {

// A star-heavy filter that cannot match: every star must be retried.
void BM_ManyStarsNoMatch(benchmark::State &state) {
  std::string name(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(fs_match("*a*a*a*a*a*a*a*a*b", name.c_str()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ManyStarsNoMatch)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// The common case: a suffix filter against an ordinary file name.
void BM_SuffixFilter(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(fs_match("*.tab", "measurements-2024-03.tab"));
}
BENCHMARK(BM_SuffixFilter);

}  // namespace

BENCHMARK_MAIN();
