// Property sheets: values, layout, buttons and the keyboard protocol.

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "widgets/dlgkeys.h"
#include "widgets/psheet.h"
#include "widgets/xtutil.h"
#include "xfixture_dialogs.h"

#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Toggle.h>
#include <X11/keysym.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using dlgfix::is_viewable;
using dlgfix::width_of;

// One report from the sheet: the name of the widget handed to the callback and its ok value. The
// name is copied into a string, so it stays readable after the sheet is deleted.
struct Answer {
  std::string button;
  int ok;
};
std::vector<Answer> g_answers;

int g_outside_clicks;
void outside_clicked(Widget, XtPointer, XtPointer) { g_outside_clicks++; }

// psh_handle takes a plain function with no client data, so the results go into the global
// g_answers.
void answer(Widget w, int ok) { g_answers.push_back({XtName(w), ok}); }

// Numbers cross the psheet interface inside a pointer: as_value packs them for psh_setval, and
// as_int unpacks what psh_getval returns.
XtPointer as_value(intptr_t v) { return psh_int(v); }
intptr_t as_int(XtPointer p) { return reinterpret_cast<intptr_t>(p); }

// For a child widget x is relative to its parent, so two results compare directly only between
// siblings. For a shell it is relative to the root window.
Position x_of(Widget w) {
  Position v = 0;
  XtVaGetValues(w, XtNx, &v, nullptr);
  return v;
}

// Provides a realized main window filled by one large button, on top of which a test builds its
// own sheet in psh. show() hands the sheet the answer callback and pumps events until the sheet is
// viewable. A key, click or close message that ends the sheet then shows up as an entry in
// g_answers, which tests wait for by pumping events again.
class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_answers.clear();
    // The accelerators run the buttons' own actions in the order of a real click: highlight, call
    // the callbacks, restore. The leading ! lets them match only when no modifier other than Alt
    // is down.
    ASSERT_TRUE(x.open({"*colorsDlg*lmode.label: Shading mode:",
                        "*colorsDlg*mode.color.label: color",
                        "*colorsDlg*mode.grey.label: grey",
                        "*colorsDlg*lcoloff.label: Color offset (angle):",
                        "*colorsDlg*wide.short.label: a",
                        "*colorsDlg*wide.long.label: a much longer entry",
                        "*colorsDlg*check.label:", "*ok.label: Ok", "*cancel.label: Cancel",
                        "*ok.accelerators: !Alt<Key>o: set()notify()unset()",
                        "*cancel.accelerators: !Alt<Key>c: set()notify()unset()"}));
    // A button of the main window, to see the sheet's grab at work.
    g_outside_clicks = 0;
    // It is large, as the sheet comes up over the main window's corner.
    Arg a[2];
    XtSetArg(a[0], XtNwidth, 700);
    XtSetArg(a[1], XtNheight, 500);
    outside = XtCreateManagedWidget("outside", commandWidgetClass, x.top, a, 2);
    XtAddCallback(outside, XtNcallback, outside_clicked, nullptr);
    ASSERT_TRUE(x.realize());
  }
  void TearDown() override {
    // psh is null here if a test or SetUp stopped before creating a sheet. The sheet goes before
    // the display connection does.
    psh_delete(psh);
    x.close();
  }

  // The viewer's colour sheet: an option menu and a text field.
  void build_colors(int cancel = 1) {
    psh = psh_create("colorsDlg", x.top, cancel);
    ASSERT_NE(psh, nullptr);
    ASSERT_EQ(psh_addline(psh, "lmode"), 0);
    ASSERT_EQ(psh_additem(psh, "mode", PSH_MENU, 0), 0);
    ASSERT_EQ(psh_menuadd(psh, "mode", "color"), 0);
    ASSERT_EQ(psh_menuadd(psh, "mode", "grey"), 0);
    ASSERT_EQ(psh_addline(psh, "lcoloff"), 0);
    ASSERT_EQ(psh_additem(psh, "coloff", PSH_EDIT, 0), 0);
  }

  // A plain name finds direct children of the form only, and a name that is not there gives null,
  // which tests use to show that no widget was made.
  Widget item(const char *name) { return XtNameToWidget(psh->form, name); }

  bool show() {
    if (psh_handle(psh, answer) != 0) return false;
    // A window becomes viewable only after the server has mapped it and the events have been
    // handled, so keys or clicks must wait for this.
    return x.pump_until([&] { return is_viewable(psh->shell); });
  }

  dlgfix::XApp x;
  PSHEET *psh = nullptr;
  Widget outside = nullptr;
};

