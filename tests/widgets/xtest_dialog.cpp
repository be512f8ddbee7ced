// Alert and about boxes and the keyboard actions shared by all dialogs.

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "widgets/dialog.h"
#include "widgets/dlgkeys.h"
#include "xfixture_dialogs.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using dlgfix::height_of;
using dlgfix::is_viewable;
using dlgfix::width_of;

// What the OK and Cancel callbacks saw, in order.
struct Press {
  // Widget name of the button whose callback ran, or the fixed text "second" from tagged_second.
  std::string who;
  // Callback call data read as a plain integer: 0 for a null pointer, or the small code that
  // db_close passes along.
  intptr_t call;
};
// Global because Xt callbacks are plain functions without access to the fixture. It outlives each
// test, so SetUp empties it.
std::vector<Press> g_presses;

// Leaves the dialog up, so a test can press the buttons of one dialog several times.
void record(Widget w, XtPointer, XtPointer call) {
  g_presses.push_back({XtName(w), reinterpret_cast<intptr_t>(call)});
}

// Climbs from w, which may itself be the shell, to the nearest shell; null when there is none
// above.
Widget shell_of(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// Recording comes first, so the press is noted before the popdown makes a waiting test see the
// dialog gone.
void record_and_close(Widget w, XtPointer client, XtPointer call) {
  record(w, client, call);
  XtPopdown(shell_of(w));
}

// Records a fixed name instead of the widget's: the button is called "ok" whichever callback is
// installed, so its name could not tell which one ran.
void tagged_second(Widget, XtPointer, XtPointer) { g_presses.push_back({"second", 0}); }

// Gives each test its own application context and widget tree, so a dialog built by one test is
// not found by the next.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_presses.clear();
    // A failed open ends SetUp here, before anything uses the missing display, and the test body
    // is not run. The doubled backslash leaves \n in the resource text, which Xt's resource parser
    // turns into a line break; AboutTest compares the label with that result.
    ASSERT_TRUE(x.open({"*ok.accelerators: !Alt<Key>o: set()notify()unset()",
                        "*aboutDlg*info.label: Memshade\\nabout text"}));
    x.add_dialog_actions();
    // Set before the shell is realized. AlertSizesItsButtonToTheMessage expects the alert at this
    // same position, 30, 40.
    XtVaSetValues(x.top, XtNx, 30, XtNy, 40, nullptr);
    ASSERT_TRUE(x.realize());
  }
  void TearDown() override { x.close(); }

  Widget alert() { return XtNameToWidget(x.top, "alertDlg"); }
  // The name is a dotted path below the alert shell, such as "form.ok". Call it only once db_alert
  // has built the alert, since the lookup needs a widget to start from.
  Widget alert_part(const char *name) { return XtNameToWidget(alert(), name); }

  dlgfix::XApp x;
};

// A null message builds the widgets without showing them, and a second such call must find the
// same shell instead of creating another.
TEST_F(DialogTest, AlertWithoutMessageIsBuiltHidden) {
  ASSERT_EQ(db_alert(x.top, record, nullptr), 0);
  Widget shell = alert();
  ASSERT_NE(shell, nullptr);
  EXPECT_TRUE(XtIsTransientShell(shell));
  ASSERT_NE(alert_part("form.msg"), nullptr);
  ASSERT_NE(alert_part("form.ok"), nullptr);
  // Popping a shell up realizes it, so an unrealized shell has not been shown.
  EXPECT_FALSE(XtIsRealized(shell));
  ASSERT_EQ(db_alert(x.top, record, nullptr), 0);
  EXPECT_EQ(alert(), shell);
  EXPECT_FALSE(XtIsRealized(shell));
}

