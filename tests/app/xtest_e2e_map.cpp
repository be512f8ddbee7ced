// The membership map as the running viewer paints it, read back pixel by
// pixel and compared with what the headless renderer computes for the same
// files and settings; partial and full repaints; load errors from the
// command line.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tests/util/comma_locale.h"
#include "util/numconv.h"

using namespace e2e;

namespace {

// Drawn over the view by the test itself: a pixel that still has this colour
// was not repainted by the viewer.  No shade table of these tests has it.
constexpr uint32_t kUnpainted = 0xff00ff;

// Waits until the viewer has handled everything up to now and is idle with
// the map painted.  The map on the screen alone proves little (it may be
// the first paint while another is queued), but once the about box that a
// later key opens is up, every earlier event has been handled; closing it
// again only exposes what it covered, and the map is whole again once that
// has been repainted.
void settle(Viewer &v, const Image &want, const std::vector<bool> &mask) {
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, want, mask, v.paint_guard, &why)) << why;
  v.key_in_view(XK_a);
  Window about = v.wait_dialog("About Memshade...", v.start_guard);
  ASSERT_NE(about, 0u);
  send_wm_delete(about);
  ASSERT_TRUE(poll_until([&] { return !viewable(about); }, v.start_guard));
  ASSERT_TRUE(wait_for_image(v.view, want, mask, v.paint_guard, &why)) << "after the about box: " << why;
}

}  // namespace

class E2EMap : public ::testing::TestWithParam<const char *> {};

// blobs: plain, all objects; mixed: a nominal attribute first, normalised,
// 5 nearest objects; line: one attribute on both axes.
TEST_P(E2EMap, CommandLineLoadPaintsTheRenderersMap) {
  std::string name = GetParam();
  Model m;
  load_model(m, name);
  View vw = initial_view(m);
  Image want = expected_map(m, vw, 400, 400);
  std::vector<bool> mask = marker_mask(m, vw, 400, 400);

  Viewer v;
  start_viewer(v, {name + ".cls", name + ".tab"}, MS_SOURCE_DIR "/examples");
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, want, mask, v.paint_guard, &why)) << why;

  // With the markers: exactly as the same requests draw them on a pixmap
  // (grey circles with black outlines, record 0 drawn last, on top).
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why)) << why;
  Image got = grab(v.view);
  if (name == "line") {
    // The same attribute on both axes: the map changes only from top to bottom.
    for (int y = 0; y < 400; y++)
      for (int x = 1; x < 400; x++)
        if (!mask[y * 400 + x] && !mask[y * 400]) {
          ASSERT_EQ(got.at(x, y), got.at(0, y)) << x << "," << y;
        }
  }
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(Examples, E2EMap, ::testing::Values("blobs", "mixed", "line"));

