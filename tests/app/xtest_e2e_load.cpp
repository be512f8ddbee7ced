// Loading through the file selector and changing the view through the
// settings dialogs, with real keys, checked on the repainted pixels.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <tuple>

using namespace e2e;

namespace {

// Opens the selector with the key, types the name into its selection field
// and confirms with Return.
void choose_file(Viewer &v, unsigned long keysym, const char *title, const std::string &name) {
  Window sel = open_dialog(v, keysym, title);
  ASSERT_NE(sel, 0u) << "no window titled \"" << title << "\"";
  Rect r = geometry(sel);
  warp(sel, r.w / 2, r.h / 2);
  type_text(name);
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(sel); }, v.start_guard)) << title << " stays up";
}

// The names record and the first n data records of a table.
std::string first_records(const std::string &tab, int n) {
  size_t pos = 0;
  for (int lines = 0; lines <= n; lines++) pos = tab.find('\n', pos) + 1;
  return tab.substr(0, pos);
}

}  // namespace

TEST(E2ELoad, SelectorLoadsAClusterSetThenItsDataThenAnotherClusterSet) {
  TempDir dir;
  for (const char *f : {"blobs.cls", "blobs.tab", "line.cls", "line.tab"}) copy_example(dir, f);
  Model blobs, line;
  load_model(blobs, "blobs");
  load_model(line, "line");
  Viewer v;
  start_viewer(v, {}, dir.path());

  choose_file(v, XK_l, "Load Cluster Set...", "blobs.cls");
  expect_prompt(v, "Load a data table.");
  choose_file(v, XK_d, "Load Data...", "blobs.tab");
  expect_picture(v, blobs, initial_view(blobs), "blobs");

  // A second cluster set releases the data tables (one table here, shared
  // by the objects and the markers) and asks for data again.
  choose_file(v, XK_l, "Load Cluster Set...", "line.cls");
  expect_prompt(v, "Load a data table.");
  choose_file(v, XK_d, "Load Data...", "line.tab");
  expect_picture(v, line, initial_view(line), "line");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ELoad, DataBeforeAClusterSetAlertsAndOpensNoSelector) {
  Viewer v;
  start_viewer(v, {}, MS_SOURCE_DIR "/examples");
  v.key_in_view(XK_d);
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u);
  EXPECT_TRUE(wait_text(alert, kBoldFont, "a cluster set must be loaded first", v.paint_guard));
  // The command stops before the selector; the alert came from the same key.
  EXPECT_EQ(v.dialog("Load Data..."), 0u);
  send_wm_delete(alert);
  ASSERT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
  EXPECT_EQ(v.dialog("Load Data..."), 0u);
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The colours sheet before any cluster set: applying it keeps the prompt,
// and the next cluster set is shaded as it says (one hue per cluster, since
// colour shading was kept).
TEST(E2ELoad, ColorsSheetBeforeAClusterSetShadesTheNextOne) {
  Model m;
  load_model(m, "blobs");
  View vw = initial_view(m);
  vw.angle = 120;
  vw.shdcnt = 4;
  Viewer v;
  start_viewer(v, {}, MS_SOURCE_DIR "/examples");
  expect_prompt(v, "Load a cluster set.");

  Window dlg = open_dialog(v, XK_c, "Colors...");
  ASSERT_NE(dlg, 0u);
  replace_text(dlg, "120");  // the colour offset has the focus
  key(XK_Tab);
  replace_text(dlg, "4");
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
  expect_prompt(v, "Load a cluster set.");

  choose_file(v, XK_l, "Load Cluster Set...", "blobs.cls");
  choose_file(v, XK_d, "Load Data...", "blobs.tab");
  expect_picture(v, m, vw, "offset 120, 4 shades");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// --- Settings dialogs on the blobs map ---

struct Edit {
  int tabs;  // Tab presses before this field (from the previous one)
  const char *text;
};

// Types the edits into the fields of dlg, with the pointer over it.
void type_edits(Window dlg, const std::vector<Edit> &edits) {
  for (const Edit &e : edits) {
    Rect r = geometry(dlg);
    warp(dlg, r.w / 2, r.h / 2);
    for (int i = 0; i < e.tabs; i++) key(XK_Tab);
    replace_text(dlg, e.text);
  }
}

struct SettingCase {
  const char *label;
  unsigned long keysym;
  const char *title;
  std::vector<Edit> edits;
  bool close_with_alt_o;  // else Return
  void (*apply)(View &);
};
void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.label; }

class E2ESettings : public ViewerTest<::testing::TestWithParam<SettingCase>> {};

