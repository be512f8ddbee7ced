// The file selector, the axes dialog and the settings sheets as a user
// drives them: real keys and clicks on the running viewer, checked on the
// repainted map and on what the dialogs show.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace e2e;

namespace {

void key_in_dialog(Window dlg, unsigned long keysym, unsigned long modifier = 0) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  key(keysym, modifier);
}

bool gone(Viewer &v, Window dlg) {
  return poll_until([&] { return !viewable(dlg); }, v.start_guard);
}

// Where the list entry `text` shows in dlg: the window drawing it and the
// text's corner in it.  Of several lists showing it, the rightmost one when
// `rightmost`, else the leftmost.  0 if none shows it.
Window list_entry(Window dlg, const char *text, bool rightmost, int *x, int *y) {
  TextMask m = text_mask(kBoldFont, text);
  Window best = 0;
  int best_x = 0;
  std::vector<Window> all = descendants(dlg);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    int tx, ty;
    if (!viewable(*it) || !find_text(grab(*it), m, &tx, &ty)) continue;
    int rx, ry;
    root_origin(*it, &rx, &ry);
    rx += tx;
    // An outer window shows what its inner one shows at the same place.
    if (best && rx == best_x) continue;
    if (!best || (rightmost ? rx > best_x : rx < best_x)) {
      best = *it;
      best_x = rx;
      *x = tx;
      *y = ty;
    }
  }
  return best;
}

// Clicks (count times, at once) on the list entry `text` of dlg.
void click_entry(Viewer &v, Window dlg, const char *text, bool rightmost, int count = 1) {
  Window w = 0;
  int x = 0, y = 0;
  ASSERT_TRUE(poll_until([&] { return (w = list_entry(dlg, text, rightmost, &x, &y)) != 0; }, v.paint_guard))
      << "no list entry " << text;
  warp(w, x + 2, y + 4);
  for (int i = 0; i < count; i++) {
    XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  }
  XSync(dpy(), False);
}

// Text fields draw their insertion mark over the first character: whether
// dlg shows the rest of the field's text.
bool wait_field(Viewer &v, Window dlg, const char *text) {
  return wait_text(dlg, kBoldFont, text + 1, v.paint_guard);
}

// Two clicks on a list are two single clicks, not one double click, only
// when the second comes after the toolkit's multi-click time (200 ms by
// default).
void separate_clicks() { usleep(400000); }

// The pixels of the drawing area that dlg covers (with its border).
std::vector<bool> under(Viewer &v, Window dlg) {
  int dx, dy, vx, vy;
  root_origin(dlg, &dx, &dy);
  root_origin(v.view, &vx, &vy);
  Rect d = geometry(dlg), a = geometry(v.view);
  std::vector<bool> mask(static_cast<size_t>(a.w) * a.h, false);
  for (int y = 0; y < a.h; y++)
    for (int x = 0; x < a.w; x++) {
      int rx = x + vx, ry = y + vy;
      mask[static_cast<size_t>(y) * a.w + x] =
          rx >= dx - d.border && rx < dx + d.w + d.border && ry >= dy - d.border && ry < dy + d.h + d.border;
    }
  return mask;
}

// Whether dlg shows the text now (in the bold font of every dialog).
bool shows_now(Window dlg, const char *text) { return shows_text(grab(dlg), text_mask(kBoldFont, text)); }

}  // namespace

// --- File selector ---