namespace {

// Every bundled example: the names of examples/*.cls that have a .tab.
std::vector<std::string> bundled_examples() {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(MS_SOURCE_DIR "/examples")) {
    std::filesystem::path p = e.path();
    if (p.extension() == ".cls" && std::filesystem::exists(std::filesystem::path(p).replace_extension(".tab")))
      names.push_back(p.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

class E2EMapLocale : public ::testing::TestWithParam<std::string> {};

// Under a desktop language that writes a decimal comma the files and the
// dialogs still mean what they say: each example loads without a message
// and paints the map that the test computes in the C locale, and a maximum
// typed with a decimal point into the axes dialog is taken whole.
TEST_P(E2EMapLocale, CommaDecimalLocaleReadsAsTheCLocale) {
  std::string why;
  const std::string &locdir = test_locale::comma_locale_dir(&why);
  ASSERT_FALSE(locdir.empty()) << why;
  const std::string name = GetParam();
  Model m;
  load_model(m, name);
  View vw = initial_view(m);
  Image want = expected_picture(m, vw, 400, 400);

  Viewer v;
  v.env = {std::string("LANG=") + test_locale::kCommaLocale, std::string("LC_ALL=") + test_locale::kCommaLocale,
           "LOCPATH=" + locdir};
  start_viewer(v, {name + ".cls", name + ".tab"}, MS_SOURCE_DIR "/examples");
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why))
      << why << "\nstderr:\n" << v.stderr_text() << (v.dialog("Alert") ? "\n(an alert is up)" : "");
  settle(v, want, {});
  EXPECT_EQ(v.dialog("Alert"), 0u);
  EXPECT_EQ(v.stderr_text(), "");

  // The vertical maximum typed halfway up the interval, ending in ".5": cut
  // at the point it would give another picture.
  View typed = vw;
  typed.hmin = as_shown(vw.hmin);  // the other fields are read back as shown
  typed.hmax = as_shown(vw.hmax);
  typed.vmin = as_shown(vw.vmin);
  typed.vmax = std::floor((vw.vmin + vw.vmax) / 2) + 0.5;
  ASSERT_GT(typed.vmax, typed.vmin);
  if (typed.hatt == typed.vatt) {  // one attribute, one interval: the vertical fields are read last
    typed.hmin = typed.vmin;
    typed.hmax = typed.vmax;
  }
  View cut = typed;
  cut.vmax = std::floor(typed.vmax);
  ASSERT_GT(differences(expected_picture(m, typed, 400, 400), expected_picture(m, cut, 400, 400), {}), 100);
  char text[32];
  num_snprintf(text, sizeof text, "%.1f", typed.vmax);
  Window dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  for (int i = 0; i < 3; i++) v.key_in(dlg, XK_Tab);  // from the horizontal minimum to the vertical maximum
  replace_text(dlg, text);
  key(XK_o, XK_Alt_L);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
  expect_picture(v, m, typed, text);
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(Examples, E2EMapLocale, ::testing::ValuesIn(bundled_examples()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

TEST(E2ERepaint, ExposureRepaintsOnlyItsRectangle) {
  Model m;
  load_model(m, "blobs");
  View vw = initial_view(m);
  Image want = expected_picture(m, vw, 400, 400);
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  settle(v, want, {});

  // Overpaint everything, then expose a small rectangle by mapping and
  // unmapping a window over it that draws nothing itself.
  fill(v.view, 0, 0, 400, 400, kUnpainted);
  // Around record 0, so that a marker is cut by the rectangle's edge too.
  std::vector<int> xs, ys;
  marker_positions(m, vw, 400, 400, &xs, &ys);
  const int rw = 37, rh = 23;
  const int rx = std::clamp(xs[0] - 34, 0, 400 - rw), ry = std::clamp(ys[0] - 9, 0, 400 - rh);
  ASSERT_TRUE(cover_briefly(v.view, rx, ry, rw, rh, v.start_guard));

  // Inside the rectangle the picture, markers included; outside untouched.
  Image partial = want;
  for (int y = 0; y < 400; y++)
    for (int x = 0; x < 400; x++)
      if (!(x >= rx && x < rx + rw && y >= ry && y < ry + rh)) partial.at(x, y) = kUnpainted;
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, partial, {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ERepaint, ResizeRepaintsTheWholeAreaForTheNewSize) {
  Model m;
  load_model(m, "blobs");
  View vw = initial_view(m);
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  settle(v, expected_picture(m, vw, 400, 400), {});

  fill(v.view, 0, 0, 400, 400, kUnpainted);
  Rect top = geometry(v.top);
  XResizeWindow(dpy(), v.top, static_cast<unsigned>(top.w + 118), static_cast<unsigned>(top.h - 100));
  XSync(dpy(), False);
  // The area takes all of the change of the window: 118 wider, 100 lower.
  Rect view;
  ASSERT_TRUE(poll_until(
      [&] {
        view = geometry(v.view);
        return view.w == 518 && view.h == 300;
      },
      v.start_guard))
      << "the drawing area is " << view.w << "x" << view.h << " inside a border of " << view.border;

  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, view.w, view.h), {}, v.paint_guard, &why)) << why;

  // One repaint covers the resize: once the viewer has handled a key typed
  // after it (the about box is up), nothing outside the box is painted again.
  fill(v.view, 0, 0, view.w, view.h, kUnpainted);
  v.key_in_view(XK_a);
  Window about = v.wait_dialog("About Memshade...", v.start_guard);
  ASSERT_NE(about, 0u);
  int ax, ay, vx, vy;
  root_origin(about, &ax, &ay);
  root_origin(v.view, &vx, &vy);
  Rect ab = geometry(about);
  Image got = grab(v.view);
  long repainted = 0;
  for (int y = 0; y < got.h; y++)
    for (int x = 0; x < got.w; x++) {
      bool under_box = x + vx >= ax - ab.border && x + vx < ax + ab.w + ab.border && y + vy >= ay - ab.border &&
                       y + vy < ay + ab.h + ab.border;
      if (!under_box && got.at(x, y) != kUnpainted) repainted++;
    }
  EXPECT_EQ(repainted, 0) << "pixels painted again after the full repaint";
  send_wm_delete(v.top);
  expect_clean_exit(v);
}

// --- Load errors from the command line ---

struct LoadErrorCase {
  const char *label;
  std::vector<std::string> args;
  std::vector<const char *> alert_lines;  // each shown in the alert
  const char *on_stderr;                  // expected in the diagnostics, or null
  const char *prompt_after;               // what the view asks for afterwards
};
void PrintTo(const LoadErrorCase &c, std::ostream *os) { *os << c.label; }

class E2ELoadError : public ::testing::TestWithParam<LoadErrorCase> {};

TEST_P(E2ELoadError, ShowsTheAlertAndKeepsThePreviousState) {
  const LoadErrorCase &c = GetParam();
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  copy_example(dir, "blobs.cls");
  // The cluster-set section lacks the ';' after params (line 5).
  dir.write("syntax.cls",
            "// A broken description.\n"
            "dom(x) = IR;\n"
            "dom(y) = IR;\n"
            "ptlset = {\n"
            "  params = 2, 0, 1, 0\n"
            "  msdegs = {\n"
            "    { 0.9, 0.1 },\n"
            "    { 0.2, 0.8 } };\n"
            "};\n");
  dir.write("short.tab", "x\ty\n1\t2\n3\t4\n");
  // The second data record has a text in its real column y.
  dir.write("badval.tab", "x\ty\n1.5\t2.5\n1.5\tabc\n");
  // Only value lists: nothing to put on an axis.
  dir.write("nominal.cls",
            "dom(c) = { a, b };\n"
            "dom(d) = { u, v };\n"
            "ptlset = {\n"
            "  params = 2, 0, 1, 0;\n"
            "  msdegs = { { 0.9, 0.1 }, { 0.2, 0.8 } };\n"
            "};\n");
  // A second cluster set behind the first (it starts on line 7).
  const std::string one = "ptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = { { 0.9, 0.1 }, { 0.2, 0.8 } };\n};\n";
  dir.write("twice.cls", "dom(x) = IR;\ndom(y) = IR;\n" + one + one);
  // The domains' y has no column.
  dir.write("onlyx.tab", "x\n1.5\n2.5\n");

  Viewer v;
  start_viewer(v, c.args, dir.path());
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no alert; stderr:\n" << v.stderr_text();
  for (const char *line : c.alert_lines) EXPECT_TRUE(wait_text(alert, kBoldFont, line, v.paint_guard)) << line;
  if (c.on_stderr) {
    EXPECT_NE(v.stderr_text().find(c.on_stderr), std::string::npos) << "stderr:\n" << v.stderr_text();
  }

  send_wm_delete(alert);
  ASSERT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
  Image want = prompt_image(400, 400, c.prompt_after);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << c.prompt_after << ": " << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, E2ELoadError,
    ::testing::Values(
        LoadErrorCase{"MissingDataFile", {"blobs.cls", "missing.tab"}, {"cannot open file:", "missing.tab"},
                      nullptr, "Load a data table."},
        LoadErrorCase{"SyntaxError",
                      {"syntax.cls"},
                      {"parse error on file:", "syntax.cls", "(see terminal output for more information)"},
                      "syntax.cls:6: ';' expected instead of 'msdegs'",
                      "Load a cluster set."},
        LoadErrorCase{"RecordCountMismatch", {"blobs.cls", "short.tab"},
                      {"file short.tab:", "mismatch in number of records"}, nullptr, "Load a data table."},
        LoadErrorCase{"BadDataLine", {"blobs.cls", "badval.tab"},
                      {"error loading data:", "badval.tab:3(2): invalid attribute value 'abc'"}, nullptr,
                      "Load a data table."},
        LoadErrorCase{"OnlyNominalAttributes", {"nominal.cls"}, {"no numeric attributes"}, nullptr,
                      "Load a cluster set."},
        LoadErrorCase{"TextAfterTheClusterSet",
                      {"twice.cls"},
                      {"parse error on file:", "twice.cls", "(see terminal output for more information)"},
                      "twice.cls:7: garbage at end of file",
                      "Load a cluster set."},
        LoadErrorCase{"MissingColumn", {"blobs.cls", "onlyx.tab"},
                      {"error loading data:", "onlyx.tab:1(1): missing attribute 'y'"}, nullptr,
                      "Load a data table."}),
    [](const ::testing::TestParamInfo<LoadErrorCase> &info) { return std::string(info.param.label); });

// A user's own table clustered by memshade-cluster: the viewer started on
// what the tool wrote loads it without a word and paints the picture that
// the headless loader and renderer compute from the same two files.
class E2EClusterTool : public ViewerTest<> {};

TEST_F(E2EClusterTool, ViewerShowsTheToolsOutput) {
  TempDir dir;
  std::string csv = "\"label\",\"width\",\"height\",\"depth\"\n";
  uint32_t s = 12345u;  // a small linear congruential sequence: the same numbers everywhere
  auto next = [&s] { return (s = s * 1103515245u + 12345u) >> 16 & 0x7fff; };
  const double centre[3][3] = {{1, 2, 0}, {6, 7, 3}, {8, 1, -2}};
  for (int i = 0; i < 30; i++)
    for (int g = 0; g < 3; g++) {
      char line[128];
      num_snprintf(line, sizeof line, "g%d,%.2f,%.2f,%.2f\n", g, centre[g][0] + next() / 16384.0 - 1,
                   centre[g][1] + next() / 16384.0 - 1, centre[g][2] + next() / 16384.0 - 1);
      csv += line;
    }
  dir.write("data.csv", csv);
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult r = run_program({MS_BINARY_DIR "/memshade-cluster", "data.csv", "--csv", "-c", "3", "--normalize",
                             "--neighbours", "7", "-o", "model.cls", "-q"},
                            in_dir);
  ASSERT_EQ(r.status, 0) << r.err;

  ASSERT_NO_FATAL_FAILURE(start_files(dir.path(), "model.cls", "model.tab", "the tool's output"));
  ASSERT_EQ(m.ptlset->objects, 90);
  ASSERT_EQ(m.ptlset->neighbours, 7);
  EXPECT_EQ(v.dialog("Alert"), 0u);
  EXPECT_EQ(v.stderr_text(), "");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}
