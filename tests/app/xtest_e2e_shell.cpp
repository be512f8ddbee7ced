// The viewer's main window, run as a real process: layout, menu titles,
// the prompt, the about box, the alert for a missing file, the three ways
// to quit, and a standard error stream that has gone.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/keysym.h>

#include <algorithm>

using namespace e2e;

namespace {

bool shows_prompt(Viewer &v, const char *text) {
  Image want = prompt_image(400, 400, text);
  return differences(grab(v.view), want, {}) == 0;
}

}  // namespace

// With the additions around the drawing area off.
TEST(E2EShell, StartsWithTheDrawingAreaBelowTheBarAndThePrompt) {
  Viewer v;
  start_viewer(v, kBareWindow);
  Rect bar = geometry(v.menubar), view = geometry(v.view), form = geometry(v.form);
  EXPECT_EQ(view.w, 400);
  EXPECT_EQ(view.h, 400);
  // Directly under the bar (the Form keeps no distance), filling the Form.
  EXPECT_EQ(view.y, bar.y + bar.h + 2 * bar.border);
  EXPECT_EQ(view.y + view.h + 2 * view.border, form.h);
  EXPECT_TRUE(poll_until([&] { return shows_prompt(v, "Load a cluster set."); }, v.paint_guard))
      << "the drawing area does not show the prompt at x 8, baseline 16";

  // The titles, left to right, each in its own button, in the bold font.
  std::vector<Window> buttons;
  for (Window w : children(v.menubar))
    if (viewable(w)) buttons.push_back(w);
  std::sort(buttons.begin(), buttons.end(), [](Window a, Window b) { return geometry(a).x < geometry(b).x; });
  ASSERT_GE(buttons.size(), 4u);
  const char *titles[] = {"File", "Actions", "View", "Help"};
  std::vector<TextMask> masks;
  for (const char *t : titles) masks.push_back(text_mask(kBoldFont, t));
  for (auto &m : masks) ASSERT_TRUE(m.valid()) << "font " << kBoldFont << " missing";
  auto title_in = [&](int button, int title) { return shows_text(grab(buttons[button]), masks[title]); };
  EXPECT_TRUE(poll_until([&] { return title_in(0, 0) && title_in(1, 1) && title_in(2, 2) && title_in(3, 3); },
                         v.paint_guard));
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      EXPECT_EQ(title_in(i, j), i == j) << "button " << i << " and title " << titles[j];
  // The bar is 400 wide altogether: the titles and the filler.
  EXPECT_EQ(bar.w, 400);

  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

TEST(E2EShell, WindowManagerCloseRequestQuits) {
  Viewer v;
  start_viewer(v);
  send_wm_delete(v.top);
  expect_clean_exit(v);
}

TEST(E2EShell, KeyAOpensTheAboutBox) {
  Viewer v;
  start_viewer(v);
  v.key_in_view(XK_a);
  Window about = v.wait_dialog("About Memshade...", v.start_guard);
  ASSERT_NE(about, 0u) << "no window titled \"About Memshade...\"";
  EXPECT_TRUE(wait_text(about, kBoldFont, "Memshade", v.paint_guard));
  // The about box holds an exclusive grab, but the close request is no
  // user input and still quits.
  send_wm_delete(v.top);
  expect_clean_exit(v);
}

TEST(E2EShell, MissingFileArgumentShowsTheAlertAndNothingIsLoaded) {
  Viewer v;
  start_viewer(v, {"no-such-file.cls"});
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no window titled \"Alert\"; stderr:\n" << v.stderr_text();
  EXPECT_TRUE(wait_text(alert, kBoldFont, "cannot open file:", v.paint_guard));
  EXPECT_TRUE(wait_text(alert, kBoldFont, "no-such-file.cls", v.paint_guard));

  // Closing the alert (its close request means OK) uncovers the view, which
  // still asks for a cluster set; the program goes on.
  send_wm_delete(alert);
  EXPECT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
  EXPECT_TRUE(poll_until([&] { return shows_prompt(v, "Load a cluster set."); }, v.paint_guard));
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// Started from a pipe that has gone: every diagnostic on the standard error
// stream fails to be written, and the viewer goes on.  env gives the broken
// pipe its default action (the runner may ignore it), and the wrapper shell
// waits until the pipe's only reader has ended before it runs the viewer.
TEST(E2EShell, ClosedErrorStreamDoesNotEndTheViewer) {
  TempDir dir;
  const std::string bad = dir.write("bad.cls", "garbage\n");  // a positioned parse message
  Viewer v;
  ASSERT_TRUE(v.start({bad}, dir.path(),
                      {"env", "--default-signal=PIPE", "bash", "-c", "exec 2> >(:); wait $!; exec \"$@\"", "bash"}));
  ASSERT_TRUE(v.wait_window());
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no alert; running: " << v.running();
  EXPECT_TRUE(wait_text(alert, kBoldFont, "parse error on file:", v.paint_guard));
  send_wm_delete(alert);
  EXPECT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}
