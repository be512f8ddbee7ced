// memshade-cluster as a user runs it, on a generated CSV file of 100 000
// records of 4 columns in 5 groups (written once into a TempDir): the whole
// program, reading, clustering, the validity indices and writing both files.
//
//   BM_Cluster/one_start     -c 5 --restarts 1
//   BM_Cluster/restarts      -c 5 (the default 10 restarts)
//   BM_Cluster/range         -c 2..8 (10 restarts for each count)
//   BM_Cluster/range_one     -c 2..8 --restarts 1
//
// Times are per run of the program, every thread (MEMSHADE_THREADS limits
// them).  The ratios restarts / one_start and range / restarts are what
// the defaults and a range of counts cost.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"

namespace {

constexpr int N = 100000, P = 4, GROUPS = 5;

// The program beside this benchmark in the build directory.
std::string program() {
  char self[PATH_MAX];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, len > 0 ? static_cast<size_t>(len) : 0);
  return path.substr(0, path.rfind('/') + 1) + "memshade-cluster";
}

// The directory with data.csv: the groups of bench_fcm, five decimals.
// Removed with everything in it at the end.
const TempDir &data_dir() {
  static const TempDir d("ms-bench-cluster");
  static const bool written = [] {
    std::mt19937 gen(2024u);
    std::string s = "a,b,c,d\n";
    char b[32];
    for (int j = 0; j < N; j++) {
      int g = j % GROUPS;
      for (int a = 0; a < P; a++) {
        double v = 0.0;
        for (int i = 0; i < 12; i++) v += gen() / 4294967296.0;
        num_snprintf(b, sizeof b, "%s%.5f", a ? "," : "", 3.0 * ((g * (a + 2)) % GROUPS) + (v - 6.0));
        s += b;
      }
      s += "\n";
    }
    d.write("data.csv", s);
    return true;
  }();
  (void)written;
  return d;
}

void BM_Cluster(benchmark::State &state, std::vector<std::string> args) {
  const TempDir &d = data_dir();
  std::vector<std::string> argv = {program(), "data.csv", "--csv", "-o", "m.cls", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.cwd = d.path();
  for (auto _ : state) {
    RunResult r = run_program(argv, o);
    if (r.status != 0) {
      state.SkipWithError(("memshade-cluster failed: " + r.err).c_str());
      return;
    }
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Cluster, one_start, std::vector<std::string>{"-c", "5", "--restarts", "1"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Cluster, restarts, std::vector<std::string>{"-c", "5"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Cluster, range, std::vector<std::string>{"-c", "2..8"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Cluster, range_one, std::vector<std::string>{"-c", "2..8", "--restarts", "1"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
