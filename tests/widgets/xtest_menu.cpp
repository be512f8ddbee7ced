// Menu bar on a private X server: structure, filler width, sensitivity.

#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "widgets/menu.h"
#include "xfixture_dialogs.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/MenuButton.h>
#include <X11/Xaw/SmeLine.h>

#include <string>
#include <vector>

namespace {

using dlgfix::width_of;

// Gives each test a fresh X connection with a form and an empty menu bar inside it. A test then
// builds the bar in a fixed order: a title, its entries, further titles, and last a title with a
// null name, which closes the bar with the filler. mn_resize needs that filler, while mn_enable
// works on whatever titles and entries have been added.
class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets read their labels from the resource database while they are created, so these
    // settings must be in place before mn_create and the tests add anything.
    ASSERT_TRUE(x.open({"*menuBar.file.label: File",
                        "*file.ld_data.label: Load Data...",
                        "*menuBar.help.label: Help"}));
    form = XtVaCreateManagedWidget("main", formWidgetClass, x.top,
                                   XtNdefaultDistance, 0, nullptr);
    menu = mn_create(form);
    ASSERT_NE(menu, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp has failed, in which case menu is still null
    // here. The widgets go before the display connection does.
    mn_delete(menu);
    x.close();
  }

  // XtVaGetValues writes through the pointer in the resource's own size, so n has to be a
  // Cardinal. Pop-up shells are kept in a separate list and are not part of this count.
  Cardinal children_of(Widget w) {
    Cardinal n = 0;
    XtVaGetValues(w, XtNnumChildren, &n, nullptr);
    return n;
  }

  dlgfix::XApp x;
  Widget form = nullptr;
  MENU *menu = nullptr;
};

// These globals outlive a single test, so a test that counts calls has to reset g_calls first.
int g_calls;
XtPointer g_data;
void count_cb(Widget, XtPointer data, XtPointer) {
  g_calls++;
  g_data = data;
}

TEST_F(MenuTest, CreatesBarBoxAtTopLeft) {
  EXPECT_STREQ(XtName(menu->bar), "menuBar");
  EXPECT_EQ(XtParent(menu->bar), form);
  EXPECT_TRUE(XtIsManaged(menu->bar));
  EXPECT_EQ(menu->titles, nullptr);
  EXPECT_EQ(menu->tcap, 0);
  EXPECT_EQ(menu->filler, nullptr);
  XtOrientation o;
  // The start values differ from the expected ones, so a resource that was not fetched fails its
  // check: 9 against 0, -1 against XtChainLeft, False against true.
  Dimension bw = 9;
  int right = -1;
  Boolean resizable = False;
  XtVaGetValues(menu->bar, XtNorientation, &o, XtNborderWidth, &bw, XtNright, &right,
                XtNresizable, &resizable, nullptr);
  EXPECT_EQ(o, XtorientHorizontal);
  EXPECT_EQ(bw, 0);
  EXPECT_EQ(right, XtChainLeft);
  EXPECT_TRUE(resizable);
}

