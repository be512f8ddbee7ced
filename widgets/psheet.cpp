// Property sheets.
//
// A sheet is a TransientShell holding one Form "form": each line a label
// and its items side by side, the lines one below the other, and the OK
// (and Cancel) button below the last line.  psh_handle lays the sheet out
// (the labels as wide as the widest, each option menu as wide as its widest
// entry, the buttons as wide as the widest line), pops it up with an
// exclusive grab at the position of its parent and fixes it to its size.

#include "widgets/psheet.h"

#include "util/grow.h"
#include "widgets/dlgkeys.h"
#include "widgets/xtutil.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/MenuButton.h>
#include <X11/Xaw/SimpleMenu.h>
#include <X11/Xaw/SmeBSB.h>
#include <X11/Xaw/SmeLine.h>
#include <X11/Xaw/Toggle.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kItemStep = 32;  // item records added per reallocation
// The sheet never sets the Form's own distance resource, so this has to equal the one in force (4
// by default in Xaw). Otherwise the button row and the lines end at different right edges.
constexpr int kDist = 4;          // the Form's distance between neighbours

// Looks the name up among the form's widgets, then looks for that widget in the records. The OK
// and Cancel buttons have no record, so "ok" and "cancel" give null like an unknown name. The
// pointer leads into the items array, which adding a line or item can reallocate.
PSHITEM *find_item(PSHEET *psh, const char *name) {
  if (!psh || !name) return nullptr;
  Widget w = XtNameToWidget(psh->form, name);
  if (!w) return nullptr;
  for (int i = 0; i < psh->icnt; i++)
    if (psh->items[i].widget == w) return &psh->items[i];
  return nullptr;
}

// The caller must have grown the array first; there is no bounds check here.
int append_item(PSHEET *psh, Widget w, int type) {
  psh->items[psh->icnt++] = PSHITEM{w, type};
  return 0;
}

// Works because create_item gives the pop-up the name of its button. A widget without such a child
// gives null.
Widget menu_of(Widget button) { return XtNameToWidget(button, XtName(button)); }

// Lends out the toolkit's own child array: do not free it or keep it past a change to the menu. A
// null menu gives an empty list. Separators are children too, so they count in every entry index.
void entries_of(Widget menu, WidgetList *list, Cardinal *n) {
  *list = nullptr;
  *n = 0;
  if (menu) XtVaGetValues(menu, XtNchildren, list, XtNnumChildren, n, nullptr);
}

// The text of a menu entry, or null for a separator.
String entry_label(Widget entry) {
  return XtIsSubclass(entry, smeBSBObjectClass) ? label_of(entry) : nullptr;
}

// The chosen label on the button is the only record of the choice; psh_getval finds the index
// again by comparing texts. The parents climbed are the SimpleMenu, then its MenuButton.
void cb_menu(Widget entry, XtPointer, XtPointer) {
  Widget button = XtParent(XtParent(entry));
  set_value(button, XtNlabel, reinterpret_cast<XtArgVal>(label_of(entry)));
}

void cb_ok(Widget w, XtPointer client, XtPointer) {
  auto *psh = static_cast<PSHEET *>(client);
  XtPopdown(XtParent(XtParent(w)));
  // The callback comes last: psh is not read again after it.
  if (psh->cb) psh->cb(w, 1);
}

void cb_cancel(Widget w, XtPointer client, XtPointer) {
  auto *psh = static_cast<PSHEET *>(client);
  XtPopdown(XtParent(XtParent(w)));
  if (psh->cb) psh->cb(w, 0);
}

