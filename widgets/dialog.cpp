// The alert box and the about box.
//
// Each box is a TransientShell holding one Form "form", popped up with an
// exclusive grab at the position of the widget it belongs to, and fixed to
// its size once it is up.  The window manager's close request runs
// db_close, which presses OK (neither box has a Cancel button).

#include "widgets/dialog.h"

#include "widgets/dlgkeys.h"
#include "widgets/logos.h"
#include "widgets/xtutil.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>

namespace {

// What both boxes hold: the shell, its OK button and the display their
// pictures were made on.
struct Box {
  Widget shell, ok;
  Display *dpy;
};

struct Alert : Box {
  Widget msg;
  Pixmap icon;
  int proto;  // the close protocol is set up (after the first pop-up)
};
Alert g_alert;

struct About : Box {
  Pixmap logo;
  Colormap cmap;
  Pixel pixel;
  bool allocated;  // pixel came from XAllocColor and is ours to free
};
About g_about;

// The boxes live as long as their parent; when it goes, so does the state,
// and the next call builds them anew.
void alert_destroyed(Widget w, XtPointer, XtPointer) {
  if (g_alert.shell != w) return;
  if (g_alert.icon) XFreePixmap(g_alert.dpy, g_alert.icon);
  g_alert = Alert{};
}

void about_destroyed(Widget w, XtPointer, XtPointer) {
  if (g_about.shell != w) return;
  if (g_about.logo) XFreePixmap(g_about.dpy, g_about.logo);
  if (g_about.allocated) XFreeColors(g_about.dpy, g_about.cmap, &g_about.pixel, 1, 0);
  g_about = About{};
}

// Gives up a half-built box: the shell goes, and its state is forgotten at
// once, since the toolkit may defer the destruction.  Returns -1.
int abandon(Widget shell, XtCallbackProc destroyed) {
  XtDestroyWidget(shell);
  destroyed(shell, nullptr, nullptr);
  return -1;
}

// Creates a box's shell in parent, with `destroyed` to forget the box when
// the shell goes, and its Form "form".  The form, or null (nothing left).
Widget open_box(Box &box, const char *name, Widget parent, ArgList args, Cardinal nargs,
                XtCallbackProc destroyed) {
  Widget shell = XtCreatePopupShell(name, transientShellWidgetClass, parent, args, nargs);
  if (!shell) return nullptr;
  box.shell = shell;
  box.dpy = XtDisplay(shell);
  XtAddCallback(shell, XtNdestroyCallback, destroyed, nullptr);
  Arg fa[] = {arg(XtNborderWidth, 0)};
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, fa, XtNumber(fa));
  if (!form) abandon(shell, destroyed);
  return form;
}

int build_alert(Widget parent) {
  Arg sa[] = {arg(XtNallowShellResize, True)};
  Widget form = open_box(g_alert, "alertDlg", parent, sa, XtNumber(sa), alert_destroyed);
  if (!form) return -1;
  g_alert.icon = db_warnbitmap(parent);
  if (!g_alert.icon) return abandon(g_alert.shell, alert_destroyed);
  Arg ma[] = {arg(XtNborderWidth, 0), arg(XtNresizable, True),
              arg(XtNleftBitmap, static_cast<XtArgVal>(g_alert.icon))};
  g_alert.msg = XtCreateManagedWidget("msg", labelWidgetClass, form, ma, XtNumber(ma));
  if (!g_alert.msg) return abandon(g_alert.shell, alert_destroyed);
  Arg oa[] = {arg(XtNfromVert, reinterpret_cast<XtArgVal>(g_alert.msg)), arg(XtNresizable, True)};
  g_alert.ok = XtCreateManagedWidget("ok", commandWidgetClass, form, oa, XtNumber(oa));
  if (!g_alert.ok) return abandon(g_alert.shell, alert_destroyed);
  XtInstallAllAccelerators(form, form);
  return 0;
}

void alloc_logo_colour(Widget parent, const DBLOGO &look) {
  Screen *scr = XtScreen(parent);
  g_about.cmap = DefaultColormapOfScreen(scr);
  g_about.pixel = BlackPixelOfScreen(scr);
  g_about.allocated = false;
  if (look.black) return;
  XColor c{};
  c.red = look.r;
  c.green = look.g;
  c.blue = look.b;
  c.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(XtDisplay(parent), g_about.cmap, &c)) {
    g_about.pixel = c.pixel;
    g_about.allocated = true;
  }
}

int build_about(Widget parent, int logo) {
  const DBLOGO &look = db_logo(logo);
  Widget form = open_box(g_about, "aboutDlg", parent, nullptr, 0, about_destroyed);
  if (!form) return -1;
  Arg ia[] = {arg(XtNborderWidth, 0)};
  Widget info = XtCreateManagedWidget("info", labelWidgetClass, form, ia, XtNumber(ia));
  if (!info) return abandon(g_about.shell, about_destroyed);
  g_about.logo = db_logobitmap(parent, logo);
  if (!g_about.logo) return abandon(g_about.shell, about_destroyed);
  alloc_logo_colour(parent, look);
  Arg la[] = {arg(XtNborderWidth, 0), arg(XtNinternalWidth, 0),
              arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(info)),
              arg(XtNbitmap, static_cast<XtArgVal>(g_about.logo)),
              arg(XtNforeground, static_cast<XtArgVal>(g_about.pixel))};
  Widget logow = XtCreateManagedWidget("logo", labelWidgetClass, form, la, XtNumber(la));
  if (!logow) return abandon(g_about.shell, about_destroyed);
  Arg oa[] = {arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(info)),
              arg(XtNfromVert, reinterpret_cast<XtArgVal>(logow)), arg(XtNwidth, look.width)};
  g_about.ok = XtCreateManagedWidget("ok", commandWidgetClass, form, oa, XtNumber(oa));
  if (!g_about.ok) return abandon(g_about.shell, about_destroyed);
  XtInstallAllAccelerators(form, form);
  return 0;
}

}  // namespace

int db_alert(Widget parent, XtCallbackProc cb, const char *msg) {
  if (!parent) return -1;
  if (!g_alert.shell && build_alert(parent) != 0) return -1;
  if (!msg) return 0;
  set_only_callback(g_alert.ok, cb, nullptr);
  // The size fixed at the last pop-up would clamp a longer message.
  release_size(g_alert.shell);
  set_value(g_alert.msg, XtNlabel, reinterpret_cast<XtArgVal>(msg));
  // The label must stay as high as the warning symbol.
  if (height_of(g_alert.msg) < DB_WARNHEIGHT) set_value(g_alert.msg, XtNheight, DB_WARNHEIGHT);
  // Shrink OK first so that a shorter message lets the form shrink too.
  set_value(g_alert.ok, XtNwidth, 1);
  set_value(g_alert.ok, XtNwidth, width_of(g_alert.msg));
  move_to_parent(g_alert.shell, parent);
  XtPopup(g_alert.shell, XtGrabExclusive);
  fix_size(g_alert.shell);
  if (!g_alert.proto) {
    db_closeproto(g_alert.shell);
    g_alert.proto = 1;
  }
  return 0;
}

int db_about(Widget parent, int logo, XtCallbackProc cb) {
  if (!parent) return -1;
  bool first = !g_about.shell;
  if (first && build_about(parent, logo) != 0) return -1;
  set_only_callback(g_about.ok, cb, nullptr);
  move_to_parent(g_about.shell, parent);
  XtPopup(g_about.shell, XtGrabExclusive);
  if (first) {
    fix_size(g_about.shell);
    db_closeproto(g_about.shell);
  }
  return 0;
}
