// Small toolkit helpers shared by the widgets and the viewer: argument lists
// built through XtSetArg, a widget's width, height and label, the window
// manager's close request bound to an action, and the Home and End keys of
// text fields.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

#include <cstdio>

// Resource values travel as XtArgVal; building Args through XtSetArg keeps
// integers from being read back from varargs at the wrong width.
inline Arg arg(const char *name, XtArgVal value) {
  Arg a;
  XtSetArg(a, const_cast<String>(name), value);
  return a;
}

inline void set_value(Widget w, const char *name, XtArgVal value) {
  Arg a = arg(name, value);
  XtSetValues(w, &a, 1);
}

inline Dimension width_of(Widget w) {
  Dimension v = 0;
  XtVaGetValues(w, XtNwidth, &v, nullptr);
  return v;
}

inline Dimension height_of(Widget w) {
  Dimension v = 0;
  XtVaGetValues(w, XtNheight, &v, nullptr);
  return v;
}

inline String label_of(Widget w) {
  String s = nullptr;
  XtVaGetValues(w, XtNlabel, &s, nullptr);
  return s;
}

// Augments a text field's translations: Home and End go to the ends of the
// line.
constexpr char kHomeEndTranslations[] =
    "<Key>Home  : beginning-of-line()\n"
    "<Key>End   : end-of-line()\n";

// Makes the window manager's close request on a realized shell run the
// action call (for example "db_close()"): the protocol message is bound to
// it and WM_DELETE_WINDOW becomes the window's only protocol.  Returns that
// atom.
inline Atom wm_close_action(Widget shell, const char *call) {
  char text[128];
  std::snprintf(text, sizeof text, "<Message>WM_PROTOCOLS: %s", call);
  XtOverrideTranslations(shell, XtParseTranslationTable(text));
  Display *dpy = XtDisplay(shell);
  Atom delwin = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, XtWindow(shell), &delwin, 1);
  return delwin;
}
