// Loading a large model through the viewer's loader: a description file
// (mdl_ptlset) and its object table (mdl_data, the default data format) of
// n generated objects, written once into a private directory.
//
//   BM_Load/n:N/threads:T  both files; T = 1 the sequential readers, T = 0
//                          the pieces on every worker of the shared pool
//
// Reported per load in milliseconds, with the counters MB (the two files'
// size), peak_MB (the largest resident set during the first load of the
// process, the memory it held before included; Linux only, 0 elsewhere)
// and grown_MB (how much of it that load added).  Run each case alone
// (--benchmark_filter) to compare the peaks: what one load freed stays in
// the process's heap for the next.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "map/model.h"
#include "util/pool.h"

namespace {

// The generated files of one size: three blobs in the plane, degrees in
// three clusters that follow them, the coordinates as doubles and the
// degrees with 17 digits (a table of about 38 MB and a description file of
// about 70 MB at 10^6 objects).
class Files {
 public:
  explicit Files(int n) {
    char tmpl[] = "/tmp/ms-bench-load-XXXXXX";
    if (const char *d = mkdtemp(tmpl)) dir_ = d;
    cls_ = dir_ + "/blobs.cls";
    tab_ = dir_ + "/blobs.tab";
    std::ofstream cls(cls_, std::ios::binary), tab(tab_, std::ios::binary);
    std::mt19937 rng(20270101u);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double cx[3] = {0, 6, 3}, cy[3] = {0, 1, 5};
    cls << "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n";
    tab << "x y\n";
    char line[160];
    for (int j = 0; j < n; j++) {
      const int b = j % 3;
      const double x = cx[b] + noise(rng), y = cy[b] + noise(rng);
      std::snprintf(line, sizeof line, "%.17g %.17g\n", x, y);
      tab << line;
      double row[3], sum = 0;
      for (int q = 0; q < 3; q++) {
        const double dx = x - cx[q], dy = y - cy[q];
        row[q] = 1.0 / (1.0 + dx * dx + dy * dy);
        sum += row[q];
      }
      std::snprintf(line, sizeof line, "    { %.17g, %.17g, %.17g }%s\n", row[0] / sum, row[1] / sum,
                    row[2] / sum, j + 1 < n ? "," : " };");
      cls << line;
    }
    cls << "};\n";
    ok_ = cls.good() && tab.good();
  }
  ~Files() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  Files(const Files &) = delete;
  Files &operator=(const Files &) = delete;

  bool ok() const { return ok_; }
  const char *cls() const { return cls_.c_str(); }
  const char *tab() const { return tab_.c_str(); }
  double megabytes() const {
    std::error_code ec;
    return static_cast<double>(std::filesystem::file_size(cls_, ec) + std::filesystem::file_size(tab_, ec)) /
           (1 << 20);
  }

 private:
  std::string dir_, cls_, tab_;
  bool ok_ = false;
};

Files &files(int n) {
  static std::map<int, std::unique_ptr<Files>> made;
  std::unique_ptr<Files> &f = made[n];
  if (!f) f = std::make_unique<Files>(n);
  return *f;
}

// A line of /proc/self/status in megabytes ("VmHWM", "VmRSS"); 0 when
// there is none.
double status_mb(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, std::strlen(key), key) == 0 && line[std::strlen(key)] == ':')
      return std::strtod(line.c_str() + std::strlen(key) + 1, nullptr) / 1024;
  return 0;
}

// Starts a new peak of the resident set (Linux's clear_refs 5).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_Load(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  Files &f = files(n);
  if (!f.ok()) {
    state.SkipWithError("the files cannot be written");
    for (auto _ : state) {
    }
    return;
  }
  static POOL *one = pool_create(1);
  POOL *pool = state.range(1) == 1 ? one : pool_shared();
  static bool first = true;  // of the process
  static double peak = 0, grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = status_mb("VmRSS");
    reset_peak();
    state.ResumeTiming();
    {
      MODEL m;
      MODEL_GUARD guard{&m};
      m.pieces.pool = pool;
      int nbcnt = 0;
      const DATAFMT fmt;
      if (mdl_ptlset(&m, nullptr, f.cls(), &nbcnt, nullptr) != MDL_OK ||
          mdl_data(&m, nullptr, f.tab(), &fmt, nbcnt, 0, nullptr) != MDL_OK) {
        state.SkipWithError("the files do not load");
        break;
      }
      state.PauseTiming();
      if (first) {
        peak = status_mb("VmHWM");
        grown = peak - before;
        first = false;
      }
    }
    state.ResumeTiming();
  }
  state.counters["MB"] = f.megabytes();
  state.counters["peak_MB"] = peak;
  state.counters["grown_MB"] = grown;
}

}  // namespace

BENCHMARK(BM_Load)
    ->ArgNames({"n", "threads"})
    ->ArgsProduct({{100000, 1000000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
