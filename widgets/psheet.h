// Property sheets: modal dialogs of labelled lines of text fields, option
// menus, toggles and buttons, with OK and optionally Cancel.  A sheet is
// built line by line once, then shown with psh_handle as often as needed;
// its items keep their values between showings.  Main thread only, like
// every toolkit call.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

// Item types.
enum {
  PSH_LABEL = 0,   // Label
  PSH_BUTTON = 1,  // Command
  PSH_TEXT = 2,    // read-only AsciiText
  PSH_EDIT = 3,    // editable AsciiText
  PSH_CHECK = 4,   // Toggle used as a check box
  PSH_TOGGLE = 5,  // Toggle
  PSH_MENU = 6,    // MenuButton used as an option menu
};

struct PSHITEM {
  Widget widget;
  int type;        // -1 for a line label, else an item type
};

// Called with the OK button and 1, or the Cancel button and 0; the sheet is
// already popped down.
using PSHCB = void (*)(Widget w, int ok);

struct PSHEET {
  Widget parent;   // the sheet is placed at its position
  Widget shell;    // TransientShell named like the sheet
  Widget form;     // Form "form"
  Widget ok;       // Command "ok"
  Widget cancel;   // Command "cancel", or null
  Widget curr;     // label of the line being filled
  Widget prev;     // label of the line above it
  Widget last;     // widget added last
  int icap, icnt;
  PSHITEM *items;
  PSHCB cb;
};

PSHEET *psh_create(const char *name, Widget parent, int cancel);
int psh_addline(PSHEET *psh, const char *name);
int psh_additem(PSHEET *psh, const char *name, int type, int width);
int psh_menuadd(PSHEET *psh, const char *menu, const char *entry);

// Values: texts as strings; check-box states and option-menu indices as
// integers carried in the pointer (use psh_int / (XtPointer)(intptr_t)).
int psh_setval(PSHEET *psh, const char *name, XtPointer value);
XtPointer psh_getval(PSHEET *psh, const char *name);

// An integer sheet value (check-box state, option-menu index) as passed to
// psh_setval; read one back with (int)(intptr_t)psh_getval(...).
inline XtPointer psh_int(intptr_t v) { return reinterpret_cast<XtPointer>(v); }

int psh_handle(PSHEET *psh, PSHCB cb);
void psh_delete(PSHEET *psh);
