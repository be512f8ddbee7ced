// The repaint off the toolkit thread, end to end: on 100 000 objects with a
// neighbour count of n - 1 (a map of minutes) the viewer answers q and the
// window's close at any moment, and a new setting takes over from the map
// under way; left alone it paints the literal picture for n - 1 (on a model
// small enough for the reference); a graph of every pair of 100 000
// records is over the budget: it is left out, an alert says so, and the
// picture is the one without it; and a repaint that finds the address
// space nearly used up still gives the right picture.
#include "xharness.h"  // before the X headers: it brings GoogleTest first
#include "xgenerated.h"

#include <X11/keysym.h>
#include <sys/resource.h>
#include <time.h>

#include <string>
#include <vector>

#include "tests/picture/pngread.h"

using namespace e2e;

namespace {

constexpr int kBig = 100000, kMiddle = 5000, kSmall = 150, kSparse = 200;

// The models of all tests, written once per test process: 100 000 objects
// with the nearest n - 1 and with every object (a count of n); 5000 and
// 150 with the nearest n - 1; 200 with every object.
struct Models {
  TempDir dir;
  Models() {
    const Generated big = generate(kBig, 4242u), middle = generate(kMiddle, 31u), small = generate(kSmall, 99u),
                    sparse = generate(kSparse, 777u);
    write_model(dir, big, "far", kBig - 1);
    write_model(dir, big, "every", kBig);
    write_model(dir, middle, "middle", kMiddle - 1);
    write_model(dir, small, "small", kSmall - 1);
    write_model(dir, sparse, "sparse", 0);
  }
};

Models &models() {
  static Models m;
  return m;
}

void pause_for(double seconds) {
  struct timespec t = {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
  nanosleep(&t, nullptr);
}

// memshade-render's picture of the files with the extra options, at the
// size of the viewer's drawing area: the viewer's picture, pixel for pixel
// (xtest_e2e_render).
Image rendered(const std::string &cls, const std::string &tab, const Rect &area, std::vector<std::string> options) {
  TempDir dir;
  std::vector<std::string> args = {MS_BINARY_DIR "/memshade-render", cls, tab, "--size",
                                   std::to_string(area.w) + "x" + std::to_string(area.h), "-o", "map.png", "-q"};
  args.insert(args.end(), options.begin(), options.end());
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult r = run_program(args, in_dir);
  EXPECT_EQ(r.status, 0) << r.err;
  IMAGE png;
  Image out;
  if (r.status != 0 || !read_png(dir.at("map.png"), &png)) return out;
  out.w = png.width;
  out.h = png.height;
  for (const IMGRGB &p : png.pix) out.px.push_back(static_cast<uint32_t>(p.r) << 16 | p.g << 8 | p.b);
  return out;
}

// How a test asks the viewer to end.
enum class End { key, close };

struct MomentCase {
  const char *label;
  double after;  // seconds after the window is up
  End how;
};
void PrintTo(const MomentCase &c, std::ostream *os) { *os << c.label; }

class E2EPipelineMoment : public ::testing::TestWithParam<MomentCase> {};

TEST_P(E2EPipelineMoment, QuitAnswersWithinASecondDuringALongMap) {
  const MomentCase &c = GetParam();
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"far.cls", "far.tab"}, models().dir.path()));
  pause_for(c.after);
  ASSERT_TRUE(v.running()) << v.stderr_text();
  if (c.how == End::key) v.key_in_view(XK_q);
  else send_wm_delete(v.top);
  EXPECT_TRUE(poll_until([&] { return !v.running(); }, 1.0)) << "still running a second after the request";
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(Moments, E2EPipelineMoment,
                         ::testing::Values(MomentCase{"at_once", 0, End::key},
                                           MomentCase{"after_a_moment", 0.4, End::key},
                                           MomentCase{"later", 1.5, End::key},
                                           MomentCase{"closed_later", 1.0, End::close}),
                         [](const ::testing::TestParamInfo<MomentCase> &i) { return std::string(i.param.label); });