TEST_F(SheetTest, OptionMenuAndTextRoundTrip) {
  build_colors();
  Widget mode = item("mode");
  ASSERT_EQ(psh_setval(psh, "mode", as_value(1)), 0);
  EXPECT_STREQ(label_of(mode), "grey");
  EXPECT_EQ(as_int(psh_getval(psh, "mode")), 1);

  // Choosing an entry shows it on the button.
  Widget color = XtNameToWidget(mode, "mode.color");
  // The pop-up shell has the same name as its button, so the path from the button runs through
  // "mode" once more before it reaches the entry.
  ASSERT_NE(color, nullptr);
  XtCallCallbacks(color, XtNcallback, nullptr);
  EXPECT_STREQ(label_of(mode), "color");
  EXPECT_EQ(as_int(psh_getval(psh, "mode")), 0);

  // Indices outside the menu are refused and change nothing.
  for (intptr_t bad : {intptr_t{2}, intptr_t{-1}, intptr_t{1000}}) {
    // The menu has two entries, so 0 and 1 are valid and 2 is the first index past the end.
    EXPECT_EQ(psh_setval(psh, "mode", as_value(bad)), -1) << bad;
    EXPECT_STREQ(label_of(mode), "color");
  }
  // A label no entry has reads as -1.
  XtVaSetValues(mode, XtNlabel, "neither", nullptr);
  // The value is worked out by comparing the button's label with the entries, so changing the
  // label alone is enough to change the result.
  EXPECT_EQ(as_int(psh_getval(psh, "mode")), -1);

  ASSERT_EQ(psh_setval(psh, "coloff", const_cast<char *>("12.5")), 0);
  EXPECT_STREQ(static_cast<char *>(psh_getval(psh, "coloff")), "12.5");
  // Setting a text leaves the caret behind its last character: 4 for "12.5", 0 for an empty text.
  EXPECT_EQ(XawTextGetInsertionPoint(item("coloff")), 4);
  ASSERT_EQ(psh_setval(psh, "coloff", const_cast<char *>("")), 0);
  EXPECT_STREQ(static_cast<char *>(psh_getval(psh, "coloff")), "");
  EXPECT_EQ(XawTextGetInsertionPoint(item("coloff")), 0);
}