Widget create_item(PSHEET *psh, const char *name, int type) {
  Arg a[8];
  Cardinal n = 0;
  // The item goes to the right of the widget added last. Vertically it hangs below the label of
  // the line above, not below its own label, which puts it level with its own line; on the first
  // line prev is null and it sits at the top.
  a[n++] = arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(psh->last));
  a[n++] = arg(XtNfromVert, reinterpret_cast<XtArgVal>(psh->prev));
  a[n++] = arg(XtNborderWidth, type == PSH_LABEL ? 0 : 1);
  WidgetClass cls = labelWidgetClass;
  switch (type) {
    case PSH_LABEL:
      a[n++] = arg(XtNjustify, XtJustifyLeft);
      break;
    case PSH_BUTTON:
      cls = commandWidgetClass;
      break;
    case PSH_TEXT:
      cls = asciiTextWidgetClass;
      a[n++] = arg(XtNeditType, XawtextRead);
      a[n++] = arg(XtNdisplayCaret, False);
      a[n++] = arg(XtNcursor, None);
      break;
    case PSH_EDIT:
      cls = asciiTextWidgetClass;
      a[n++] = arg(XtNeditType, XawtextEdit);
      break;
    case PSH_CHECK:
    case PSH_TOGGLE:
      cls = toggleWidgetClass;
      break;
    case PSH_MENU:
      cls = menuButtonWidgetClass;
      a[n++] = arg(XtNmenuName, reinterpret_cast<XtArgVal>(name));
      break;
  }
  Widget w = XtCreateManagedWidget(name, cls, psh->form, a, n);
  if (!w) return nullptr;
  if (type == PSH_EDIT) {
    // Augmenting keeps the bindings the widget already has, while overriding replaces them, so
    // where the two tables clash the keys of DB_EDITKEYS win.
    XtAugmentTranslations(w, XtParseTranslationTable(kHomeEndTranslations));
    XtOverrideTranslations(w, XtParseTranslationTable(DB_EDITKEYS));
  } else if (type == PSH_MENU) {
    if (!XtCreatePopupShell(name, simpleMenuWidgetClass, w, nullptr, 0)) {
      // Without its menu the button is removed again, so a failed call leaves no widget behind in
      // the form.
      XtDestroyWidget(w);
      return nullptr;
    }
  }
  return w;
}

// Layout steps of psh_handle; all widths are the widgets' own (16-bit).
Dimension equalize_labels(PSHEET *psh) {
  // The first item of a line is attached to that line's label, so equal label widths make the
  // items of all lines start in the same column. Stays 0 when the sheet has no lines.
  Dimension wmax = 0;
  for (int i = 0; i < psh->icnt; i++)
    if (psh->items[i].type == -1 && width_of(psh->items[i].widget) > wmax)
      wmax = width_of(psh->items[i].widget);
  for (int i = 0; i < psh->icnt; i++)
    if (psh->items[i].type == -1) set_value(psh->items[i].widget, XtNwidth, wmax);
  return wmax;
}

void widen_option_menus(PSHEET *psh) {
  for (int i = 0; i < psh->icnt; i++) {
    if (psh->items[i].type != PSH_MENU) continue;
    Widget button = psh->items[i].widget;
    // Starting from the button's present width means it is never narrowed: a button of 60 with
    // entries of 40 and 85 becomes 85.
    Dimension w = width_of(button);
    WidgetList entries;
    Cardinal n;
    entries_of(menu_of(button), &entries, &n);
    for (Cardinal k = 0; k < n; k++)
      if (width_of(entries[k]) > w) w = width_of(entries[k]);
    set_value(button, XtNwidth, w);
  }
}

// The widest line's items: the first one's width, then per further item
// the distance, its width and its two border pixels.
int widest_content(const PSHEET *psh) {
  int widest = 0, content = 0;
  bool first = true;
  for (int i = 0; i < psh->icnt; i++) {
    if (psh->items[i].type == -1) {
      content = 0;
      first = true;
      continue;
    }
    int w = width_of(psh->items[i].widget);
    // Items of 100 and 50 give 100 + (4 + 50 + 2) = 156. The gap and borders of the first item are
    // left out here; place_buttons allows for them.
    content += first ? w : kDist + w + 2;
    first = false;
    if (content > widest) widest = content;
  }
  return widest;
}

// A width of 0 is refused by the server; tiny sheets get 1.
XtArgVal button_width(int w) { return static_cast<Dimension>(w) == 0 ? 1 : static_cast<Dimension>(w); }

