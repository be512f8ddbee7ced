// The keyboard actions every dialog shares.

#include "widgets/dlgkeys.h"

#include <X11/Xaw/AsciiText.h>

#include <cstdint>
#include <cstring>

#include "util/numconv.h"

namespace {

XtActionsRec g_actions[] = {
    {const_cast<String>("db_focus"), db_focus},
    {const_cast<String>("db_next"), db_next},
    {const_cast<String>("db_close"), db_close},
};

// Judges by the caret, not the edit type: a text field that hides its caret is passed over by
// db_next.
bool is_editable_field(Widget w) {
  if (XtClass(w) != asciiTextWidgetClass) return false;
  Boolean caret = False;
  XtVaGetValues(w, XtNdisplayCaret, &caret, nullptr);
  return caret;
}

bool has_param(const String *params, const Cardinal *n) { return params && n && *n > 0 && params[0]; }

}  // namespace

void db_focus(Widget w, XEvent *, String *, Cardinal *) {
  // Counts on w being a direct child of the form, and the form of the shell.
  Widget form = XtParent(w);
  Widget shell = form ? XtParent(form) : nullptr;
  if (shell) XtSetKeyboardFocus(shell, w);
}

void db_next(Widget w, XEvent *, String *params, Cardinal *nparams) {
  Widget form = XtParent(w);
  if (!form || !XtIsComposite(form) || !XtParent(form)) return;
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(form, XtNchildren, &children, XtNnumChildren, &n, nullptr);
  Cardinal at = 0;
  while (at < n && children[at] != w) at++;
  if (at == n) return;
  bool back = has_param(params, nparams) && num_strtol(params[0], nullptr, 10) < 0;
  Cardinal i = at;
  // With three children, forward from 2 wraps to 0, and back from 0 wraps to 2. The walk stops at
  // w itself when no other field is editable, so it cannot run forever.
  do {
    i = back ? (i == 0 ? n - 1 : i - 1) : (i + 1 == n ? 0 : i + 1);
  } while (i != at && !is_editable_field(children[i]));
  XtSetKeyboardFocus(XtParent(form), children[i]);
}

void db_close(Widget w, XEvent *, String *params, Cardinal *nparams) {
  // Starts at w itself, since the close request arrives on the shell while keys arrive on a field
  // inside it.
  Widget shell = w;
  while (shell && !XtIsTransientShell(shell)) shell = XtParent(shell);
  if (!shell) return;
  const char *param = has_param(params, nparams) ? params[0] : nullptr;
  if (!param || std::strcmp(param, "cancel") == 0) {
    if (Widget cancel = XtNameToWidget(shell, "*cancel")) {
      XtCallCallbacks(cancel, XtNcallback, reinterpret_cast<XtPointer>(intptr_t{0}));
      return;
    }
  }
  if (Widget ok = XtNameToWidget(shell, "*ok")) {
    // "cancel" gets here only when the dialog has no such button, and then gives 2; no argument
    // gives 1.
    intptr_t how = (!param || std::strcmp(param, "ok") == 0) ? 1 : 2;
    XtCallCallbacks(ok, XtNcallback, reinterpret_cast<XtPointer>(how));
    return;
  }
  XtPopdown(shell);
}

void db_addactions(Widget w) {
  XtAppAddActions(XtWidgetToApplicationContext(w), g_actions, XtNumber(g_actions));
}
