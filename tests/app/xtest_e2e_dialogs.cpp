// The file selector, the axes dialog and the settings sheets as a user
// drives them: real keys and clicks on the running viewer, checked on the
// repainted map and on what the dialogs show.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

using namespace e2e;

namespace {

void start_viewer(Viewer &v, const std::vector<std::string> &args, const std::string &cwd) {
  ASSERT_NE(dpy(), nullptr) << "no X display";
  ASSERT_TRUE(v.start(args, cwd));
  ASSERT_TRUE(v.wait_window()) << "no main window; stderr:\n" << v.stderr_text();
}

void load_model(Model &m, const std::string &name) {
  ASSERT_TRUE(m.load(example((name + ".cls").c_str()), example((name + ".tab").c_str()))) << m.error;
}

// Presses the key in the drawing area and waits for the window it opens.
Window open_dialog(Viewer &v, unsigned long keysym, const char *title) {
  v.key_in_view(keysym);
  return v.wait_dialog(title, v.start_guard);
}

// Replaces the text of the focused field of a dialog.
void replace_text(Window dlg, const std::string &text) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  key(XK_Home);
  key(XK_k, XK_Control_L);  // kill to the end of the line
  type_text(text);
}

void key_in_dialog(Window dlg, unsigned long keysym, unsigned long modifier = 0) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  key(keysym, modifier);
}

bool gone(Viewer &v, Window dlg) {
  return poll_until([&] { return !viewable(dlg); }, v.start_guard);
}

// The whole picture, markers included.
void expect_picture(Viewer &v, const Model &m, const View &vw, const char *what) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << what << ": " << why;
}

void expect_prompt(Viewer &v, const char *text) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, prompt_image(400, 400, text), {}, v.paint_guard, &why)) << text << ": " << why;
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
  for (const char *f : {"blobs.cls", "blobs.tab"}) dir.copy_example(f);
  Model m;
  load_model(m, "blobs");
  Viewer v;
  start_viewer(v, {}, dir.path());
  Window sel = open_dialog(v, XK_l, "Load Cluster Set...");
  ASSERT_NE(sel, 0u);
  click_entry(v, sel, "blobs.cls", false, 2);
  ASSERT_TRUE(gone(v, sel)) << "a double click on blobs.cls does not close the selector";
  expect_prompt(v, "Load a data table.");

  // The data by name: a selector that opens after one closed by a double
  // click does not yet take a double click itself.
  sel = open_dialog(v, XK_d, "Load Data...");
  ASSERT_NE(sel, 0u);
  Rect r = geometry(sel);
  warp(sel, r.w / 2, r.h / 2);
  type_text("blobs.tab");
  key(XK_Return);
  ASSERT_TRUE(gone(v, sel));
  expect_picture(v, m, initial_view(m), "blobs");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2ESelector, SecondOpeningShowsTheDirectoryAndFilterOfTheFirst) {
  TempDir dir, elsewhere;  // the viewer runs in elsewhere, which is empty
  for (const char *f : {"blobs.cls", "blobs.tab"}) dir.copy_example(f);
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