TEST_F(MenuTest, StructuralMisuseFailsWithoutEffect) {
  // There is no title yet whose menu could take an entry, so both a named entry and a separator
  // are refused.
  EXPECT_EQ(mn_additem(menu, "ld_data", 0, nullptr, nullptr), -1);
  EXPECT_EQ(mn_additem(menu, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(menu->icnt, 0);
  EXPECT_EQ(children_of(menu->bar), 0u);
  // Without a filler there is nothing to pad, so the call fails before it stores the width.
  EXPECT_EQ(mn_resize(menu, 400), -1);
  EXPECT_EQ(menu->reqwidth, 0);

  ASSERT_EQ(mn_addtitle(menu, "file", 0, nullptr, nullptr), 0);
  // A null name closes the bar: it creates the filler but no title, so tcnt stays at 1. From here
  // on mn_addtitle refuses both another title and a second filler.
  ASSERT_EQ(mn_addtitle(menu, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_NE(menu->filler, nullptr);
  EXPECT_STREQ(XtName(menu->filler), "filler");
  EXPECT_EQ(mn_addtitle(menu, "help", 0, nullptr, nullptr), -1);
  EXPECT_EQ(mn_addtitle(menu, nullptr, 0, nullptr, nullptr), -1);
  EXPECT_EQ(menu->tcnt, 1);
  EXPECT_EQ(children_of(menu->bar), 2u);  // "file" and the filler

  // Entries still go to the last menu after the bar was closed.
  ASSERT_EQ(mn_additem(menu, "ld_data", 0, nullptr, nullptr), 0);
  EXPECT_EQ(XtParent(menu->items[0].entry), menu->titles[0].popup);
}

TEST_F(MenuTest, EntriesTakeLabelsFromResourcesAndRunCallbacks) {
  ASSERT_EQ(mn_addtitle(menu, "file", 0, nullptr, nullptr), 0);
  int client = 7;
  ASSERT_EQ(mn_additem(menu, "ld_data", 0, count_cb, &client), 0);
  // A null name makes a separator line. It takes up a slot in items like any other entry, which is
  // why "unlabelled" lands at index 2.
  ASSERT_EQ(mn_additem(menu, nullptr, 0, count_cb, &client), 0);
  ASSERT_EQ(mn_additem(menu, "unlabelled", 0, nullptr, nullptr), 0);
  ASSERT_EQ(menu->icnt, 3);

  Widget popup = menu->titles[0].popup;
  EXPECT_STREQ(XtName(popup), "file");
  EXPECT_EQ(XtParent(popup), menu->titles[0].button);
  String mname = nullptr, blabel = nullptr;
  // A menu button finds its pop-up by the name in XtNmenuName when it is pressed, so this must
  // equal the name of the pop-up shell.
  XtVaGetValues(menu->titles[0].button, XtNmenuName, &mname, XtNlabel, &blabel, nullptr);
  EXPECT_STREQ(mname, "file");
  EXPECT_STREQ(blabel, "File");

  String label = nullptr;
  XtVaGetValues(menu->items[0].entry, XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Load Data...");
  // No label resource was set for this entry, so it falls back to its widget name.
  XtVaGetValues(menu->items[2].entry, XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "unlabelled");

  Widget line = menu->items[1].entry;
  EXPECT_STREQ(XtName(line), "_line_");
  EXPECT_EQ(XtClass(line), smeLineObjectClass);

  g_calls = 0;
  // Runs the entry's callback list directly, without popping the menu up. The client data is
  // compared by address, so it must arrive as the same pointer.
  XtCallCallbacks(menu->items[0].entry, XtNcallback, nullptr);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_data, &client);
}

// The filler gets the requested width less the titles' total, but at least 1 pixel, as a window
// cannot be 0 wide.
TEST_F(MenuTest, FillerPadsBarToRequestedWidth) {
  ASSERT_EQ(mn_addtitle(menu, "file", 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_addtitle(menu, "help", 0, nullptr, nullptr), 0);
  int tw = width_of(menu->titles[0].button) + width_of(menu->titles[1].button);
  // Keeps tw - 1 above zero, so that case differs from the one that asks for width 0.
  ASSERT_GT(tw, 2);
  EXPECT_EQ(menu->titlewidth, tw);
  ASSERT_EQ(mn_addtitle(menu, nullptr, 0, nullptr, nullptr), 0);

  struct Case {
    int width;
    int filler;
  } cases[] = {
      {tw + 50, 50},  {tw + 1, 1},  {tw, 1},  {tw - 1, 1},
      {0, 1},         {65536 + tw + 7, 7},  // widths are unsigned 16-bit
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    // The cases run on one and the same menu, so a filler width left over from the case before
    // would show up here. For 65536 + tw + 7 the upper bits are dropped, tw + 7 is stored and 7
    // pixels remain for the filler.
    ASSERT_EQ(mn_resize(menu, c.width), 0);
    EXPECT_EQ(menu->reqwidth, static_cast<uint16_t>(c.width));
    EXPECT_EQ(width_of(menu->filler), c.filler);
  }
}

TEST_F(MenuTest, BarSwitchRestoresEverySensitivity) {
  ASSERT_EQ(mn_addtitle(menu, "file", 0, nullptr, nullptr), 0);
  for (const char *n : {"a", "b", "c"}) ASSERT_EQ(mn_additem(menu, n, 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_addtitle(menu, "help", 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_additem(menu, "about", 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_addtitle(menu, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_resize(menu, 400), 0);
  ASSERT_TRUE(x.realize());

  // One entry and one title are switched off on their own before the snapshot. Turning the bar off
  // and on must not switch them back on.
  XtSetSensitive(menu->items[1].entry, False);
  XtSetSensitive(menu->titles[1].button, False);
  std::vector<Widget> all;
  for (int i = 0; i < menu->tcnt; i++) all.push_back(menu->titles[i].button);
  for (int i = 0; i < menu->icnt; i++) all.push_back(menu->items[i].entry);
  std::vector<bool> before;
  for (Widget w : all) before.push_back(XtIsSensitive(w));

  mn_enable(menu, 1, 0x100);  // only the low 8 bits count: this switches off
  EXPECT_FALSE(XtIsSensitive(menu->bar));
  // XtIsSensitive also takes the ancestors into account, so a button reports insensitive while the
  // bar is, whatever its own setting.
  for (int i = 0; i < menu->tcnt; i++) EXPECT_FALSE(XtIsSensitive(menu->titles[i].button));
  mn_enable(menu, 1, 1);
  EXPECT_TRUE(XtIsSensitive(menu->bar));
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(XtIsSensitive(all[i]), before[i]) << XtName(all[i]);

  mn_enable(menu, 1, 0);
  // 0x80 lies within the low 8 bits and therefore switches on, unlike 0x100 above.
  mn_enable(menu, 1, 0x80);
  for (size_t i = 0; i < all.size(); i++) EXPECT_EQ(XtIsSensitive(all[i]), before[i]) << XtName(all[i]);
}

// The second argument of mn_enable picks the targets: 1 the bar, 2 the titles, 4 the entries, and
// 6 both of the latter. A target becomes sensitive when its own mask is 0 or shares a bit with the
// third argument.
TEST_F(MenuTest, MasksSelectTitlesAndEntries) {
  ASSERT_EQ(mn_addtitle(menu, "t0", 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_additem(menu, "m0", 0, nullptr, nullptr), 0);
  ASSERT_EQ(mn_additem(menu, "m3", 3, nullptr, nullptr), 0);
  ASSERT_EQ(mn_addtitle(menu, "t4", 4, nullptr, nullptr), 0);
  ASSERT_EQ(mn_additem(menu, "m4", 4, nullptr, nullptr), 0);
  ASSERT_EQ(mn_addtitle(menu, nullptr, 0, nullptr, nullptr), 0);
  auto sens = [](Widget w) { return XtIsSensitive(w) != 0; };
  Widget t4 = menu->titles[1].button;
  Widget m0 = menu->items[0].entry, m3 = menu->items[1].entry, m4 = menu->items[2].entry;

  // With value 2, m3 stays on because 3 & 2 is 2, while m4 goes off because 4 & 2 is 0. t4 has the
  // same mask as m4 but is a title, so it is left alone.
  mn_enable(menu, 4, 2);  // entries only
  EXPECT_TRUE(sens(m0));
  EXPECT_TRUE(sens(m3));
  EXPECT_FALSE(sens(m4));
  EXPECT_TRUE(sens(t4));

  mn_enable(menu, 2, 2);  // titles only
  EXPECT_FALSE(sens(t4));
  EXPECT_TRUE(sens(menu->titles[0].button));

  mn_enable(menu, 6, 4);  // both at once
  EXPECT_TRUE(sens(t4));
  EXPECT_TRUE(sens(m0));
  // 3 & 4 is 0, so m3 goes off now, although it was on for the value 2.
  EXPECT_FALSE(sens(m3));
  EXPECT_TRUE(sens(m4));
}

TEST_F(MenuTest, NineTitlesGrowTheArrayTwice) {
  g_calls = 0;
  std::vector<std::string> names;
  for (int i = 0; i < 9; i++) {
    names.push_back("t" + std::to_string(i));
    ASSERT_EQ(mn_addtitle(menu, names.back().c_str(), i, count_cb, nullptr), 0);
    // The array starts at 8 slots with the first title and doubles when the ninth arrives.
    EXPECT_EQ(menu->tcap, i < 8 ? 8 : 16);
  }
  ASSERT_EQ(menu->tcnt, 9);
  // Checked after the growth, so the titles stored before it must have kept their widgets and
  // masks.
  for (int i = 0; i < 9; i++) {
    EXPECT_STREQ(XtName(menu->titles[i].button), names[i].c_str());
    EXPECT_EQ(XtParent(menu->titles[i].popup), menu->titles[i].button);
    EXPECT_EQ(menu->titles[i].mask, i);
  }
  // The pop-up callback runs whenever a menu is pulled down.
  ASSERT_EQ(mn_additem(menu, "entry", 0, nullptr, nullptr), 0);
  ASSERT_TRUE(x.realize());
  // XtPopup runs the shell's pop-up callbacks just as pulling the menu down does. The count is
  // taken after XtPopdown, so closing the menu must not add a call.
  XtPopup(menu->titles[8].popup, XtGrabNone);
  XtPopdown(menu->titles[8].popup);
  EXPECT_EQ(g_calls, 1);
}

}  // namespace
