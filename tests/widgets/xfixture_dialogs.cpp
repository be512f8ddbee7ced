#include "xfixture_dialogs.h"

#include "widgets/dialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Label.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <list>
#include <vector>

namespace dlgfix {

namespace {
// Fallback lists must outlive their application contexts, which stay open
// until the process ends (see close).
std::list<std::vector<const char *>> g_fallbacks;
}  // namespace

bool XApp::open(std::initializer_list<const char *> fallback) {
  std::vector<const char *> &list = g_fallbacks.emplace_back(fallback.begin(), fallback.end());
  list.push_back(nullptr);
  static char name[] = "memshade";
  char *argv[] = {name, nullptr};
  int argc = 1;
  top = XtOpenApplication(&app, "Memshade", nullptr, 0, &argc, argv,
                          const_cast<String *>(list.data()),
                          applicationShellWidgetClass, nullptr, 0);
  if (!top) return false;
  dpy = XtDisplay(top);
  return true;
}

bool XApp::realize(Dimension width, Dimension height) {
  // A shell without a managed child cannot be realized; tests that put
  // nothing into it get a plain placeholder.  (The shell's extension object
  // is a child too, but no widget.)
  WidgetList children = nullptr;
  Cardinal n = 0;
  XtVaGetValues(top, XtNchildren, &children, XtNnumChildren, &n, nullptr);
  bool content = false;
  for (Cardinal i = 0; i < n; i++) content |= XtIsWidget(children[i]) && XtIsManaged(children[i]);
  if (!content) {
    Arg a[2];
    XtSetArg(a[0], XtNwidth, width);
    XtSetArg(a[1], XtNheight, height);
    XtCreateManagedWidget("view", labelWidgetClass, top, a, 2);
  }
  XtRealizeWidget(top);
  return pump_until([this] { return is_viewable(top); });
}

// The application context and its display stay open until the process
// ends: the Athena widgets take stippled pixmaps from a per-screen cache and
// do not give all of them back (insensitive borders), so after a display is
// closed the next one, whose screen record may reuse the same memory, would
// be handed pixmaps of the closed connection.
void XApp::close() {
  if (top) {
    XtDestroyWidget(top);
    XSync(dpy, False);
  }
  top = nullptr;
  app = nullptr;
  dpy = nullptr;
}

void XApp::add_dialog_actions() {
  static XtActionsRec actions[] = {
      {const_cast<String>("db_focus"), db_focus},
      {const_cast<String>("db_next"), db_next},
      {const_cast<String>("db_close"), db_close},
  };
  XtAppAddActions(app, actions, XtNumber(actions));
}

void XApp::drain() {
  XSync(dpy, False);
  while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
}

bool XApp::pump_until(const std::function<bool()> &pred, int guard) {
  for (int i = 0; i < guard; i++) {
    if (pred()) return true;
    drain();
  }
  return pred();
}

Dimension width_of(Widget w) {
  Dimension v = 0;
  XtVaGetValues(w, XtNwidth, &v, nullptr);
  return v;
}

Dimension height_of(Widget w) {
  Dimension v = 0;
  XtVaGetValues(w, XtNheight, &v, nullptr);
  return v;
}

bool is_viewable(Widget w) {
  if (!XtIsRealized(w)) return false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a)) return false;
  return a.map_state == IsViewable;
}

void warp_into(Widget w, int x, int y) {
  XWarpPointer(XtDisplay(w), None, XtWindow(w), 0, 0, 0, 0, x, y);
  XSync(XtDisplay(w), False);
}

void type_key(Display *dpy, unsigned long keysym, bool alt) {
  KeyCode alt_code = XKeysymToKeycode(dpy, XK_Alt_L);
  KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (alt) XTestFakeKeyEvent(dpy, alt_code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  if (alt) XTestFakeKeyEvent(dpy, alt_code, False, CurrentTime);
  XSync(dpy, False);
}

void click(Display *dpy) {
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XSync(dpy, False);
}

void send_wm_delete(Widget shell) {
  Display *dpy = XtDisplay(shell);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = XtWindow(shell);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, XtWindow(shell), False, NoEventMask, &ev);
  XSync(dpy, False);
}

}  // namespace dlgfix