TEST(E2ESelector, CancelKeepsEverythingLoadedAndTheMenuUsable) {
  Model m;
  load_model(m, "blobs");
  View vw = initial_view(m);
  Viewer v;
  start_viewer(v, {"blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  expect_picture(v, m, vw, "before");
  struct Load {
    unsigned long keysym;
    const char *title;
  };
  for (Load l : {Load{XK_l, "Load Cluster Set..."}, Load{XK_d, "Load Data..."}}) {
    Window sel = open_dialog(v, l.keysym, l.title);
    ASSERT_NE(sel, 0u) << l.title;
    key_in_dialog(sel, XK_c, XK_Alt_L);
    ASSERT_TRUE(gone(v, sel)) << l.title << " stays up";
    expect_picture(v, m, vw, l.title);
    // The menu bar takes commands again.
    Window about = open_dialog(v, XK_a, "About Memshade...");
    ASSERT_NE(about, 0u) << "no about box after cancelling " << l.title;
    send_wm_delete(about);
    ASSERT_TRUE(gone(v, about));
    expect_picture(v, m, vw, "after the about box");
  }
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ESelector, DoubleClickOnAFileLoadsIt) {
  TempDir dir;
  for (const char *f : {"blobs.cls", "blobs.tab"}) copy_example(dir, f);
  Model m;
  load_model(m, "blobs");
  Viewer v;
  start_viewer(v, {}, dir.path());
  Window sel = open_dialog(v, XK_l, "Load Cluster Set...");
  ASSERT_NE(sel, 0u);
  click_entry(v, sel, "blobs.cls", false, 2);
  ASSERT_TRUE(gone(v, sel)) << "a double click on blobs.cls does not close the selector";
  expect_prompt(v, "Load a data table.");

  sel = open_dialog(v, XK_d, "Load Data...");
  ASSERT_NE(sel, 0u);
  // The toolkit counts a press within its multi-click time of the last one
  // as a further click of the same series, even in a new dialog.
  separate_clicks();
  // The list lays its entries out in columns, and the viewport may cut the
  // last one at its right edge: the visible part is enough to aim at.
  click_entry(v, sel, "blobs.t", false, 2);
  ASSERT_TRUE(gone(v, sel)) << "a double click on blobs.tab does not close the selector";
  expect_picture(v, m, initial_view(m), "blobs");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ESelector, SecondOpeningShowsTheDirectoryAndFilterOfTheFirst) {
  TempDir dir, elsewhere;  // the viewer runs in elsewhere, which is empty
  for (const char *f : {"blobs.cls", "blobs.tab"}) copy_example(dir, f);
  Model m;
  load_model(m, "blobs");
  Viewer v;
  start_viewer(v, {}, elsewhere.path());

  Window sel = open_dialog(v, XK_l, "Load Cluster Set...");
  ASSERT_NE(sel, 0u);
  key_in_dialog(sel, XK_Tab);  // from the selection to the path field
  std::string path = dir.path() + "/*.cls";
  replace_text(sel, path);
  key_in_dialog(sel, XK_Tab);
  type_text("blobs.cls");
  key(XK_Return);
  ASSERT_TRUE(gone(v, sel));
  expect_prompt(v, "Load a data table.");

  sel = open_dialog(v, XK_d, "Load Data...");
  ASSERT_NE(sel, 0u);
  // The field shows the end of its text: the directory's last characters
  // and the filter.
  std::string tail = path.substr(path.rfind('-') + 1);
  EXPECT_TRUE(wait_text(sel, kBoldFont, tail.c_str(), v.paint_guard)) << "the path field does not show " << path;
  // Listed with the filter: the description file, not the table.
  EXPECT_TRUE(wait_text(sel, kBoldFont, "blobs.cls", v.paint_guard));
  EXPECT_FALSE(shows_now(sel, "blobs.tab"));
  // A name alone is taken in that directory, not in the working one.
  Rect r = geometry(sel);
  warp(sel, r.w / 2, r.h / 2);
  type_text("blobs.tab");
  key(XK_Return);
  ASSERT_TRUE(gone(v, sel));
  expect_picture(v, m, initial_view(m), "blobs");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ESelector, ResourceRetitlesTheDataSelector) {
  Viewer v;
  start_viewer(v, {"-xrm", "*file.ld_data.label: Daten laden...", "blobs.cls", "blobs.tab"},
               MS_SOURCE_DIR "/examples");
  Window sel = open_dialog(v, XK_d, "Daten laden...");
  ASSERT_NE(sel, 0u) << "no selector titled \"Daten laden...\"";
  EXPECT_EQ(v.dialog("Load Data..."), 0u);
  key_in_dialog(sel, XK_c, XK_Alt_L);
  ASSERT_TRUE(gone(v, sel));
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// --- Axes dialog ---

// mixed has the numeric attributes x, y, z and count; x and y start on the axes.
class E2EAxes : public ViewerTest<> {};

TEST_F(E2EAxes, ListChoiceTypedIntervalAndEscape) {
  ASSERT_NO_FATAL_FAILURE(start_example("mixed"));

  // z in the vertical list, then Return in a field: applied, still up.
  Window dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  click_entry(v, dlg, "z", true);
  char zmax[32];
  std::snprintf(zmax, sizeof zmax, "%g", m.ranges[2].max);
  EXPECT_TRUE(wait_field(v, dlg, zmax)) << "z's maximum " << zmax << " not shown";
  key_in_dialog(dlg, XK_Return);
  // Every field is read back as shown ("%g").
  vw.hmin = as_shown(vw.hmin);
  vw.hmax = as_shown(vw.hmax);
  vw.vatt = 2;
  vw.vmin = as_shown(m.ranges[2].min);
  vw.vmax = as_shown(m.ranges[2].max);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), under(v, dlg), v.paint_guard, &why))
      << "z vertical: " << why;
  EXPECT_TRUE(viewable(dlg)) << "Return closed the dialog";

  // A typed maximum, OK: stored as z's interval.
  key_in_dialog(dlg, XK_Tab);
  key(XK_Tab);
  key(XK_Tab);  // over the horizontal fields to the vertical maximum
  replace_text(dlg, "100");
  key(XK_o, XK_Alt_L);
  ASSERT_TRUE(gone(v, dlg));
  vw.vmax = 100;
  expect_picture(v, m, vw, "z up to 100");

  // Another attribute and z again: z's fields come from its stored interval.
  dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  separate_clicks();  // after the click on z, however fast the map came
  click_entry(v, dlg, "count", true);
  ASSERT_TRUE(poll_until([&] { return !shows_now(dlg, "00"); }, v.paint_guard)) << "count's fields show 100";
  separate_clicks();
  click_entry(v, dlg, "z", true);
  EXPECT_TRUE(wait_field(v, dlg, "100")) << "z's stored maximum 100 not shown";

  // Escape drops an edit: the next opening shows the stored values and
  // the map stays as it was.
  key_in_dialog(dlg, XK_Tab);
  key(XK_Tab);
  key(XK_Tab);
  replace_text(dlg, "7");
  key(XK_Escape);
  ASSERT_TRUE(gone(v, dlg));
  dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  EXPECT_TRUE(wait_field(v, dlg, "100")) << "the stored maximum 100 not shown again";
  key_in_dialog(dlg, XK_Escape);
  ASSERT_TRUE(gone(v, dlg));
  expect_picture(v, m, vw, "after Escape");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// A double click on an entry applies at once, with that attribute's stored
// interval, and leaves the dialog up; in either list.
TEST_F(E2EAxes, DoubleClickApplies) {
  ASSERT_NO_FATAL_FAILURE(start_example("mixed"));
  Window dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  // Every field is read back as shown ("%g").
  vw.hmin = as_shown(vw.hmin);
  vw.hmax = as_shown(vw.hmax);
  vw.vmin = as_shown(vw.vmin);
  vw.vmax = as_shown(vw.vmax);
  struct Pick {
    const char *entry;
    bool vertical;
    int att;
  };
  for (Pick p : {Pick{"z", false, 2}, Pick{"count", true, 3}}) {
    View before = vw;
    (p.vertical ? vw.vatt : vw.hatt) = p.att;
    (p.vertical ? vw.vmin : vw.hmin) = as_shown(m.ranges[p.att].min);
    (p.vertical ? vw.vmax : vw.hmax) = as_shown(m.ranges[p.att].max);
    ASSERT_GT(differences(expected_picture(m, vw, 400, 400), expected_picture(m, before, 400, 400), {}), 100);
    separate_clicks();
    click_entry(v, dlg, p.entry, p.vertical, 2);
    std::string why;
    EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), under(v, dlg), v.paint_guard, &why))
        << p.entry << ": " << why;
    EXPECT_TRUE(viewable(dlg)) << "the double click on " << p.entry << " closed the dialog";
  }
  // Applied already: Escape takes nothing back.
  key_in_dialog(dlg, XK_Escape);
  ASSERT_TRUE(gone(v, dlg));
  expect_picture(v, m, vw, "after Escape");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// --- Settings sheets: texts out of range ---

