#include "xfixture_dialogs.h"

#include "widgets/dlgkeys.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Label.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <poll.h>

#include <algorithm>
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

namespace {

// The error handler is process-wide: errors on the window manager's own
// connection (a window that went away under it, the redirect refused) are
// noted and dropped, all others go to the handler there was before.
Display *g_wm_dpy = nullptr;
std::atomic<bool> g_wm_error{false};
XErrorHandler g_prev_handler = nullptr;

int wm_error_handler(Display *dpy, XErrorEvent *ev) {
  if (dpy == g_wm_dpy) {
    g_wm_error = true;
    return 0;
  }
  return g_prev_handler ? g_prev_handler(dpy, ev) : 0;
}

// A width and height held within the size hints of win.
void clamp_to_hints(Display *dpy, Window win, int *w, int *h) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(dpy, win, &hints, &supplied)) return;
  if (hints.flags & PMinSize) {
    *w = std::max(*w, hints.min_width);
    *h = std::max(*h, hints.min_height);
  }
  if (hints.flags & PMaxSize) {
    *w = std::min(*w, hints.max_width);
    *h = std::min(*h, hints.max_height);
  }
}

bool geometry_of(Display *dpy, Window win, int *x, int *y, int *w, int *h, int *bw) {
  Window root;
  unsigned uw, uh, ubw, depth;
  if (!XGetGeometry(dpy, win, &root, x, y, &uw, &uh, &ubw, &depth)) return false;
  *w = static_cast<int>(uw);
  *h = static_cast<int>(uh);
  *bw = static_cast<int>(ubw);
  return true;
}

void grant_configure(Display *dpy, const XConfigureRequestEvent &req) {
  int x, y, w, h, bw;
  if (!geometry_of(dpy, req.window, &x, &y, &w, &h, &bw)) return;
  int nw = req.width, nh = req.height;
  clamp_to_hints(dpy, req.window, &nw, &nh);
  unsigned long mask = req.value_mask;
  if (nw != w) mask |= CWWidth;
  if (nh != h) mask |= CWHeight;
  XWindowChanges ch{};
  ch.x = req.x;
  ch.y = req.y;
  ch.width = nw;
  ch.height = nh;
  ch.border_width = req.border_width;
  ch.sibling = req.above;
  ch.stack_mode = req.detail;
  XConfigureWindow(dpy, req.window, static_cast<unsigned>(mask), &ch);
  // A request whose geometry ends up unchanged makes the server send no
  // ConfigureNotify; the client, waiting for one, gets a synthetic one, as
  // window managers send it.
  int nx = (mask & CWX) ? req.x : x, ny = (mask & CWY) ? req.y : y;
  int nbw = (mask & CWBorderWidth) ? req.border_width : bw;
  bool geometry_asked = mask & (CWX | CWY | CWWidth | CWHeight | CWBorderWidth);
  if (geometry_asked && nx == x && ny == y && nw == w && nh == h && nbw == bw) {
    XEvent ev{};
    ev.xconfigure.type = ConfigureNotify;
    ev.xconfigure.event = req.window;
    ev.xconfigure.window = req.window;
    ev.xconfigure.x = x;
    ev.xconfigure.y = y;
    ev.xconfigure.width = w;
    ev.xconfigure.height = h;
    ev.xconfigure.border_width = bw;
    XSendEvent(dpy, req.window, False, StructureNotifyMask, &ev);
  }
}

void grant_map(Display *dpy, Window win) {
  int x, y, w, h, bw;
  if (geometry_of(dpy, win, &x, &y, &w, &h, &bw)) {
    int nw = w, nh = h;
    clamp_to_hints(dpy, win, &nw, &nh);
    if (nw != w || nh != h) XResizeWindow(dpy, win, static_cast<unsigned>(nw), static_cast<unsigned>(nh));
  }
  XMapWindow(dpy, win);
}

}  // namespace

bool HintsWm::start() {
  if (dpy_) return true;
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return false;
  g_wm_dpy = dpy_;
  g_wm_error = false;
  g_prev_handler = XSetErrorHandler(wm_error_handler);
  XSelectInput(dpy_, DefaultRootWindow(dpy_), SubstructureRedirectMask);
  XSync(dpy_, False);
  if (g_wm_error) {  // BadAccess: someone else manages the screen
    stop();
    return false;
  }
  stop_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void HintsWm::stop() {
  if (!dpy_) return;
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  XCloseDisplay(dpy_);
  dpy_ = nullptr;
  XSetErrorHandler(g_prev_handler);
  g_wm_dpy = nullptr;
}

void HintsWm::run() {
  pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
  while (!stop_) {
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == ConfigureRequest) grant_configure(dpy_, ev.xconfigurerequest);
      else if (ev.type == MapRequest) grant_map(dpy_, ev.xmaprequest.window);
    }
    XFlush(dpy_);
    poll(&pfd, 1, 10);  // only bounds how soon stop() is noticed
  }
}

}  // namespace dlgfix