// 5000 objects and the nearest n - 1: a map of minutes whose every pixel
// is short, so that it stops at once.
TEST(E2EPipeline, ANewSettingTakesOverFromTheMapUnderWay) {
  Models &ms = models();
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"middle.cls", "middle.tab"}, ms.dir.path()));
  pause_for(0.3);
  // All objects instead of the nearest n - 1: the map under way gives way.
  ASSERT_NO_FATAL_FAILURE(set_neighbours(v, "0"));
  const Image want =
      rendered(ms.dir.at("middle.cls"), ms.dir.at("middle.tab"), geometry(v.view), {"--neighbours=0"});
  ASSERT_GT(want.w, 0);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why << "\nstderr:\n" << v.stderr_text();
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2EPipeline, TheNearestButOneGiveTheLiteralPicture) {
  Models &ms = models();
  Model m;
  ASSERT_TRUE(m.load(ms.dir.at("small.cls"), ms.dir.at("small.tab"))) << m.error;
  View vw = initial_view(m);
  ASSERT_EQ(vw.nbcnt, kSmall - 1);
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"small.cls", "small.tab"}, ms.dir.path()));
  expect_picture(v, m, vw, "left alone");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2EPipeline, AGraphOverItsBudgetIsLeftOutAndSaid) {
  Models &ms = models();
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"every.cls", "every.tab"}, ms.dir.path()));
  const Image want = rendered(ms.dir.at("every.cls"), ms.dir.at("every.tab"), geometry(v.view), {});
  ASSERT_GT(want.w, 0);
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why;

  // Every pair of 100 000 records: 4 999 950 000 lines.
  ASSERT_NO_FATAL_FAILURE(set_neighbours(v, "100000", "no", "yes"));
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no alert; stderr:\n" << v.stderr_text();
  for (const char *line : {"The neighborhood graph has 4999950000 lines, more than",
                           "the 20000000 the viewer draws, and is not drawn.",
                           "Set Graph neighbors from 1 to 200 in Neighbors...,", "or turn the graph off there."})
    EXPECT_TRUE(wait_text(alert, kBoldFont, line, v.paint_guard)) << line;
  send_wm_delete(alert);
  ASSERT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
  // The picture is the one without the graph, and the viewer answers at once.
  EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  EXPECT_TRUE(poll_until([&] { return !v.running(); }, 1.0));
  expect_clean_exit(v);
}

// The address space the process maps now (VmSize), in bytes; 0 if unknown.
rlim_t mapped(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmSize:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

TEST(E2EPipeline, ARepaintShortOfAddressSpaceGivesThePicture) {
  Models &ms = models();
  Model m;
  ASSERT_TRUE(m.load(ms.dir.at("sparse.cls"), ms.dir.at("sparse.tab"))) << m.error;
  View vw = initial_view(m);
  Viewer v;
  // One heap, and blocks from 128 kB on mapped on their own (no threshold
  // that follows what was freed): every large request then asks for
  // address space, which the limit below refuses.
  v.env = {"GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.mmap_threshold=131072"};
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"sparse.cls", "sparse.tab"}, ms.dir.path()));
  expect_picture(v, m, vw, "before");
  // The viewer may map 256 kB more than it does now: far less than a
  // picture of the larger window, its tiles or the engine's buffers for it.
  const rlim_t now = mapped(v.pid);
  ASSERT_GT(now, 0u);
  const struct rlimit lim = {now + (256 << 10), now + (256 << 10)};
  ASSERT_EQ(prlimit(v.pid, RLIMIT_AS, &lim, nullptr), 0);
  // The drawing area takes all of the window's growth (the axes, legend
  // and status line keep their sizes).
  const Rect top = geometry(v.top), before = geometry(v.view);
  XResizeWindow(dpy(), v.top, static_cast<unsigned>(top.w + 500), static_cast<unsigned>(top.h + 350));
  XSync(dpy(), False);
  Rect area;
  ASSERT_TRUE(poll_until(
      [&] {
        area = geometry(v.view);
        return area.w >= before.w + 500 && area.h >= before.h + 350;
      },
      v.start_guard));
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, area.w, area.h), {}, v.paint_guard, &why))
      << why << "\nstderr:\n" << v.stderr_text();
  ASSERT_TRUE(v.running()) << v.stderr_text();
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

}  // namespace
