// Small toolkit helpers shared by the widgets and the viewer: argument lists
// built through XtSetArg, a widget's width, height, border and label, a button's one
// callback, a pop-up shell placed and held at its size, the window manager's
// close request bound to an action, and the Home and End keys of text fields.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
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

inline Dimension border_of(Widget w) {
  Dimension v = 0;
  XtVaGetValues(w, XtNborderWidth, &v, nullptr);
  return v;
}

inline String label_of(Widget w) {
  String s = nullptr;
  XtVaGetValues(w, XtNlabel, &s, nullptr);
  return s;
}

// Makes cb (when not null) the button's only callback.
inline void set_only_callback(Widget button, XtCallbackProc cb, XtPointer data) {
  XtRemoveAllCallbacks(button, XtNcallback);
  if (cb) XtAddCallback(button, XtNcallback, cb, data);
}

// Places a pop-up shell at the position of the widget it belongs to.
inline void move_to_parent(Widget shell, Widget parent) {
  Position x = 0, y = 0;
  XtVaGetValues(parent, XtNx, &x, XtNy, &y, nullptr);
  Arg a[] = {arg(XtNx, x), arg(XtNy, y)};
  XtSetValues(shell, a, XtNumber(a));
}

// Keeps the window manager from resizing a shell that is up.
inline void fix_size(Widget shell) {
  int w = width_of(shell), h = height_of(shell);
  Arg a[] = {arg(XtNminWidth, w), arg(XtNmaxWidth, w), arg(XtNminHeight, h), arg(XtNmaxHeight, h)};
  XtSetValues(shell, a, XtNumber(a));
}

// Lifts the limits fix_size set, so that a dialog about to change its
// contents may take a new size: a window manager holds every size the
// client asks for, and the size a window is mapped with, to these limits.
inline void release_size(Widget shell) {
  Arg a[] = {arg(XtNminWidth, XtUnspecifiedShellInt), arg(XtNmaxWidth, XtUnspecifiedShellInt),
             arg(XtNminHeight, XtUnspecifiedShellInt), arg(XtNmaxHeight, XtUnspecifiedShellInt)};
  XtSetValues(shell, a, XtNumber(a));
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
