// The keyboard protocol every dialog shares: the actions "db_focus",
// "db_next" and "db_close", the keys of a dialog's text fields that call
// them, and the window manager's close request, which runs db_close.  Main
// thread only, like every toolkit call.
#pragma once

#include <X11/Intrinsic.h>

#include "widgets/xtutil.h"

// db_focus: gives the keyboard focus of the dialog to the widget.
// db_next(n): moves it to the next editable text field of the same Form, or
// with a negative n to the previous one, round the end.
// db_close([ok|cancel|other]): closes the dialog by its buttons: no argument
// or "cancel" presses "cancel" (call data 0) where there is one; otherwise,
// or for "ok" and any other argument, "ok" is pressed with call data 1 ("ok"
// or none) or 2 (another argument); a dialog without either is popped down.
void db_focus(Widget w, XEvent *event, String *params, Cardinal *nparams);
void db_next(Widget w, XEvent *event, String *params, Cardinal *nparams);
void db_close(Widget w, XEvent *event, String *params, Cardinal *nparams);

// Registers the three actions with the application of w.
void db_addactions(Widget w);

// The keys of an editable text field in a dialog (an override): Tab to the
// next field, Return and Alt-o OK, Alt-c Cancel, a click takes the focus.
constexpr char DB_EDITKEYS[] =
    "<Key>Tab   : db_next()\n"
    "<Key>Return: db_close(ok)\n"
    "!Alt<Key>o : db_close(ok)\n"
    "!Alt<Key>c : db_close(cancel)\n"
    "<Btn1Down> : db_focus()\n";

// Routes the window manager's close request on a realized shell to
// db_close.
inline void db_closeproto(Widget shell) { wm_close_action(shell, "db_close()"); }