TEST_P(E2ESettings, DialogChangeRepaintsTheMap) {
  const SettingCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  View after = vw;
  c.apply(after);
  // A change that leaves the picture as it was would prove nothing here.
  ASSERT_GT(differences(expected_picture(m, after, 400, 400), expected_picture(m, vw, 400, 400), {}), 100);

  Window dlg = open_dialog(v, c.keysym, c.title);
  ASSERT_NE(dlg, 0u) << "no window titled \"" << c.title << "\"";
  type_edits(dlg, c.edits);
  if (c.close_with_alt_o)
    key(XK_o, XK_Alt_L);
  else
    key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << c.title << " stays up";

  expect_picture(v, m, after, "after");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(
    Blobs, E2ESettings,
    ::testing::Values(
        SettingCase{"ColorOffsetAndShades", XK_c, "Colors...", {{0, "120"}, {1, "4"}}, false,
                    [](View &v) {
                      v.angle = 120;
                      v.shdcnt = 4;
                    }},
        SettingCase{"MarkerSize", XK_m, "Markers...", {{0, "11"}}, false, [](View &v) { v.size = 11; }},
        // Unlike the colours sheet's texts, the whole text counts, however long.
        SettingCase{"MarkerSizeLongText", XK_m, "Markers...", {{0, "000000000000000000000000000000011"}}, false,
                    [](View &v) { v.size = 11; }},
        SettingCase{"Neighbours", XK_n, "Neighbors...", {{0, "3"}}, false, [](View &v) { v.nbcnt = 3; }},
        // OK takes all four fields, each as shown ("%g"), so the edges it
        // did not change are rounded to six digits as well.
        SettingCase{"HorizontalMinimum", XK_t, "Attributes...", {{0, "4"}}, true,
                    [](View &v) {
                      v.hmin = 4;
                      v.hmax = as_shown(v.hmax);
                      v.vmin = as_shown(v.vmin);
                      v.vmax = as_shown(v.vmax);
                    }},
        SettingCase{"HorizontalMinimumLongText", XK_t, "Attributes...", {{0, "000000000000000000000000000000004"}},
                    true,
                    [](View &v) {
                      v.hmin = 4;
                      v.hmax = as_shown(v.hmax);
                      v.vmin = as_shown(v.vmin);
                      v.vmax = as_shown(v.vmax);
                    }}),
    [](const ::testing::TestParamInfo<SettingCase> &info) { return std::string(info.param.label); });

TEST(E2ELoad, DataFormatFieldSeparatorReadsASemicolonTable) {
  TempDir dir;
  copy_example(dir, "blobs.cls");
  std::string semi = read_file(example("blobs.tab"));
  for (char &ch : semi)
    if (ch == '\t') ch = ';';
  dir.write("semi.tab", semi);
  Model m;
  load_model(m, "blobs");
  Viewer v;
  start_viewer(v, {"blobs.cls", "semi.tab"}, dir.path());
  // With the default separators the semicolons are data: one column "x;y".
  dismiss_alert(v, "error loading data:");
  expect_prompt(v, "Load a data table.");
  // The failed read added "x;y" to the attributes; the next file, which
  // has no such column, is still read.

  Window fmt = open_dialog(v, XK_s, "Data Format...");
  ASSERT_NE(fmt, 0u);
  Rect r = geometry(fmt);
  warp(fmt, r.w / 2, r.h / 2);
  key(XK_Tab);  // from the record separators to the field separators
  replace_text(fmt, ";");
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(fmt); }, v.start_guard));

  choose_file(v, XK_d, "Load Data...", "semi.tab");
  expect_picture(v, m, initial_view(m), "semicolon table");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// --- Data format settings, taken by the next load ---

struct FormatCase {
  const char *label;
  bool numbered;            // the domains are named 1 and 2, the file is the object table
  bool names_no;            // the names option set to "no"
  std::vector<Edit> edits;  // from the record separators on
  bool cancel;              // closed with Alt+C, else Return
  const char *file;         // loaded next
  const char *same_as;      // these records read with the default format, or null
  const char *alert;        // else the error line shown
};
void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.label; }

class E2EFormat : public ::testing::TestWithParam<FormatCase> {};