// The texts go from short to long to short, so that sizes and limits left over from the previous
// message would show up as a mismatch.
TEST_F(DialogTest, AlertSizesItsButtonToTheMessage) {
  const char *messages[] = {"one line", "cannot open file:\n/a/rather/long/path/name/of/some/file.cls",
                            "short"};
  for (const char *m : messages) {
    SCOPED_TRACE(m);
    ASSERT_EQ(db_alert(x.top, record_and_close, m), 0);
    ASSERT_TRUE(x.pump_until([&] { return is_viewable(alert()); }));
    Widget msg = alert_part("form.msg"), ok = alert_part("form.ok");
    String label = nullptr;
    XtVaGetValues(msg, XtNlabel, &label, nullptr);
    EXPECT_STREQ(label, m);
    EXPECT_GE(height_of(msg), 32);
    EXPECT_EQ(width_of(ok), width_of(msg));

    Position px = 0, py = 0;
    XtVaGetValues(alert(), XtNx, &px, XtNy, &py, nullptr);
    EXPECT_EQ(px, 30);
    EXPECT_EQ(py, 40);
    int minw = 0, maxw = 0, minh = 0, maxh = 0;
    XtVaGetValues(alert(), XtNminWidth, &minw, XtNmaxWidth, &maxw, XtNminHeight, &minh,
                  XtNmaxHeight, &maxh, nullptr);
    // Minimum and maximum both equal the current size, which fixes the window's size. They have to
    // be set anew for each message: limits kept from "one line" would not match the wider second
    // alert.
    EXPECT_EQ(minw, width_of(alert()));
    EXPECT_EQ(maxw, width_of(alert()));
    EXPECT_EQ(minh, height_of(alert()));
    EXPECT_EQ(maxh, height_of(alert()));

    XtCallCallbacks(ok, XtNcallback, nullptr);  // a click: pops it down
    ASSERT_TRUE(x.pump_until([&] { return !is_viewable(alert()); }));
  }
  // One press per message shows that each db_alert call replaces the callback. If callbacks piled
  // up, the three clicks would record 1 + 2 + 3 = 6 presses.
  EXPECT_EQ(g_presses.size(), 3u);
}

// The second call comes while the first alert is still open and before any event is processed, so
// it has to change the existing dialog.
TEST_F(DialogTest, SecondAlertReplacesTextAndCallback) {
  ASSERT_EQ(db_alert(x.top, record_and_close, "first"), 0);
  ASSERT_EQ(db_alert(x.top, tagged_second, "second message"), 0);
  Widget msg = alert_part("form.msg");
  String label = nullptr;
  XtVaGetValues(msg, XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "second message");
  EXPECT_EQ(width_of(alert_part("form.ok")), width_of(msg));
  ASSERT_TRUE(x.pump_until([&] { return is_viewable(alert()); }));

  // Alt+O reaches OK through the accelerators installed on the form.
  dlgfix::warp_into(msg);
  // The key goes to the window under the pointer, here the message label. The accelerator from
  // SetUp's fallback resources carries it to the OK button.
  dlgfix::type_key(x.dpy, XK_o, true);
  ASSERT_TRUE(x.pump_until([] { return !g_presses.empty(); }));
  // A single entry proves that the first callback is gone; had it stayed, the same key press would
  // also have recorded "ok".
  ASSERT_EQ(g_presses.size(), 1u);
  EXPECT_EQ(g_presses[0].who, "second");
}

// Under a window manager, which holds a window to its size hints, a longer
// message must still get the room it needs: while the alert is up and when
// it comes up again after being closed.
TEST_F(DialogTest, AlertGrowsForLongerMessagesUnderAWindowManager) {
  // A local object, so its destructor stops the window manager on every way out of the test, a
  // failed ASSERT included, and before TearDown destroys the widgets.
  dlgfix::HintsWm wm;
  if (!wm.start()) GTEST_SKIP() << "the screen already has a window manager";
  const char *messages[] = {"short",
                            "a message that is a good deal longer than the one before",
                            "closed and shown again with a message that is longer still,\n"
                            "and with a second line below the first one"};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(messages[i]);
    ASSERT_EQ(db_alert(x.top, record_and_close, messages[i]), 0);
    ASSERT_TRUE(x.pump_until([&] { return is_viewable(alert()); }));
    // For the second message the alert is still on the screen, so the wait above can succeed at
    // once. Draining handles resize events still under way before the sizes are read.
    x.drain();
    Widget msg = alert_part("form.msg");
    XtWidgetGeometry wanted{};
    // Asks the label for the size its text prefers; a narrower actual width would mean that the
    // message is cut off.
    XtQueryGeometry(msg, nullptr, &wanted);
    EXPECT_EQ(width_of(msg), wanted.width);
    Position mx = 0;
    XtVaGetValues(msg, XtNx, &mx, nullptr);

    Window root;
    int wx, wy;
    unsigned ww, wh, bw, depth;
    // Reads the size from the server, because the window manager may have granted something other
    // than what the widget asked for.
    ASSERT_TRUE(XGetGeometry(x.dpy, XtWindow(alert()), &root, &wx, &wy, &ww, &wh, &bw, &depth));
    // The message's right edge, its x offset plus its width, has to lie inside the window.
    EXPECT_GE(static_cast<int>(ww), mx + width_of(msg));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x.dpy, XtWindow(alert()), &hints, &supplied));
    // The minimum and maximum fields carry meaning only when their flags are set, so the flags are
    // checked first.
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(hints.min_width, static_cast<int>(ww));
    EXPECT_EQ(hints.max_width, static_cast<int>(ww));
    EXPECT_EQ(hints.min_height, static_cast<int>(wh));
    EXPECT_EQ(hints.max_height, static_cast<int>(wh));
    // The first alert is left open, so the second message changes a visible window; closing here
    // makes the third go through a fresh popup.
    if (i == 1) {  // closed before the last message
      XtCallCallbacks(alert_part("form.ok"), XtNcallback, nullptr);
      ASSERT_TRUE(x.pump_until([&] { return !is_viewable(alert()); }));
    }
  }
}