TEST_F(SheetTest, ValuesByItemType) {
  psh = psh_create("colorsDlg", x.top, 0);
  ASSERT_NE(psh, nullptr);
  ASSERT_EQ(psh_addline(psh, "line"), 0);
  const struct {
    const char *name;
    int type;
  } items[] = {{"label", PSH_LABEL}, {"button", PSH_BUTTON}, {"shown", PSH_TEXT},
               {"edit", PSH_EDIT},   {"check", PSH_CHECK},   {"toggle", PSH_TOGGLE}};
  for (const auto &it : items) ASSERT_EQ(psh_additem(psh, it.name, it.type, 0), 0) << it.name;

  // "line" is in this list because psh_addline makes an item as well, whose label is read and set
  // like any other text.
  for (const char *name : {"line", "label", "button", "shown", "edit", "toggle"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(psh_setval(psh, name, const_cast<char *>("some text")), 0);
    EXPECT_STREQ(static_cast<char *>(psh_getval(psh, name)), "some text");
  }
  // Both flags start out as the opposite of what is expected, so a value that was not fetched
  // fails the checks.
  Boolean editable_caret = False, shown_caret = True;
  XtVaGetValues(item("edit"), XtNdisplayCaret, &editable_caret, nullptr);
  XtVaGetValues(item("shown"), XtNdisplayCaret, &shown_caret, nullptr);
  EXPECT_TRUE(editable_caret);
  EXPECT_FALSE(shown_caret);

  // The check box has an empty label, so it was made 10 pixels wide.
  EXPECT_EQ(width_of(item("check")), 10);
  for (intptr_t v : {intptr_t{5}, intptr_t{0}, intptr_t{1}}) {
    ASSERT_EQ(psh_setval(psh, "check", as_value(v)), 0);
    // Any nonzero value counts as checked and reads back as 1, so 5 comes back as 1.
    EXPECT_EQ(as_int(psh_getval(psh, "check")), v ? 1 : 0);
    Boolean state = !v;
    XtVaGetValues(item("check"), XtNstate, &state, nullptr);
    EXPECT_EQ(state != 0, v != 0);
  }

  // Names that are no item: unknown ones and the sheet's own buttons.
  for (const char *name : {"nothing", "ok"}) {
    EXPECT_EQ(psh_setval(psh, name, const_cast<char *>("x")), -1) << name;
    EXPECT_EQ(psh_getval(psh, name), nullptr) << name;
  }
  // The refused psh_setval on "ok" must have left the button's label as it was.
  EXPECT_STREQ(label_of(psh->ok), "Ok");
}

TEST_F(SheetTest, RefusesUnknownTypesAndGrowsByStep) {
  psh = psh_create("colorsDlg", x.top, 1);
  ASSERT_NE(psh, nullptr);
  ASSERT_EQ(psh_addline(psh, "line"), 0);
  // A type outside the known range is refused before anything is made: no widget appears, and icnt
  // stays at 1 for the line itself.
  EXPECT_EQ(psh_additem(psh, "seven", 7, 0), -1);
  EXPECT_EQ(psh_additem(psh, "negative", -1, 0), -1);
  EXPECT_EQ(psh->icnt, 1);
  EXPECT_EQ(item("seven"), nullptr);
  EXPECT_EQ(item("negative"), nullptr);
  EXPECT_EQ(psh->icap, 32);
  // The line already holds one slot, so these 32 labels bring the count to 33, one more than the
  // first 32 slots hold, and the capacity moves on to 64.
  for (int i = 1; i < 33; i++)
    ASSERT_EQ(psh_additem(psh, ("i" + std::to_string(i)).c_str(), PSH_LABEL, 0), 0);
  EXPECT_EQ(psh->icnt, 33);
  EXPECT_EQ(psh->icap, 64);
  EXPECT_EQ(psh_menuadd(psh, "nomenu", "entry"), -1);
}

TEST_F(SheetTest, LayoutEqualisesLabelsAndWidensOptionMenus) {
  build_colors();
  ASSERT_EQ(psh_addline(psh, "lwide"), 0);
  ASSERT_EQ(psh_additem(psh, "wide", PSH_MENU, 0), 0);
  ASSERT_EQ(psh_menuadd(psh, "wide", "short"), 0);
  ASSERT_EQ(psh_menuadd(psh, "wide", nullptr), 0);
  ASSERT_EQ(psh_menuadd(psh, "wide", "long"), 0);
  ASSERT_EQ(psh_setval(psh, "wide", as_value(0)), 0);
  // A separator takes up an index like a real entry, so "long" has index 2 here, but the separator
  // itself cannot be chosen.
  EXPECT_EQ(psh_setval(psh, "wide", as_value(1)), -1);  // the separator
  EXPECT_STREQ(label_of(item("wide")), "a");
  Widget longest = XtNameToWidget(item("wide"), "wide.long");
  ASSERT_NE(longest, nullptr);
  Dimension entry_w = width_of(longest);
  // The button shows "a" and starts out narrower than its longest entry. Without that, the width
  // check after show() would prove nothing.
  ASSERT_GT(entry_w, width_of(item("wide")));
  Dimension label_w = 0;
  // The widest label is measured before show(), which then stretches the others to it.
  for (const char *l : {"lmode", "lcoloff", "lwide"})
    if (width_of(item(l)) > label_w) label_w = width_of(item(l));
  ASSERT_NE(width_of(item("lmode")), width_of(item("lcoloff")));

  ASSERT_TRUE(show());
  for (const char *l : {"lmode", "lcoloff", "lwide"}) EXPECT_EQ(width_of(item(l)), label_w) << l;
  EXPECT_EQ(width_of(item("wide")), entry_w);
  // coloff is the one text field of this sheet; the option menus do not take the focus.
  EXPECT_EQ(XtGetKeyboardFocusWidget(psh->shell), item("coloff"));

  // Shown again with the same values, the sheet keeps its layout.
  Dimension ok_w = width_of(psh->ok), cancel_w = width_of(psh->cancel);
  // Showing the sheet runs the layout again on widgets that already have their final widths, so it
  // must not add to them a second time.
  XtPopdown(psh->shell);
  ASSERT_TRUE(show());
  EXPECT_EQ(width_of(psh->ok), ok_w);
  EXPECT_EQ(width_of(psh->cancel), cancel_w);
  EXPECT_EQ(width_of(item("lmode")), label_w);
}

// The sheet keeps the size it came up with: a window manager, which holds
// a window to its size hints, grants no other size when the content grows
// (while the sheet is up or when it is shown again) or when someone asks
// for another size.
TEST_F(SheetTest, KeepsItsSizeWhenItsContentChanges) {
  dlgfix::HintsWm wm;
  // Only one client at a time can act as window manager on a screen, so the test cannot run next
  // to another one.
  if (!wm.start()) GTEST_SKIP() << "the screen already has a window manager";
  build_colors();
  ASSERT_TRUE(show());
  x.drain();
  // Asks the server for the real size of the window, not the toolkit's record of it, which may
  // differ while a request is under way.
  auto size = [&] {
    Window root;
    int wx, wy;
    unsigned w = 0, h = 0, bw, depth;
    XGetGeometry(x.dpy, XtWindow(psh->shell), &root, &wx, &wy, &w, &h, &bw, &depth);
    return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
  };
  const auto first = size();
  ASSERT_GT(first.first, 0);
  // The sheet is pinned when its window still has the first size and its hints give that same size
  // as both minimum and maximum. A failing ASSERT in here leaves only this lambda, not the test.
  auto expect_pinned = [&](const char *when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(size(), first);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(x.dpy, XtWindow(psh->shell), &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    ASSERT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(std::pair(hints.min_width, hints.min_height), first);
    EXPECT_EQ(std::pair(hints.max_width, hints.max_height), first);
  };

  const char *longer = "a line label a good deal longer than any of the sheet's lines";
  ASSERT_EQ(psh_setval(psh, "lmode", const_cast<char *>(longer)), 0);
  ASSERT_EQ(psh_setval(psh, "coloff", const_cast<char *>(longer)), 0);
  x.drain();
  expect_pinned("content changed while up");

  XtPopdown(psh->shell);
  // Waits until the old window is gone; otherwise show() could take the sheet that is still up for
  // the new one.
  ASSERT_TRUE(x.pump_until([&] { return !is_viewable(psh->shell); }));
  ASSERT_TRUE(show());
  x.drain();
  expect_pinned("shown again with the longer label");

  // The window manager answers a request with a ConfigureNotify, a
  // synthetic one when the size stays.
  int configured = 0;
  // The lambda captures nothing, so it converts to the plain function pointer Xt needs, and the
  // counter comes in through the client data.
  XtEventHandler count = [](Widget, XtPointer n, XEvent *ev, Boolean *) {
    if (ev->type == ConfigureNotify) ++*static_cast<int *>(n);
  };
  XtAddEventHandler(psh->shell, StructureNotifyMask, False, count, &configured);
  // With a window manager running, the server passes this on to it as a request and does not
  // resize the window itself.
  XResizeWindow(x.dpy, XtWindow(psh->shell), static_cast<unsigned>(2 * first.first),
                static_cast<unsigned>(2 * first.second));
  // Checking the size before the answer has arrived would pass even if the larger size were about
  // to be granted.
  ASSERT_TRUE(x.pump_until([&] { return configured > 0; }));
  // Xt removes a handler only if procedure and client data match those it was added with. It must
  // go now, as configured is a local variable.
  XtRemoveEventHandler(psh->shell, StructureNotifyMask, False, count, &configured);
  expect_pinned("asked for twice the size");
}

// The parameter is the cancel argument of psh_create: 1 for a sheet with a Cancel button, 0 for
// one with OK alone.
class ButtonWidthTest : public SheetTest, public ::testing::WithParamInterface<int> {};

// Labels 45 wide, a line of one 50-pixel field and a wider line of two
// items (20 + 4 + 30 + 2 = 56): T = 45 + 56 = 101.
TEST_P(ButtonWidthTest, ButtonsSpanTheWidestLine) {
  int cancel = GetParam();
  psh = psh_create("colorsDlg", x.top, cancel);
  ASSERT_NE(psh, nullptr);
  ASSERT_EQ(psh_addline(psh, "lone"), 0);
  ASSERT_EQ(psh_additem(psh, "field", PSH_EDIT, 50), 0);
  ASSERT_EQ(psh_addline(psh, "ltwo"), 0);
  ASSERT_EQ(psh_additem(psh, "small", PSH_BUTTON, 20), 0);
  ASSERT_EQ(psh_additem(psh, "medium", PSH_TOGGLE, 30), 0);
  // Fixed label widths make the expected numbers independent of the font.
  for (const char *l : {"lone", "ltwo"}) XtVaSetValues(item(l), XtNwidth, 45, nullptr);
  EXPECT_EQ(width_of(item("field")), 50);

  ASSERT_TRUE(show());
  if (cancel) {
    // OK alone spans 105 pixels. With Cancel, 49 + 50 = 99 are left for the two buttons, and the
    // other 6 go to the gap and borders between them.
    EXPECT_EQ(width_of(psh->ok), 49);
    EXPECT_EQ(width_of(psh->cancel), 50);
  } else {
    EXPECT_EQ(width_of(psh->ok), 105);
  }
  Widget fv = nullptr;
  XtVaGetValues(psh->ok, XtNfromVert, &fv, nullptr);
  // The button row hangs below the label of the last line, not below one of its fields.
  EXPECT_EQ(fv, item("ltwo"));

  // The button row ends where the widest line ends.
  Widget last = cancel ? psh->cancel : psh->ok;
  Widget medium = item("medium");
  // The widgets compared are siblings in the form, so their right edges can be compared directly.
  EXPECT_EQ(x_of(last) + width_of(last), x_of(medium) + width_of(medium));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutCancel, ButtonWidthTest, ::testing::Values(1, 0));

TEST_F(SheetTest, KeysInTextFieldsCloseTheSheet) {
  build_colors();
  struct Case {
    unsigned long key;
    bool alt;
    const char *button;
    int ok;
  } cases[] = {{XK_Return, false, "ok", 1}, {XK_o, true, "ok", 1}, {XK_c, true, "cancel", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.button) + (c.alt ? " alt" : ""));
    // An answer left from the round before would end the wait below at once, before the new key
    // was handled.
    g_answers.clear();
    ASSERT_TRUE(show());
    dlgfix::warp_into(item("coloff"));
    dlgfix::type_key(x.dpy, c.key, c.alt);
    ASSERT_TRUE(x.pump_until([] { return !g_answers.empty(); }));
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0].button, c.button);
    EXPECT_EQ(g_answers[0].ok, c.ok);
    // The next round shows the same sheet again, so it must have left the screen first.
    EXPECT_TRUE(x.pump_until([&] { return !is_viewable(psh->shell); }));
  }
}