// Files made from the first 40 records of blobs: plain, separated by
// semicolons, with a null value, and with a comment line, carriage returns
// and a null value, which only the default format reads as meant.
TEST_P(E2EFormat, NextLoadReadsWithTheSettings) {
  const FormatCase &c = GetParam();
  TempDir dir;
  for (const char *f : {"blobs.cls", "blobs.tab"}) copy_example(dir, f);
  const std::string blobs = read_file(example("blobs.tab"));
  std::string part = first_records(blobs, 40);
  dir.write("part.tab", part);
  std::string semi = part;
  for (char &ch : semi)
    if (ch == '\t') ch = ';';
  dir.write("part_semi.tab", semi);
  size_t third = 0;  // the y value of the third record
  for (int lines = 0; lines < 3; lines++) third = part.find('\n', third) + 1;
  third = part.find('\t', third) + 1;
  std::string null = part;
  null.replace(third, part.find('\n', third) - third, "?");
  dir.write("part_null.tab", null);
  std::string crlf;
  for (char ch : null) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  size_t body = crlf.find('\n') + 1;
  dir.write("part_crlf.tab",
            "# made by the test\r\n" + crlf.substr(0, body) + "# after the names\r\n" + crlf.substr(body));
  std::string cls = read_file(example("blobs.cls"));
  cls.replace(cls.find("dom(x)"), 6, "dom(1)");
  cls.replace(cls.find("dom(y)"), 6, "dom(2)");
  dir.write("numbered.cls", cls);
  dir.write("numbered.tab", blobs.substr(blobs.find('\n') + 1));

  Model m;
  load_model(m, "blobs");
  if (c.same_as && !c.numbered) {
    ASSERT_TRUE(m.show(dir.at(c.same_as))) << m.error;
  }
  Viewer v;
  std::vector<std::string> args = {"blobs.cls", "blobs.tab"};
  if (c.numbered) args = {"numbered.cls"};
  start_viewer(v, args, dir.path());
  Window fmt = open_dialog(v, XK_s, "Data Format...");
  ASSERT_NE(fmt, 0u);
  if (c.names_no) pick_option(v, fmt, "yes", "no");
  type_edits(fmt, c.edits);
  if (c.cancel)
    key(XK_c, XK_Alt_L);
  else
    key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(fmt); }, v.start_guard));

  choose_file(v, XK_d, "Load Data...", c.file);
  if (c.same_as) {
    expect_picture(v, m, initial_view(m), c.file);
    EXPECT_EQ(v.dialog("Alert"), 0u);
  } else {
    Window alert = v.wait_dialog("Alert", v.start_guard);
    ASSERT_NE(alert, 0u) << "no alert; stderr:\n" << v.stderr_text();
    EXPECT_TRUE(wait_text(alert, kBoldFont, c.alert, v.paint_guard)) << c.alert;
    dismiss_alert(v, "error loading data:");
  }
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// 79 commas and a semicolon, then x, which as a separator would split the
// names record.
const std::string kCutAt80 = std::string(79, ',') + ";" + std::string(20, 'x');

INSTANTIATE_TEST_SUITE_P(
    Settings, E2EFormat,
    ::testing::Values(
        // The first record is data, the columns are named by their numbers.
        FormatCase{"NamesNo", true, true, {}, false, "numbered.tab", "blobs.tab", nullptr},
        FormatCase{"TextsCutAt80", false, false, {{1, kCutAt80.c_str()}}, false, "part_semi.tab", "part.tab",
                   nullptr},
        // No character stands for a null value: "?" is then no number.
        FormatCase{"EmptyNullClass", false, false, {{3, ""}}, false, "part_null.tab", nullptr,
                   "part_null.tab:4(2): invalid attribute value '?'"},
        // Each edit alone fails that file (the names read as data, one
        // record, no field separator, a carriage return in a number, "?" no
        // null, a comment read as data).
        FormatCase{"CancelKeepsEveryClass", false, true, {{0, "q"}, {1, ";"}, {1, ""}, {1, ""}, {1, ""}}, true,
                   "part_crlf.tab", "part_crlf.tab", nullptr}),
    [](const ::testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.label); });