TEST_F(DialogTest, WindowManagerCloseOnAlertMeansOk) {
  ASSERT_EQ(db_alert(x.top, record_and_close, "closing"), 0);
  ASSERT_TRUE(x.pump_until([&] { return is_viewable(alert()); }));
  dlgfix::send_wm_delete(alert());
  ASSERT_TRUE(x.pump_until([] { return !g_presses.empty(); }));
  EXPECT_EQ(g_presses[0].who, "ok");
  // The call data is 1, as for db_close without a parameter in an alert; calling the button's
  // callbacks directly with null would record 0.
  EXPECT_EQ(g_presses[0].call, 1);
  EXPECT_TRUE(x.pump_until([&] { return !is_viewable(alert()); }));
}

// db_close from a widget deep in a dialog, with and without a Cancel button.
TEST_F(DialogTest, CloseActionPicksButtonAndCallData) {
  // Uses record, which does not pop the alert down, so the same alert serves all the cases below.
  ASSERT_EQ(db_alert(x.top, record, "no cancel here"), 0);
  // Never popped up: db_close is called directly and finds the buttons through the widget tree.
  // The field sits one form deeper than they do, so the search has to climb past the inner form.
  Widget shell = XtCreatePopupShell("twoDlg", transientShellWidgetClass, x.top, nullptr, 0);
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, nullptr, 0);
  Widget inner = XtCreateManagedWidget("inner", formWidgetClass, form, nullptr, 0);
  Widget field = XtCreateManagedWidget("field", labelWidgetClass, inner, nullptr, 0);
  Widget ok = XtCreateManagedWidget("ok", commandWidgetClass, form, nullptr, 0);
  Widget cancel = XtCreateManagedWidget("cancel", commandWidgetClass, form, nullptr, 0);
  XtAddCallback(ok, XtNcallback, record, nullptr);
  XtAddCallback(cancel, XtNcallback, record, nullptr);

  // The expected rules: with a Cancel button, no parameter or "cancel" presses Cancel with 0.
  // Otherwise OK is pressed, with 1 for "ok" or no parameter and 2 for other text. So "cancel" in
  // the alert, which has no such button, gives OK with 2, and "Ok" gives 2 because case matters.
  struct Case {
    Widget from;
    const char *param;
    const char *who;
    intptr_t call;
  } cases[] = {
      {alert_part("form.msg"), nullptr, "ok", 1}, {alert_part("form.msg"), "ok", "ok", 1},
      {alert_part("form.msg"), "cancel", "ok", 2}, {alert_part("form.msg"), "other", "ok", 2},
      {field, nullptr, "cancel", 0},             {field, "cancel", "cancel", 0},
      {field, "ok", "ok", 1},                    {field, "Ok", "ok", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(XtName(c.from)) + " " + (c.param ? c.param : "(none)"));
    g_presses.clear();
    String params[] = {const_cast<String>(c.param)};
    Cardinal n = c.param ? 1 : 0;
    db_close(c.from, nullptr, c.param ? params : nullptr, &n);
    // Exactly one entry means that only one button was pressed, and only once.
    ASSERT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(g_presses[0].who, c.who);
    EXPECT_EQ(g_presses[0].call, c.call);
  }
}

