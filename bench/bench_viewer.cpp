// The viewer from its start to a settled picture: the real binary is run on
// the display named by DISPLAY (tools/with-xvfb gives one) with a 400 x 400
// drawing area, and the clock runs from the fork until its drawing area
// shows, pixel for pixel, the picture of the view (pic_render, the very
// picture memshade-render writes and the viewer shows on a 24-bit
// TrueColor display).  Cases:
//
//   BM_Start/blobs          the bundled blobs example
//   BM_Start/n:1000000      a million generated objects in three blobs (blobs.h), markers included
//
// Each iteration ends the viewer; the picture is polled every 2 ms.
// peak_MB is the most memory the viewer held by then (VmHWM).
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "blobs.h"
#include "map/engine.h"
#include "map/model.h"
#include "map/view.h"
#include "picture/mappicture.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int W = 400, H = 400;

std::string examples_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/../examples/";
}

void skip(benchmark::State &state, const char *why) {
  state.SkipWithError(why);
  for (auto _ : state) {
  }
}

// The picture of the view right after the load, as 0xRRGGBB values; empty
// when the files do not load.
std::vector<uint32_t> picture_of(const std::string &cls, const std::string &tab) {
  MODEL m;
  MODEL_GUARD guard{&m};
  int nbcnt = 0;
  const char *arg = nullptr;
  const DATAFMT fmt;
  if (mdl_ptlset(&m, nullptr, cls.c_str(), &nbcnt, &arg) != MDL_OK ||
      mdl_data(&m, nullptr, tab.c_str(), &fmt, nbcnt, 0, &arg) != MDL_OK)
    return {};
  MAPVIEW v;
  v.width = W, v.height = H;
  view_initial(&v, &m);
  ENGINE_OWNER eng(eng_create());
  IMAGE img;
  if (pic_render(&m, &v, eng.get(), pool_shared(), &img, {}) != MDL_OK) return {};
  std::vector<uint32_t> out;
  for (const IMGRGB &p : img.pix) out.push_back(static_cast<uint32_t>(p.r) << 16 | p.g << 8 | p.b);
  return out;
}

bool is_viewer(Display *d, Window w) {
  XClassHint hint{};
  if (!XGetClassHint(d, w, &hint)) return false;
  bool yes = hint.res_class && std::string(hint.res_class) == "Memshade";
  XFree(hint.res_name);
  XFree(hint.res_class);
  return yes;
}

std::vector<Window> children_of(Display *d, Window w) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &kids, &n)) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

// A viewable W x H window at or below w: the drawing area.
Window area_below(Display *d, Window w) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width == W && a.height == H &&
      a.c_class == InputOutput)
    return w;
  for (Window c : children_of(d, w))
    if (Window f = area_below(d, c)) return f;
  return 0;
}

// Whether the window shows want.
bool shows(Display *d, Window w, const std::vector<uint32_t> &want) {
  XImage *xi = XGetImage(d, w, 0, 0, W, H, AllPlanes, ZPixmap);
  if (!xi) return false;
  bool same = true;
  for (int y = 0; same && y < H; y++)
    for (int x = 0; same && x < W; x++)
      same = (XGetPixel(xi, x, y) & 0xffffff) == want[static_cast<size_t>(y) * W + x];
  XDestroyImage(xi);
  return same;
}

// The most memory the process has held (VmHWM), in MB; 0 if unknown.
double peak_mb(pid_t pid) {
  FILE *f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024;
}

void pause_ms(long ms) {
  struct timespec t = {0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

// Runs the viewer on the files until its drawing area shows want, or 120 s.
void run_starts(benchmark::State &state, const std::string &dir, const std::string &cls, const std::string &tab) {
  const std::vector<uint32_t> want = picture_of(dir + "/" + cls, dir + "/" + tab);
  if (want.empty()) return skip(state, "the files do not load");
  Display *d = XOpenDisplay(nullptr);
  if (!d) return skip(state, "no display");
  const Window root = DefaultRootWindow(d);
  for (auto _ : state) {
    const std::vector<Window> before = children_of(d, root);
    const std::set<Window> old(before.begin(), before.end());
    RunOptions o;
    o.cwd = dir;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = start_program({MS_BINARY_DIR "/memshade", cls, tab}, o);
    if (pid < 0) {
      state.SkipWithError("the viewer does not start");
      break;
    }
    Window area = 0;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
      if (!area)
        for (Window c : children_of(d, root))
          if (!old.count(c) && is_viewer(d, c) && (area = area_below(d, c))) break;
      settled = area && shows(d, area, want);
      if (!settled) pause_ms(2);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    state.counters["peak_MB"] = peak_mb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XSync(d, False);
    if (!settled) {
      state.SkipWithError("the picture did not settle within 120 s");
      break;
    }
  }
  XCloseDisplay(d);
}

void BM_StartBlobs(benchmark::State &state) { run_starts(state, examples_dir(), "blobs.cls", "blobs.tab"); }

void BM_StartGenerated(benchmark::State &state) {
  static TempDir dir("memshade-bench");
  static bool written = false;
  if (!written) {
    std::string cls, tab;
    blobs_files(static_cast<int>(state.range(0)), 0, &cls, &tab);
    dir.write("blobs.cls", cls);
    dir.write("blobs.tab", tab);
    written = true;
  }
  run_starts(state, dir.path(), "blobs.cls", "blobs.tab");
}

void timed(benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseManualTime(); }

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (std::getenv("DISPLAY")) {
    benchmark::RegisterBenchmark("BM_Start/blobs", BM_StartBlobs)->Iterations(10)->Apply(timed);
    benchmark::RegisterBenchmark("BM_Start", BM_StartGenerated)->ArgName("n")->Arg(1000000)->Iterations(3)->Apply(timed);
  } else {
    std::fprintf(stderr, "bench_viewer: no display (run it under tools/with-xvfb)\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