// The long way through the program, also run under memcheck: further data
// tables (fewer and more records than objects), another cluster set with
// its data, every settings dialog, quit.
// (Memcheck found here that every apply of the axes dialog leaked the
// XawListReturnStruct that XawListShowCurrent hands out per list.)
TEST(E2ELoad, FullCycle) {
  TempDir dir;
  for (const char *f : {"blobs.cls", "blobs.tab", "line.cls", "line.tab"}) copy_example(dir, f);
  // A later table may have any number of records: the first 40 of blobs.
  std::string blobs_tab = read_file(example("blobs.tab"));
  std::string part_path = dir.write("part.tab", first_records(blobs_tab, 40));
  // And more records than there are objects: all 150, then the first 60
  // again, one unit to the right.
  std::string big = blobs_tab;
  size_t pos = blobs_tab.find('\n') + 1;
  for (int i = 0; i < 60; i++) {
    size_t end = blobs_tab.find('\n', pos);
    std::string rec = blobs_tab.substr(pos, end - pos);
    size_t tab = rec.find('\t');
    char x[32];
    std::snprintf(x, sizeof x, "%.3f", std::strtod(rec.substr(0, tab).c_str(), nullptr) + 1.0);
    big += x + rec.substr(tab) + "\n";
    pos = end + 1;
  }
  std::string big_path = dir.write("big.tab", big);

  Model blobs, blobs_part, blobs_big, line;
  load_model(blobs, "blobs");
  load_model(blobs_part, "blobs");
  ASSERT_TRUE(blobs_part.show(part_path)) << blobs_part.error;
  load_model(blobs_big, "blobs");
  ASSERT_TRUE(blobs_big.show(big_path)) << blobs_big.error;
  ASSERT_EQ(blobs_big.table->cnt, 210);
  load_model(line, "line");
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, dir.path());
  expect_picture(v, blobs, initial_view(blobs), "blobs");

  choose_file(v, XK_d, "Load Data...", "part.tab");
  expect_picture(v, blobs_part, initial_view(blobs_part), "blobs with 40 markers");
  choose_file(v, XK_d, "Load Data...", "big.tab");
  expect_picture(v, blobs_big, initial_view(blobs_big), "blobs with 210 markers");

  choose_file(v, XK_l, "Load Cluster Set...", "line.cls");
  expect_prompt(v, "Load a data table.");
  choose_file(v, XK_d, "Load Data...", "line.tab");
  View vw = initial_view(line);
  expect_picture(v, line, vw, "line");

  auto change = [&](unsigned long keysym, const char *title, const std::vector<Edit> &edits) {
    Window dlg = open_dialog(v, keysym, title);
    ASSERT_NE(dlg, 0u) << title;
    Rect r = geometry(dlg);
    warp(dlg, r.w / 2, r.h / 2);
    for (const Edit &e : edits) {
      for (int i = 0; i < e.tabs; i++) key(XK_Tab);
      replace_text(dlg, e.text);
    }
    key(XK_Return);
    ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << title;
  };
  change(XK_c, "Colors...", {{0, "200"}, {1, "8"}});
  vw.angle = 200;
  vw.shdcnt = 8;
  expect_picture(v, line, vw, "colors");
  change(XK_n, "Neighbors...", {{0, "4"}});
  vw.nbcnt = 4;
  expect_picture(v, line, vw, "neighbours");
  change(XK_m, "Markers...", {{0, "9"}});
  vw.size = 9;
  expect_picture(v, line, vw, "markers");
  // Return in an axes field applies with the dialog left up; Alt+o closes.
  // One attribute on both axes: the map follows its stored interval, which
  // the vertical fields set last, each as shown ("%g").
  Window axes = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(axes, 0u);
  Rect ar = geometry(axes);
  warp(axes, ar.w / 2, ar.h / 2);
  key(XK_Tab);
  key(XK_Tab);  // from the horizontal minimum over its maximum to the vertical minimum
  replace_text(axes, "1");
  key(XK_Return);
  key(XK_o, XK_Alt_L);
  ASSERT_TRUE(poll_until([&] { return !viewable(axes); }, v.start_guard));
  vw.hmin = vw.vmin = 1;
  vw.hmax = vw.vmax = as_shown(vw.vmax);
  expect_picture(v, line, vw, "axes");

  // A further data table after a change of the data format.
  change(XK_s, "Data Format...", {{1, " ,\\t;"}});
  choose_file(v, XK_d, "Load Data...", "line.tab");
  expect_picture(v, line, vw, "line again");

  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// Grey shading and back: one grey ramp for all clusters, then one hue each.
