// memshade-render against the running viewer: the viewer is started on a
// bundled example, its settings are changed through its dialogs with real
// keys and clicks, and its window must show, pixel for pixel, the PNG that
// memshade-render writes for the same files with the matching options; and
// the PNG the viewer's own Save Image writes, which must be its window.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/picture/pngread.h"

using namespace e2e;

namespace {

// The decoded PNG as the harness compares window contents.
Image as_window(const IMAGE &img) {
  Image out;
  out.w = img.width;
  out.h = img.height;
  for (const IMGRGB &p : img.pix) out.px.push_back(static_cast<uint32_t>(p.r) << 16 | p.g << 8 | p.b);
  return out;
}

void key_in_dialog(Window dlg, unsigned long keysym, unsigned long modifier = 0) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  key(keysym, modifier);
}

void close_with(Viewer &v, Window dlg, unsigned long keysym, unsigned long modifier = 0) {
  key_in_dialog(dlg, keysym, modifier);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << "the dialog stays up";
}

// A settings sheet: its text fields in Tab order from the first (an empty
// text leaves a field as it is), then option menus, then OK with Return.
void use_sheet(Viewer &v, unsigned long keysym, const char *title, const std::vector<const char *> &fields,
               const std::vector<std::pair<const char *, const char *>> &options) {
  Window dlg = open_dialog(v, keysym, title);
  ASSERT_NE(dlg, 0u) << "no window titled " << title;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) key_in_dialog(dlg, XK_Tab);
    if (*fields[i]) replace_text(dlg, fields[i]);
  }
  for (auto [shown, entry] : options) pick_option(v, dlg, shown, entry);
  close_with(v, dlg, XK_Return);
}

// The Attributes dialog: the vertical list's entry `vname` clicked, then
// the four interval fields typed, then OK.
void use_axes(Viewer &v, const char *vname, const std::vector<const char *> &fields) {
  Window dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  // The vertical list is the one in the right half of the dialog.
  int dx, dy;
  root_origin(dlg, &dx, &dy);
  int middle = dx + geometry(dlg).w / 2;
  int x = 0, y = 0;
  Window list = 0;
  ASSERT_TRUE(poll_until(
      [&] {
        std::vector<Window> right;
        for (Window w : descendants(dlg)) {
          int wx, wy;
          root_origin(w, &wx, &wy);
          if (wx > middle) right.push_back(w);
        }
        return (list = window_showing_text(right, vname, &x, &y)) != 0;
      },
      v.paint_guard))
      << "no entry " << vname << " in the vertical list";
  warp(list, x + 2, y + 4);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) key_in_dialog(dlg, XK_Tab);
    replace_text(dlg, fields[i]);
  }
  close_with(v, dlg, XK_o, XK_Alt_L);
}

struct RenderCase {
  const char *label;
  const char *example;
  std::vector<std::string> viewer_args;  // before the files
  void (*drive)(Viewer &);               // the dialogs, or null
  std::vector<std::string> options;      // memshade-render's
  void (*apply)(const Model &, View *);  // the settings, for the marker mask
};

void PrintTo(const RenderCase &c, std::ostream *os) { *os << c.label; }

class E2ERender : public ::testing::TestWithParam<RenderCase> {};