struct Edit {
  int tabs;  // Tab presses before this field (from the previous one)
  const char *text;
};

struct SheetStep {
  unsigned long keysym;
  const char *title;
  std::vector<Edit> edits;
  const char *option_shown, *option_entry;  // an option menu to change, or null
  void (*apply)(View &);
};

struct SheetCase {
  const char *label;
  const char *example;
  std::vector<SheetStep> steps;
  const char *reopen_shows;  // what the last sheet shows when opened again, or null
};
void PrintTo(const SheetCase &c, std::ostream *os) { *os << c.label; }

class E2ESheets : public ViewerTest<::testing::TestWithParam<SheetCase>> {};

TEST_P(E2ESheets, StoredValueRepaintsTheMap) {
  const SheetCase &c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_example(c.example));
  for (const SheetStep &s : c.steps) {
    View before = vw;
    s.apply(vw);
    // A step that leaves the picture as it was would prove nothing.
    ASSERT_GT(differences(expected_picture(m, vw, 400, 400), expected_picture(m, before, 400, 400), {}), 100)
        << s.title;
    Window dlg = open_dialog(v, s.keysym, s.title);
    ASSERT_NE(dlg, 0u) << "no window titled \"" << s.title << "\"";
    for (const Edit &e : s.edits) {
      for (int i = 0; i < e.tabs; i++) key_in_dialog(dlg, XK_Tab);
      replace_text(dlg, e.text);
    }
    if (s.option_shown) pick_option(v, dlg, s.option_shown, s.option_entry);
    key_in_dialog(dlg, XK_Return);
    ASSERT_TRUE(gone(v, dlg)) << s.title << " stays up";
    expect_picture(v, m, vw, s.title);
  }
  if (c.reopen_shows) {
    const SheetStep &last = c.steps.back();
    Window dlg = open_dialog(v, last.keysym, last.title);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(wait_field(v, dlg, c.reopen_shows)) << last.title << " does not show " << c.reopen_shows;
    key_in_dialog(dlg, XK_c, XK_Alt_L);
    ASSERT_TRUE(gone(v, dlg));
  }
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, E2ESheets,
    ::testing::Values(
        SheetCase{"ShadesAbove256",
                  "blobs",
                  {{XK_c, "Colors...", {{1, "1000"}}, nullptr, nullptr, [](View &v) { v.shdcnt = 256; }}},
                  "256"},
        SheetCase{"NegativeMarkerSize",
                  "blobs",
                  {{XK_m, "Markers...", {{0, "-5"}}, nullptr, nullptr, [](View &v) { v.size = 1; }}},
                  nullptr},
        // mixed's cluster set consults 5 neighbours.
        SheetCase{"NegativeNeighboursTakeTheClusterSets",
                  "mixed",
                  {{XK_n, "Neighbors...", {{0, "2"}}, nullptr, nullptr, [](View &v) { v.nbcnt = 2; }},
                   {XK_n, "Neighbors...", {{0, "-1"}}, nullptr, nullptr, [](View &v) { v.nbcnt = 5; }},
                   {XK_n, "Neighbors...", {{0, "-1"}}, "no", "yes", [](View &v) { v.graph = 1; }}},
                  nullptr},
        // The graph's own count (the field after the number of neighbors):
        // 2; then negative, which follows the 5 neighbours again; then a
        // text that is no number, 0: every pair; then 12.
        SheetCase{"GraphCountOfItsOwn",
                  "mixed",
                  {{XK_n, "Neighbors...", {{1, "2"}}, "no", "yes", [](View &v) { v.graph = 1, v.graphcnt = 2; }},
                   {XK_n, "Neighbors...", {{1, "-3"}}, nullptr, nullptr, [](View &v) { v.graphcnt = -1; }},
                   {XK_n, "Neighbors...", {{1, "x"}}, nullptr, nullptr, [](View &v) { v.graphcnt = 0; }},
                   {XK_n, "Neighbors...", {{1, "12"}}, nullptr, nullptr, [](View &v) { v.graphcnt = 12; }}},
                  "12"}),
    [](const ::testing::TestParamInfo<SheetCase> &info) { return std::string(info.param.label); });