TEST(E2ELoad, ShadingModeChosenInTheOptionMenu) {
  Model m;
  load_model(m, "blobs");
  View colour = initial_view(m), grey = colour;
  grey.colcnt = 0;
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  expect_picture(v, m, colour, "colour");

  for (auto [from, to, view] : {std::tuple{"color", "grey", &grey}, std::tuple{"grey", "color", &colour}}) {
    Window dlg = open_dialog(v, XK_c, "Colors...");
    ASSERT_NE(dlg, 0u);
    pick_option(v, dlg, from, to);
    Rect r = geometry(dlg);
    warp(dlg, r.w / 2, r.h / 2);
    key(XK_Return);
    ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
    expect_picture(v, m, *view, to);
  }
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The neighbourhood graph and the marker settings, checked on the whole
// picture: map, lines and circles.
TEST(E2ELoad, GraphAndMarkerSettingsDrawTheWholePicture) {
  TempDir dir;
  for (const char *f : {"blobs.cls", "blobs.tab", "line.cls", "line.tab"}) copy_example(dir, f);
  // A later table: the first 40 records of blobs.
  std::string part_path = dir.write("part.tab", first_records(read_file(example("blobs.tab")), 40));
  Model m, part, line;
  load_model(m, "blobs");
  load_model(part, "blobs");
  ASSERT_TRUE(part.show(part_path)) << part.error;
  load_model(line, "line");
  View vw = initial_view(m);
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, dir.path());
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why)) << why;

  auto apply = [&](unsigned long keysym, const char *title, const char *text, const char *shown,
                   const char *entry) {
    Window dlg = open_dialog(v, keysym, title);
    ASSERT_NE(dlg, 0u) << title;
    replace_text(dlg, text);  // the first text field has the focus
    pick_option(v, dlg, shown, entry);
    Rect r = geometry(dlg);
    warp(dlg, r.w / 2, r.h / 2);
    key(XK_Return);
    ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << title;
  };

  // Each record joined to its 3 nearest; the map now from 3 objects a pixel.
  apply(XK_n, "Neighbors...", "3", "no", "yes");
  vw.nbcnt = 3;
  vw.graph = 1;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << "graph of 3 neighbours: " << why;

  // Larger markers, white outlines and white lines.
  apply(XK_m, "Markers...", "8", "black", "white");
  vw.size = 8;
  vw.border = 1;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << "white markers: " << why;

  // A data table loaded with the graph on gets a graph of its own records.
  choose_file(v, XK_d, "Load Data...", "part.tab");
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(part, vw, 400, 400), {}, v.paint_guard, &why))
      << "graph of the later table: " << why;

  // No neighbour count: every pair joined, every object counts again.
  apply(XK_n, "Neighbors...", "0", "yes", "yes");
  vw.nbcnt = 0;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(part, vw, 400, 400), {}, v.paint_guard, &why))
      << "all pairs: " << why;

  // The white outlines drawn last must not turn the prompt white on white.
  choose_file(v, XK_l, "Load Cluster Set...", "line.cls");
  expect_prompt(v, "Load a data table.");
  // Neighbours asked for before any data: the objects' graph comes with them.
  apply(XK_n, "Neighbors...", "2", "yes", "yes");
  expect_prompt(v, "Load a data table.");
  choose_file(v, XK_d, "Load Data...", "line.tab");
  View lv = initial_view(line);
  lv.nbcnt = 2;
  lv.graph = 1;
  lv.size = 8;
  lv.border = 1;
  expect_picture(v, line, lv, "graph of the new objects");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// Cancel keeps the settings and paints nothing itself: only what the sheet
// covered is repainted, by its exposure.
TEST(E2ELoad, CancelKeepsTheSettingsAndRepaintsOnlyWhatTheSheetCovered) {
  constexpr uint32_t kUnpainted = 0xff00ff;
  Model m;
  load_model(m, "blobs");
  Image want = expected_picture(m, initial_view(m), 400, 400);
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why;

  struct Sheet {
    unsigned long keysym;
    const char *title;
    unsigned long cancel, modifier;  // the key that cancels
  };
  for (Sheet s : {Sheet{XK_c, "Colors...", XK_c, XK_Alt_L}, Sheet{XK_m, "Markers...", XK_c, XK_Alt_L},
                  Sheet{XK_n, "Neighbors...", XK_c, XK_Alt_L}, Sheet{XK_t, "Attributes...", XK_Escape, 0}}) {
    // Settled: the picture is whole, so every earlier exposure is handled.
    ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << s.title << ": " << why;
    fill(v.view, 0, 0, 400, 400, kUnpainted);
    Window dlg = open_dialog(v, s.keysym, s.title);
    ASSERT_NE(dlg, 0u) << s.title;
    int dx, dy, vx, vy;
    root_origin(dlg, &dx, &dy);
    root_origin(v.view, &vx, &vy);
    Rect d = geometry(dlg);
    replace_text(dlg, "5");
    key(s.cancel, s.modifier);
    ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << s.title << " stays up";

    Image covered = want;  // the picture where the sheet was, untouched elsewhere
    for (int y = 0; y < 400; y++)
      for (int x = 0; x < 400; x++) {
        int rx = x + vx, ry = y + vy;
        bool under = rx >= dx - d.border && rx < dx + d.w + d.border && ry >= dy - d.border &&
                     ry < dy + d.h + d.border;
        if (!under) covered.at(x, y) = kUnpainted;
      }
    EXPECT_TRUE(wait_for_image(v.view, covered, {}, v.paint_guard, &why)) << s.title << ": " << why;
    v.key_in_view(XK_r);  // the settings as they were
  }
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}