TEST_P(E2ERender, WindowShowsThePng) {
  const RenderCase &c = GetParam();
  Model m;
  load_model(m, c.example);
  View vw = initial_view(m);
  c.apply(m, &vw);

  Viewer v;
  std::vector<std::string> args = c.viewer_args;
  args.push_back(std::string(c.example) + ".cls");
  args.push_back(std::string(c.example) + ".tab");
  start_viewer(v, args, MS_SOURCE_DIR "/examples");
  if (c.drive) c.drive(v);
  if (HasFatalFailure()) return;
  Rect area = geometry(v.view);

  TempDir dir;
  std::vector<std::string> ropts = {MS_SOURCE_DIR "/examples/" + std::string(c.example) + ".cls",
                                    MS_SOURCE_DIR "/examples/" + std::string(c.example) + ".tab",
                                    "--size", std::to_string(area.w) + "x" + std::to_string(area.h),
                                    "-o", "map.png", "-q"};
  ropts.insert(ropts.end(), c.options.begin(), c.options.end());
  ropts.insert(ropts.begin(), MS_BINARY_DIR "/memshade-render");
  RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult r = run_program(ropts, in_dir);
  ASSERT_EQ(r.status, 0) << r.err;
  IMAGE png;
  ASSERT_TRUE(read_png(dir.at("map.png"), &png));
  Image want = as_window(png);

  // Away from the markers the map, and then the whole picture with the
  // markers and lines drawn by the server.
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, want, marker_mask(m, vw, area.w, area.h), v.paint_guard, &why)) << why;
  EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << "with the markers: " << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, E2ERender,
    ::testing::Values(
        RenderCase{"defaults", "blobs", {}, nullptr, {}, [](const Model &, View *) {}},
        RenderCase{"grey from black, 7 shades",
                   "blobs",
                   {},
                   [](Viewer &v) {
                     use_sheet(v, XK_c, "Colors...", {"", "7"}, {{"color", "grey"}, {"white", "black"}});
                   },
                   {"--grey", "--from-black", "--shades", "7"},
                   [](const Model &, View *) {}},
        RenderCase{"hue offset, 5 shades, another size",
                   "blobs",
                   {"-xrm", "*showAxes: False", "-xrm", "*showLegend: False", "-geometry", "300x250"},
                   [](Viewer &v) { use_sheet(v, XK_c, "Colors...", {"120", "5"}, {}); },
                   {"--hue-offset", "120", "--shades=5"},
                   [](const Model &, View *) {}},
        RenderCase{"other vertical axis, typed and reversed ranges",
                   "mixed",
                   {},
                   [](Viewer &v) { use_axes(v, "z", {"9", "1", "-0.8", "0.6"}); },
                   {"--axes", "x,z", "--hrange", "9,1", "--vrange=-0.8,0.6"},
                   [](const Model &, View *w) {
                     w->vatt = 2, w->hmin = 9, w->hmax = 1, w->vmin = -0.8, w->vmax = 0.6;
                   }},
        RenderCase{"markers, white borders, graph of 3 neighbours",
                   "mixed",
                   {},
                   [](Viewer &v) {
                     use_sheet(v, XK_m, "Markers...", {"9"}, {{"black", "white"}});
                     use_sheet(v, XK_n, "Neighbors...", {"3"}, {{"no", "yes"}});
                   },
                   {"--marker-size", "9", "--white-borders", "--neighbours", "3", "--graph"},
                   [](const Model &, View *w) { w->size = 9; }},
        RenderCase{"one attribute, tall window", "line",
                   {"-xrm", "*showAxes: False", "-xrm", "*showLegend: False", "-geometry", "220x330"}, nullptr, {},
                   [](const Model &, View *) {}},
        RenderCase{"Krzywinski's palette, markers in their clusters' colours",
                   "mixed",
                   {},
                   [](Viewer &v) {
                     use_sheet(v, XK_c, "Colors...", {}, {{"hue circle", "Krzywinski (15)"}});
                     use_sheet(v, XK_m, "Markers...", {"8"}, {{"grey", "cluster"}});
                   },
                   {"--palette", "krzywinski", "--marker-fill", "cluster", "--marker-size", "8"},
                   [](const Model &, View *w) { w->size = 8; }},
        RenderCase{"a graph of 3 neighbours over a map of all objects",
                   "blobs",
                   {},
                   [](Viewer &v) { use_sheet(v, XK_n, "Neighbors...", {"0", "3"}, {{"no", "yes"}}); },
                   {"--neighbours", "0", "--graph=3"},
                   [](const Model &, View *w) { w->nbcnt = 0; }},
        RenderCase{"no markers, the graph of every pair, grey map with cluster hues from a resource",
                   "mixed",
                   {"-xrm", "*palette: okabe-ito"},
                   [](Viewer &v) {
                     use_sheet(v, XK_m, "Markers...", {}, {{"yes", "no"}});
                     use_sheet(v, XK_n, "Neighbors...", {"", "0"}, {{"no", "yes"}});
                     use_sheet(v, XK_c, "Colors...", {}, {{"color", "grey"}});
                   },
                   {"--palette", "okabe-ito", "--no-markers", "--graph=0", "--grey"},
                   [](const Model &, View *) {}}),
    [](const ::testing::TestParamInfo<RenderCase> &i) { return "case" + std::to_string(i.index); });

}  // namespace

// --- Save Image ---

namespace {

// Chooses Save Image (key i) or Save Image with Legend... (from the File
// menu: it has no key); name replaces the proposed file name unless it is
// empty.  Confirms with Return.
void save_image(Viewer &v, const std::string &name, bool legend = false) {
  const char *title = legend ? "Save Image with Legend..." : "Save Image...";
  Window sel = 0;
  if (legend) {
    ASSERT_NE(pick_entry(v, v.top, "File", title), 0u);
    sel = v.wait_dialog(title, v.start_guard);
  } else {
    sel = open_dialog(v, XK_i, title);
  }
  ASSERT_NE(sel, 0u) << "no selector titled " << title;
  if (!name.empty()) replace_text(sel, name);
  Rect r = geometry(sel);
  warp(sel, r.w / 2, r.h / 2);
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(sel); }, v.start_guard)) << title << " stays up";
}

