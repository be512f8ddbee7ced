// The program's dialogs: the alert and about boxes, the keyboard actions
// shared by all dialogs, and property sheets (modal dialogs of labelled
// text fields, option menus, toggles and buttons with OK and Cancel).
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

// Shows msg in the alert box (created on the first call, kept afterwards);
// with msg null only creates it.  cb becomes the OK button's only callback;
// it must pop the box down.  0, or -1 when the box cannot be created.
int db_alert(Widget parent, XtCallbackProc cb, const char *msg);

// Shows the about box with logo 0, 1 or 2 (others: 0).  0 or -1.
int db_about(Widget parent, int logo, XtCallbackProc cb);

// Keyboard actions of every dialog ("db_focus", "db_next", "db_close").
void db_focus(Widget w, XEvent *event, String *params, Cardinal *nparams);
void db_next(Widget w, XEvent *event, String *params, Cardinal *nparams);
void db_close(Widget w, XEvent *event, String *params, Cardinal *nparams);

// --- Property sheets ---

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
using PSHCB = void (*)(Widget w, int ok, void *unused);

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