TEST_F(SheetTest, TabCyclesThroughEditableFieldsOnly) {
  psh = psh_create("colorsDlg", x.top, 1);
  ASSERT_NE(psh, nullptr);
  ASSERT_EQ(psh_addline(psh, "l1"), 0);
  ASSERT_EQ(psh_additem(psh, "first", PSH_EDIT, 0), 0);
  ASSERT_EQ(psh_additem(psh, "shown", PSH_TEXT, 0), 0);
  ASSERT_EQ(psh_addline(psh, "l2"), 0);
  ASSERT_EQ(psh_additem(psh, "mode", PSH_MENU, 0), 0);
  ASSERT_EQ(psh_menuadd(psh, "mode", "color"), 0);
  ASSERT_EQ(psh_additem(psh, "second", PSH_EDIT, 0), 0);
  ASSERT_TRUE(show());
  EXPECT_EQ(XtGetKeyboardFocusWidget(psh->shell), item("first"));

  dlgfix::warp_into(item("shown"));  // keys follow the focus, not the pointer
  // The focus starts in "first". Tab skips the display-only "shown" and the option menu to reach
  // "second", then wraps around to "first" and moves on to "second" again.
  const char *expected[] = {"second", "first", "second"};
  for (const char *want : expected) {
    dlgfix::type_key(x.dpy, XK_Tab);
    // The focus moves only when the key event is handled, so each Tab is waited for before the
    // next one is sent.
    EXPECT_TRUE(x.pump_until([&] { return XtGetKeyboardFocusWidget(psh->shell) == item(want); }))
        << want;
  }
  // The keys were not typed into any field.
  EXPECT_STREQ(static_cast<char *>(psh_getval(psh, "first")), "");
  EXPECT_STREQ(static_cast<char *>(psh_getval(psh, "second")), "");
  EXPECT_TRUE(g_answers.empty());
}