// Makes the button row end where the widest line ends. With total 300 that line takes 300 + 4 for
// the gap after its label + 2 for the first item's borders = 306. Two buttons of 149 with four
// border pixels and a gap of 4 make 306, as does a single one of 304 with two border pixels. This
// assumes one-pixel button borders.
void place_buttons(PSHEET *psh, int total) {
  auto below_last_line = reinterpret_cast<XtArgVal>(psh->curr);
  if (psh->cancel) {
    int okw = (total - 2) / 2;
    Arg oa[] = {arg(XtNwidth, button_width(okw)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->ok, oa, XtNumber(oa));
    // Cancel takes the odd pixel: a total of 301 gives OK 149 and Cancel 150.
    Arg ca[] = {arg(XtNwidth, button_width(total - 2 - okw)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->cancel, ca, XtNumber(ca));
  } else {
    Arg oa[] = {arg(XtNwidth, button_width(total + kDist)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->ok, oa, XtNumber(oa));
  }
}

void focus_first_text(PSHEET *psh) {
  // Read-only PSH_TEXT fields are of the same widget class, so one of them gets the focus if it
  // comes first. Without a text item the focus is left alone.
  for (int i = 0; i < psh->icnt; i++)
    if (XtClass(psh->items[i].widget) == asciiTextWidgetClass) {
      XtSetKeyboardFocus(psh->shell, psh->items[i].widget);
      return;
    }
}

}  // namespace

PSHEET *psh_create(const char *name, Widget parent, int cancel) {
  if (!name || !parent) return nullptr;
  auto *psh = static_cast<PSHEET *>(std::calloc(1, sizeof(PSHEET)));
  if (!psh) return nullptr;
  psh->parent = parent;
  psh->shell = XtCreatePopupShell(name, transientShellWidgetClass, parent, nullptr, 0);
  if (!psh->shell) {
    std::free(psh);
    return nullptr;
  }
  Arg fa[] = {arg(XtNborderWidth, 0)};
  psh->form = XtCreateManagedWidget("form", formWidgetClass, psh->shell, fa, XtNumber(fa));
  if (psh->form) psh->ok = XtCreateManagedWidget("ok", commandWidgetClass, psh->form, nullptr, 0);
  if (psh->ok && cancel) {
    Arg ca[] = {arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(psh->ok))};
    psh->cancel = XtCreateManagedWidget("cancel", commandWidgetClass, psh->form, ca, XtNumber(ca));
  }
  // One test covers every failure above, since each step is skipped when the one before it failed.
  // Destroying the shell takes its children along.
  if (!psh->form || !psh->ok || (cancel && !psh->cancel)) {
    XtDestroyWidget(psh->shell);
    std::free(psh);
    return nullptr;
  }
  return psh;
}

int psh_addline(PSHEET *psh, const char *name) {
  if (!psh || !name) return -1;
  // Room is made before the widget exists, so running out of memory cannot leave a label in the
  // form without a record.
  if (grow_array(&psh->items, &psh->icap, static_cast<size_t>(psh->icnt) + 1, kItemStep, false) != 0)
    return -1;
  Arg a[] = {arg(XtNborderWidth, 0), arg(XtNjustify, XtJustifyLeft),
             arg(XtNfromVert, reinterpret_cast<XtArgVal>(psh->curr))};
  Widget label = XtCreateManagedWidget(name, labelWidgetClass, psh->form, a, XtNumber(a));
  if (!label) return -1;
  append_item(psh, label, -1);
  // From here on prev is the line above and curr the new one. create_item hangs items below prev,
  // and the next line or the buttons go below curr.
  psh->prev = psh->curr;
  psh->curr = label;
  psh->last = label;
  return 0;
}

int psh_additem(PSHEET *psh, const char *name, int type, int width) {
  // The cast turns negative types into huge numbers, so one comparison rejects both ends and -1
  // stays reserved for line labels.
  if (!psh || !name || static_cast<unsigned>(type) > PSH_MENU) return -1;
  if (grow_array(&psh->items, &psh->icap, static_cast<size_t>(psh->icnt) + 1, kItemStep, false) != 0)
    return -1;
  Widget w = create_item(psh, name, type);
  if (!w) return -1;
  if (width > 0) {
    set_value(w, XtNwidth, static_cast<Dimension>(width));
  } else if (type == PSH_CHECK) {
    String label = label_of(w);
    if (label && !*label) set_value(w, XtNwidth, 10);  // a bare check box
  }
  append_item(psh, w, type);
  psh->last = w;
  return 0;
}

// Entries get no item record; the order of these calls fixes the indices used by psh_setval and
// psh_getval. With an entry, a separator and another entry, the last has index 2.
int psh_menuadd(PSHEET *psh, const char *menu, const char *entry) {
  if (!psh || !menu) return -1;
  Widget button = XtNameToWidget(psh->form, menu);
  Widget popup = button ? menu_of(button) : nullptr;
  if (!popup) return -1;
  Widget e;
  if (!entry) {
    e = XtCreateManagedWidget("_line_", smeLineObjectClass, popup, nullptr, 0);
  } else {
    e = XtCreateManagedWidget(entry, smeBSBObjectClass, popup, nullptr, 0);
    if (e) XtAddCallback(e, XtNcallback, cb_menu, nullptr);
  }
  return e ? 0 : -1;
}

int psh_setval(PSHEET *psh, const char *name, XtPointer value) {
  PSHITEM *item = find_item(psh, name);
  if (!item) return -1;
  Widget w = item->widget;
  switch (item->type) {
    case PSH_TEXT:
    case PSH_EDIT: {
      const char *text = value ? static_cast<const char *>(value) : "";
      set_value(w, XtNstring, reinterpret_cast<XtArgVal>(text));
      // Puts the insertion point behind the text, so typing continues at its end.
      XawTextSetInsertionPoint(w, static_cast<XawTextPosition>(std::strlen(text)));
      break;
    }
    case PSH_CHECK:
      set_value(w, XtNstate, value ? True : False);
      break;
    case PSH_MENU: {
      WidgetList entries;
      Cardinal n;
      entries_of(menu_of(w), &entries, &n);
      intptr_t index = reinterpret_cast<intptr_t>(value);
      // Checked as a signed number, so the -1 that psh_getval returns for no match is refused here
      // and the shown label stays.
      if (index < 0 || index >= static_cast<intptr_t>(n)) return -1;
      String label = entry_label(entries[index]);
      if (!label) return -1;  // a separator shows nothing to choose
      set_value(w, XtNlabel, reinterpret_cast<XtArgVal>(label));
      break;
    }
    default:
      // Buttons, labels, line labels and also PSH_TOGGLE items take a new label here; only
      // PSH_CHECK carries a state.
      set_value(w, XtNlabel, reinterpret_cast<XtArgVal>(value));
      break;
  }
  return 0;
}

XtPointer psh_getval(PSHEET *psh, const char *name) {
  // Null is ambiguous: an unknown name, an unset check box and menu index 0 all come back as null.
  PSHITEM *item = find_item(psh, name);
  if (!item) return nullptr;
  Widget w = item->widget;
  switch (item->type) {
    case PSH_TEXT:
    case PSH_EDIT: {
      String text = nullptr;
      XtVaGetValues(w, XtNstring, &text, nullptr);
      // The string belongs to the text widget: the caller must not free it, and should copy it
      // before the text changes.
      return text;
    }
    case PSH_CHECK: {
      Boolean state = False;
      XtVaGetValues(w, XtNstate, &state, nullptr);
      return reinterpret_cast<XtPointer>(intptr_t{state ? 1 : 0});
    }
    case PSH_MENU: {
      String shown = label_of(w);
      WidgetList entries;
      Cardinal n;
      entries_of(menu_of(w), &entries, &n);
      for (Cardinal k = 0; shown && k < n; k++) {
        String label = entry_label(entries[k]);
        // The first entry with the shown text wins, so of two entries with equal labels the second
        // is never reported. When no entry matches the button's label, as can happen before a
        // choice is made, the result is -1.
        if (label && std::strcmp(label, shown) == 0) return reinterpret_cast<XtPointer>(intptr_t{k});
      }
      return reinterpret_cast<XtPointer>(intptr_t{-1});
    }
    default:
      return label_of(w);
  }
}

// Returns as soon as the sheet is up; 0 means shown, and the user's answer arrives later through
// cb, which may be null.
int psh_handle(PSHEET *psh, PSHCB cb) {
  if (!psh) return -1;
  Dimension wlabels = equalize_labels(psh);
  widen_option_menus(psh);
  // Must follow the two width steps, whose results it adds up.
  place_buttons(psh, wlabels + widest_content(psh));

  psh->cb = cb;
  // This runs on every showing. Plain XtAddCallback calls would pile up, and one click would then
  // call cb several times.
  set_only_callback(psh->ok, cb_ok, psh);
  if (psh->cancel) set_only_callback(psh->cancel, cb_cancel, psh);

  db_addactions(psh->parent);
  XtInstallAllAccelerators(psh->form, psh->form);

  move_to_parent(psh->shell, psh->parent);
  // Popping up realizes the shell if it was not yet, so its window exists for the calls below.
  XtPopup(psh->shell, XtGrabExclusive);
  focus_first_text(psh);
  fix_size(psh->shell);
  db_closeproto(psh->shell);
  return 0;
}

void psh_delete(PSHEET *psh) {
  if (!psh) return;
  // Takes the form, the items and the buttons with it; the array freed next holds only the
  // records.
  if (psh->shell) XtDestroyWidget(psh->shell);
  std::free(psh->items);
  std::free(psh);
}