// The viewer started in dir on copies of the example's files (args the
// files it is given), and m, vw the expected model and its first view.
void start_in_copy(Viewer &v, const TempDir &dir, const char *name, const std::vector<std::string> &args, Model &m,
                   View &vw) {
  for (const char *ext : {".cls", ".tab"}) copy_example(dir, (std::string(name) + ext).c_str());
  load_model(m, name);
  vw = initial_view(m);
  start_viewer(v, args, dir.path());
}

// The PNG once it has been written (the viewer writes it after the
// selector has gone).
bool read_saved(Viewer &v, const std::string &path, IMAGE *img) {
  return poll_until([&] { return read_png(path, img); }, v.paint_guard);
}

// The alert of a failed save: the message's first line, then the file
// (the end of its path) and the reason; closed.
void expect_failure_alert(Viewer &v, const char *first, const char *why) {
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no alert for \"" << first << "\"; stderr:\n" << v.stderr_text();
  EXPECT_TRUE(wait_text(alert, kBoldFont, first, v.paint_guard)) << first;
  dismiss_alert(v, why);
}

}  // namespace

// With markers in their clusters' colours and a graph of its own count: the
// file holds the drawing area's pixels, at the default size and after a
// resize (over a private file, which stays private); with the legend, the
// same pixels beside the legend strip.
TEST(E2ESaveImage, PngIsTheDrawingAreaAtTheDefaultSizeAndAfterAResize) {
  TempDir dir;
  Model m;
  View vw;
  Viewer v;
  start_in_copy(v, dir, "mixed", {"mixed.cls", "mixed.tab"}, m, vw);
  use_sheet(v, XK_n, "Neighbors...", {"", "2"}, {{"no", "yes"}});
  use_sheet(v, XK_m, "Markers...", {"9"}, {{"grey", "cluster"}});
  if (HasFatalFailure()) return;
  vw.graph = 1, vw.graphcnt = 2, vw.size = 9, vw.cluster_fill = true;

  save_image(v, "");  // the proposed name: the cluster set's with .png
  IMAGE png;
  ASSERT_TRUE(read_saved(v, dir.at("mixed.png"), &png)) << "no mixed.png";
  ASSERT_EQ(png.width, 400);
  ASSERT_EQ(png.height, 400);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, as_window(png), {}, v.paint_guard, &why)) << why;
  EXPECT_EQ(differences(as_window(png), expected_picture(m, vw, 400, 400), {}, &why), 0) << why;

  Rect top = geometry(v.top);
  XResizeWindow(dpy(), v.top, 330, static_cast<unsigned>(top.h - 150));
  XSync(dpy(), False);
  Rect area;
  ASSERT_TRUE(poll_until(
      [&] {
        area = geometry(v.view);
        return area.h == 250;
      },
      v.start_guard));
  ASSERT_TRUE(wait_for_image(v.view, expected_picture(m, vw, area.w, area.h), {}, v.paint_guard, &why)) << why;
  dir.write("resized.png", "an older picture");
  ASSERT_EQ(chmod(dir.at("resized.png").c_str(), 0600), 0);
  save_image(v, "resized.png");
  ASSERT_TRUE(read_saved(v, dir.at("resized.png"), &png));
  struct stat st {};
  ASSERT_EQ(stat(dir.at("resized.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(png.width, area.w);
  EXPECT_EQ(png.height, area.h);
  EXPECT_TRUE(wait_for_image(v.view, as_window(png), {}, v.paint_guard, &why)) << "after the resize: " << why;

  save_image(v, "legend.png", true);
  IMAGE full;
  ASSERT_TRUE(read_saved(v, dir.at("legend.png"), &full));
  EXPECT_GT(full.width, area.w + 100);
  EXPECT_GE(full.height, area.h);
  long bad = 0;
  for (int y = 0; y < std::min(full.height, area.h); y++)
    for (int x = 0; x < area.w; x++) bad += !(img_get(&full, x, y) == img_get(&png, x, y));
  EXPECT_EQ(bad, 0) << "the map beside the legend";
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// A graph switched on before the data are loaded is built over every
// attribute of the domains, and the window shows it so: the file too.
TEST(E2ESaveImage, GraphAsTheWindowShowsIt) {
  TempDir dir;
  Model m;
  View vw;
  Viewer v;
  start_in_copy(v, dir, "mixed", {"mixed.cls"}, m, vw);
  vw.graph = 1;
  use_sheet(v, XK_n, "Neighbors...", {}, {{"no", "yes"}});
  Window sel = open_dialog(v, XK_d, "Load Data...");
  ASSERT_NE(sel, 0u);
  replace_text(sel, "mixed.tab");
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(sel); }, v.start_guard));
  save_image(v, "graph.png");
  IMAGE png;
  ASSERT_TRUE(read_saved(v, dir.at("graph.png"), &png));
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, as_window(png), {}, v.paint_guard, &why)) << why;
  EXPECT_GT(differences(as_window(png), expected_picture(m, vw, 400, 400), {}), 0)
      << "the graph over the two axes would be another one";
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The loaded files, named as they were loaded or otherwise (another path,
// a hard link): refused with the message, each file as it was.
TEST(E2ESaveImage, RefusesToWriteOverALoadedFile) {
  TempDir dir;
  copy_example(dir, "blobs.cls");
  copy_example(dir, "blobs.tab");
  ASSERT_EQ(link(dir.at("blobs.tab").c_str(), dir.at("objects.tab").c_str()), 0);
  const std::string cls = read_file(dir.at("blobs.cls")), tab = read_file(dir.at("blobs.tab"));
  const std::vector<std::string> before = dir.files();
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, dir.path());
  for (const std::string &name : std::vector<std::string>{"blobs.cls", "./blobs.tab", dir.at("objects.tab")}) {
    SCOPED_TRACE(name);
    save_image(v, name);
    dismiss_alert(v, "would overwrite an input file:");
    EXPECT_EQ(read_file(dir.at("blobs.cls")), cls);
    EXPECT_EQ(read_file(dir.at("blobs.tab")), tab);
    EXPECT_EQ(dir.files(), before);
  }
  save_image(v, "blobs.png");  // any other name is written
  IMAGE img;
  EXPECT_TRUE(read_saved(v, dir.at("blobs.png"), &img));
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// A data load that fails keeps the map, and Save Image then writes it.
TEST(E2ESaveImage, AfterAFailedLoadTheShownMap) {
  TempDir dir;
  Model m;
  View vw;
  Viewer v;
  start_in_copy(v, dir, "blobs", {"blobs.cls", "blobs.tab"}, m, vw);
  expect_picture(v, m, vw, "before");
  Window sel = open_dialog(v, XK_d, "Load Data...");
  ASSERT_NE(sel, 0u);
  replace_text(sel, "missing.tab");
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(sel); }, v.start_guard));
  dismiss_alert(v, "cannot open file:");
  save_image(v, "kept.png");
  IMAGE png;
  ASSERT_TRUE(read_saved(v, dir.at("kept.png"), &png)) << "no kept.png; stderr:\n" << v.stderr_text();
  std::string why;
  EXPECT_EQ(differences(as_window(png), expected_picture(m, vw, 400, 400), {}, &why), 0) << why;
  ASSERT_TRUE(v.running()) << v.stderr_text();
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// A file that cannot be created and one that cannot be written: the
// messages of the table with the file and the reason, and no file (not even
// a partial one) is left.
TEST(E2ESaveImage, FailuresShowTheirMessagesAndLeaveNoFile) {
  TempDir dir;
  copy_example(dir, "blobs.cls");
  copy_example(dir, "blobs.tab");
  const std::vector<std::string> before = dir.files();
  {
    Viewer v;
    start_viewer(v, {"blobs.cls", "blobs.tab"}, dir.path());
    save_image(v, "nodir/map.png");
    expect_failure_alert(v, "cannot open file:", "nodir/map.png: No such file or directory");
    EXPECT_EQ(dir.files(), before);
    v.key_in_view(XK_q);
    expect_clean_exit(v);
  }
  // Writes beyond 1 or 2 KiB (the shell's blocks) fail, the signal they
  // raise ignored, so the picture cannot be written whole.
  Viewer v;
  ASSERT_TRUE(v.start({"blobs.cls", "blobs.tab"}, dir.path(),
                      {"sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$@\"", "sh"}));
  ASSERT_TRUE(v.wait_window());
  save_image(v, "full.png");
  expect_failure_alert(v, "write error on file:", "full.png: File too large");
  EXPECT_EQ(dir.files(), before);
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}