TEST_F(DialogTest, CloseActionWithoutButtonsPopsTheShellDown) {
  Widget shell = XtCreatePopupShell("bareDlg", transientShellWidgetClass, x.top, nullptr, 0);
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, nullptr, 0);
  Widget text = XtCreateManagedWidget("text", labelWidgetClass, form, nullptr, 0);
  // The shell has to be up first, or the wait for it to disappear would prove nothing.
  XtPopup(shell, XtGrabNone);
  ASSERT_TRUE(x.pump_until([&] { return is_viewable(shell); }));
  Cardinal n = 0;
  db_close(text, nullptr, nullptr, &n);
  EXPECT_TRUE(x.pump_until([&] { return !is_viewable(shell); }));
}

// A form of text fields, some read-only, between other widgets.
class FocusTest : public DialogTest {
 protected:
  // Editable and read-only fields differ only in edit type and caret, so a difference in how
  // db_next treats them comes from these.
  Widget add_field(Widget form, const char *name, bool editable) {
    return XtVaCreateManagedWidget(name, asciiTextWidgetClass, form, XtNeditType,
                                   editable ? XawtextEdit : XawtextRead, XtNdisplayCaret,
                                   editable ? True : False, nullptr);
  }
  Widget focus(Widget shell) { return XtGetKeyboardFocusWidget(shell); }
};

// Fields are stepped through in creation order: e1, r1, e2, label, r2, e3. Only the parameter's
// sign counts: "2" from e1 goes one step to e2, not on to e3, and "-3" from r2 goes back one step
// to e2. A read-only field can be the starting point though not the target.
TEST_F(FocusTest, NextStepsOverReadOnlyFieldsAndWraps) {
  Widget shell = XtCreatePopupShell("fieldsDlg", transientShellWidgetClass, x.top, nullptr, 0);
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, nullptr, 0);
  Widget e1 = add_field(form, "e1", true);
  Widget r1 = add_field(form, "r1", false);
  Widget e2 = add_field(form, "e2", true);
  XtCreateManagedWidget("label", labelWidgetClass, form, nullptr, 0);
  Widget r2 = add_field(form, "r2", false);
  Widget e3 = add_field(form, "e3", true);

  struct Case {
    Widget from;
    const char *param;
    Widget to;
  } cases[] = {
      {e1, nullptr, e2}, {e2, nullptr, e3}, {e3, nullptr, e1},  // forward, wrapping
      {e1, "-1", e3},    {e3, "-1", e2},    {e2, "-1", e1},     // backward, wrapping
      {e1, "2", e2},     {e1, "0", e2},     {r1, nullptr, e2},  // non-negative: forward
      {r2, "-3", e2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(XtName(c.from)) + " " + (c.param ? c.param : "(none)"));
    // Clears the focus left by the previous case. The last four cases all expect e2, so without
    // this a db_next that did nothing would pass them.
    XtSetKeyboardFocus(shell, nullptr);
    String params[] = {const_cast<String>(c.param)};
    Cardinal n = c.param ? 1 : 0;
    db_next(c.from, nullptr, params, &n);
    EXPECT_EQ(focus(shell), c.to);
  }

  // A click in a field makes it the focus.
  Cardinal n = 0;
  // The last case left the focus on e2, so finding it on e3 shows that this call moved it.
  db_focus(e3, nullptr, nullptr, &n);
  EXPECT_EQ(focus(shell), e3);
}

// In both directions the step passes the label and the read-only field and wraps round to the
// starting field.
TEST_F(FocusTest, NextWithOneFieldStaysThere) {
  Widget shell = XtCreatePopupShell("oneDlg", transientShellWidgetClass, x.top, nullptr, 0);
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, nullptr, 0);
  XtCreateManagedWidget("label", labelWidgetClass, form, nullptr, 0);
  Widget only = add_field(form, "only", true);
  add_field(form, "shown", false);
  // The cast gives both list elements the type const char *, without which the list's type could
  // not be deduced.
  for (const char *param : {static_cast<const char *>(nullptr), "-1"}) {
    XtSetKeyboardFocus(shell, nullptr);
    String params[] = {const_cast<String>(param)};
    Cardinal n = param ? 1 : 0;
    db_next(only, nullptr, params, &n);
    EXPECT_EQ(focus(shell), only);
  }
}

