// Menu bar: a Box of MenuButtons, each owning a SimpleMenu of the same name,
// closed by a filler Label that pads the bar to the width of its window.
// The module never sets a visible text: titles and entries take their labels
// from the resources keyed by their names.

#include "widgets/menu.h"

#include "util/grow.h"
#include "widgets/xtutil.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/MenuButton.h>
#include <X11/Xaw/SimpleMenu.h>
#include <X11/Xaw/SmeBSB.h>
#include <X11/Xaw/SmeLine.h>

#include <cstdlib>

namespace {

constexpr size_t kGrowStep = 8;  // records added per reallocation

// A title or entry with mask 0 is always enabled; others need a shared bit.
bool enabled_by(int own, int mask) { return own == 0 || (own & mask) != 0; }

// Accelerators only exist on widgets; menu entries are plain objects, for
// which the toolkit has nothing to install.
void install_accelerators(Widget dest, Widget src) {
  if (XtIsWidget(src)) XtInstallAccelerators(dest, src);
}

int close_bar(MENU *menu) {
  Arg a[] = {arg(XtNlabel, reinterpret_cast<XtArgVal>("")), arg(XtNborderWidth, 0),
             arg(XtNjustify, XtJustifyRight), arg(XtNresize, False)};
  Widget filler = XtCreateManagedWidget("filler", labelWidgetClass, menu->bar, a, XtNumber(a));
  if (!filler) return -1;
  menu->filler = filler;
  return 0;
}

}  // namespace

MENU *mn_create(Widget parent) {
  auto *menu = static_cast<MENU *>(std::calloc(1, sizeof(MENU)));
  if (!menu) return nullptr;
  menu->parent = parent;
  // Chained to the top left: the bar keeps its place and size in the Form.
  Arg a[] = {arg(XtNborderWidth, 0),   arg(XtNhSpace, 0),
             arg(XtNvSpace, 0),        arg(XtNorientation, XtorientHorizontal),
             arg(XtNleft, XtChainLeft), arg(XtNtop, XtChainTop),
             arg(XtNright, XtChainLeft), arg(XtNbottom, XtChainTop),
             arg(XtNresizable, True)};
  menu->bar = XtCreateManagedWidget("menuBar", boxWidgetClass, parent, a, XtNumber(a));
  if (!menu->bar) {
    std::free(menu);
    return nullptr;
  }
  return menu;
}

void mn_delete(MENU *menu) {
  if (!menu) return;
  std::free(menu->titles);
  std::free(menu->items);
  std::free(menu);
}

int mn_addtitle(MENU *menu, const char *name, int mask, XtCallbackProc popup_cb,
                XtPointer data) {
  if (!menu || menu->filler) return -1;
  if (!name) return close_bar(menu);
  if (grow_array(&menu->titles, &menu->tcap, static_cast<size_t>(menu->tcnt) + 1,
                 kGrowStep, false) != 0)
    return -1;
  Arg a[] = {arg(XtNmenuName, reinterpret_cast<XtArgVal>(name)), arg(XtNborderWidth, 0)};
  Widget button = XtCreateManagedWidget(name, menuButtonWidgetClass, menu->bar, a, XtNumber(a));
  if (!button) return -1;
  // The button looks its menu up by name among its ancestors' pop-ups, so
  // the menu is a pop-up child of the button itself.
  Widget popup = XtCreatePopupShell(name, simpleMenuWidgetClass, button, nullptr, 0);
  if (!popup) {
    XtDestroyWidget(button);
    return -1;
  }
  if (popup_cb) XtAddCallback(popup, XtNpopupCallback, popup_cb, data);
  Dimension width = 0;
  XtVaGetValues(button, XtNwidth, &width, nullptr);
  menu->titlewidth = static_cast<uint16_t>(menu->titlewidth + width);
  menu->titles[menu->tcnt++] = MNTITLE{button, popup, mask};
  return 0;
}

int mn_additem(MENU *menu, const char *name, int mask, XtCallbackProc cb, XtPointer data) {
  if (!menu || menu->tcnt <= 0) return -1;
  if (grow_array(&menu->items, &menu->icap, static_cast<size_t>(menu->icnt) + 1,
                 kGrowStep, false) != 0)
    return -1;
  Widget popup = menu->titles[menu->tcnt - 1].popup;
  Widget entry;
  if (!name) {
    entry = XtCreateManagedWidget("_line_", smeLineObjectClass, popup, nullptr, 0);
    if (!entry) return -1;
  } else {
    entry = XtCreateManagedWidget(name, smeBSBObjectClass, popup, nullptr, 0);
    if (!entry) return -1;
    if (cb) XtAddCallback(entry, XtNcallback, cb, data);
    install_accelerators(menu->parent, entry);
    install_accelerators(popup, entry);
  }
  menu->items[menu->icnt++] = MNITEM{entry, mask};
  return 0;
}

int mn_resize(MENU *menu, int width) {
  if (!menu || !menu->filler) return -1;
  menu->reqwidth = static_cast<uint16_t>(width);
  // Never 0: the toolkit refuses widgets without extent.
  uint16_t fill = menu->reqwidth > menu->titlewidth
                      ? static_cast<uint16_t>(menu->reqwidth - menu->titlewidth)
                      : 1;
  Arg a = arg(XtNwidth, fill);
  XtSetValues(menu->filler, &a, 1);
  return 0;
}

void mn_enable(MENU *menu, int what, int mask) {
  if (!menu) return;
  // The bar's own sensitivity reaches the titles and entries only through
  // the toolkit's ancestor sensitivity, so their settings survive a toggle.
  if (what & 1) XtSetSensitive(menu->bar, (mask & 0xff) != 0);
  if (what & 2)
    for (int i = 0; i < menu->tcnt; i++)
      XtSetSensitive(menu->titles[i].button, enabled_by(menu->titles[i].mask, mask));
  if (what & 4)
    for (int i = 0; i < menu->icnt; i++)
      XtSetSensitive(menu->items[i].entry, enabled_by(menu->items[i].mask, mask));
}