TEST_F(SheetTest, WindowManagerCloseIsCancelOrOk) {
  for (int cancel : {1, 0}) {
    SCOPED_TRACE(cancel);
    // Drops the sheet of the round before; in the first round psh is still null.
    psh_delete(psh);
    g_answers.clear();
    build_colors(cancel);
    ASSERT_TRUE(show());
    dlgfix::send_wm_delete(psh->shell);
    ASSERT_TRUE(x.pump_until([] { return !g_answers.empty(); }));
    // A close from the window manager counts as Cancel where there is such a button, and otherwise
    // as OK, the one button left.
    EXPECT_EQ(g_answers[0].button, cancel ? "cancel" : "ok");
    EXPECT_EQ(g_answers[0].ok, cancel ? 0 : 1);
    EXPECT_TRUE(x.pump_until([&] { return !is_viewable(psh->shell); }));
  }
  // Any close through OK reports 1, whatever db_close passed along.
  g_answers.clear();
  // psh is now the sheet of the last round, which has no Cancel button, so OK is its only way to
  // close.
  ASSERT_TRUE(show());
  String params[] = {const_cast<String>("cancel")};
  Cardinal n = 1;
  // Called directly as an Xt action procedure, with "cancel" as its parameter. No events are
  // pumped before the check, so the answer must be reported before db_close returns.
  db_close(item("coloff"), nullptr, params, &n);
  ASSERT_EQ(g_answers.size(), 1u);
  EXPECT_EQ(g_answers[0].ok, 1);
}

}  // namespace

namespace {

TEST_F(SheetTest, ShownSheetKeepsInputFromTheMainWindow) {
  build_colors();
  ASSERT_TRUE(show());
  // The click goes to 690, 490, just inside the 700 by 500 button. It tests the grab only if the
  // sheet, which comes up over that button, does not reach that far.
  ASSERT_GT(680, x_of(psh->shell) + width_of(psh->shell));  // the click misses the sheet
  dlgfix::warp_into(outside, 690, 490);
  dlgfix::click(x.dpy);
  // Events are handled in order: once the close request is through, the
  // click before it has been dealt with too.
  dlgfix::send_wm_delete(psh->shell);
  ASSERT_TRUE(x.pump_until([] { return !g_answers.empty(); }));
  EXPECT_EQ(g_outside_clicks, 0);

  // The same click at the same spot must get through once the sheet is closed. This shows that the
  // first one was held back by the sheet and did not simply miss the button.
  dlgfix::warp_into(outside, 690, 490);
  dlgfix::click(x.dpy);
  EXPECT_TRUE(x.pump_until([] { return g_outside_clicks == 1; }));
}

}  // namespace