class AboutTest : public DialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(AboutTest, ShowsLogoInItsColourOnce) {
  struct Logo {
    int w, h;
    unsigned short r, g, b;
    bool black;
  };
  // All three sizes differ, so the bitmap's size alone tells which picture was chosen.
  constexpr Logo logos[] = {{100, 100, 0x2f00, 0xa500, 0x6800, false},
                            {100, 101, 0, 0, 0, true},
                            {101, 100, 0x0000, 0x9700, 0xd800, false}};
  int index = GetParam();
  // Indexes other than 1 and 2 fall back to the first logo: 5 and -1 both expect the 100 by 100
  // picture. This also keeps the array access in range.
  const Logo &want = logos[index == 1 || index == 2 ? index : 0];

  ASSERT_EQ(db_about(x.top, index, record_and_close), 0);
  Widget shell = XtNameToWidget(x.top, "aboutDlg");
  ASSERT_NE(shell, nullptr);
  ASSERT_TRUE(x.pump_until([&] { return is_viewable(shell); }));
  Widget info = XtNameToWidget(shell, "form.info");
  Widget logo = XtNameToWidget(shell, "form.logo");
  Widget ok = XtNameToWidget(shell, "form.ok");
  ASSERT_TRUE(info && logo && ok);

  String text = nullptr;
  XtVaGetValues(info, XtNlabel, &text, nullptr);
  EXPECT_STREQ(text, "Memshade\nabout text");
  Pixmap bm = None;
  Pixel fg = 0;
  Dimension internal_h = 0;
  XtVaGetValues(logo, XtNbitmap, &bm, XtNforeground, &fg, XtNinternalHeight, &internal_h, nullptr);
  ASSERT_NE(bm, None);
  Window root;
  int bx, by;
  unsigned bw, bh, border, depth;
  ASSERT_TRUE(XGetGeometry(x.dpy, bm, &root, &bx, &by, &bw, &bh, &border, &depth));
  EXPECT_EQ(static_cast<int>(bw), want.w);
  EXPECT_EQ(static_cast<int>(bh), want.h);
  // Depth 1 means a two-colour bitmap drawn in the label's foreground, which is why the colour is
  // checked through that resource.
  EXPECT_EQ(depth, 1u);
  EXPECT_EQ(width_of(logo), want.w);  // no inner margin beside the picture
  EXPECT_EQ(width_of(ok), want.w);

  Screen *scr = XtScreen(x.top);
  Pixel expect = BlackPixelOfScreen(scr);
  if (!want.black) {
    XColor c{};
    c.red = want.r;
    c.green = want.g;
    c.blue = want.b;
    // Allocating the same colour in the same colormap yields the same shared pixel, so pixel
    // values can be compared directly.
    ASSERT_TRUE(XAllocColor(x.dpy, DefaultColormapOfScreen(scr), &c));
    expect = c.pixel;
  }
  EXPECT_EQ(fg, expect);

  // OK closes it; a second call shows the same box at the same size.
  Dimension w = width_of(shell), h = height_of(shell);
  XtCallCallbacks(ok, XtNcallback, nullptr);
  ASSERT_TRUE(x.pump_until([&] { return !is_viewable(shell); }));
  // Asks for logo 2 whatever the first call used. The box already exists, so the new index has no
  // effect: begun with 0, it keeps the 100 by 100 picture and its colour.
  ASSERT_EQ(db_about(x.top, 2, record), 0);
  EXPECT_EQ(XtNameToWidget(x.top, "aboutDlg"), shell);
  ASSERT_TRUE(x.pump_until([&] { return is_viewable(shell); }));
  EXPECT_EQ(width_of(shell), w);
  EXPECT_EQ(height_of(shell), h);
  XtVaGetValues(logo, XtNforeground, &fg, nullptr);
  EXPECT_EQ(fg, expect);

  // The window manager's close presses OK, now with the newest callback.
  g_presses.clear();
  // Needs the emptied list, since the earlier OK press would otherwise satisfy the wait below at
  // once.
  dlgfix::send_wm_delete(shell);
  ASSERT_TRUE(x.pump_until([] { return !g_presses.empty(); }));
  EXPECT_EQ(g_presses[0].who, "ok");
  EXPECT_EQ(g_presses[0].call, 1);
}

// Covers each logo and an index beyond either end. Every value runs with a fresh fixture, which
// matters because the first db_about call settles the logo.
INSTANTIATE_TEST_SUITE_P(LogoIndex, AboutTest, ::testing::Values(0, 1, 2, 5, -1));

}  // namespace
