// The program's dialogs: the alert box, the about box, the keyboard actions
// every dialog shares, and property sheets.
//
// Every dialog is a TransientShell holding one Form "form", popped up with
// an exclusive grab at the position of the widget it belongs to, and fixed
// to its size once it is up.  The window manager's close request runs
// db_close, which presses Cancel where there is one and OK otherwise.

#include "widgets/dialog.h"

#include "util/grow.h"
#include "util/numconv.h"
#include "widgets/xtutil.h"

#include <X11/Shell.h>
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

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// --- small toolkit helpers (and those of widgets/xtutil.h) -------------

constexpr char kEditOverride[] =
    "<Key>Tab   : db_next()\n"
    "<Key>Return: db_close(ok)\n"
    "!Alt<Key>o : db_close(ok)\n"
    "!Alt<Key>c : db_close(cancel)\n"
    "<Btn1Down> : db_focus()\n";

XtActionsRec g_actions[] = {
    {const_cast<String>("db_focus"), db_focus},
    {const_cast<String>("db_next"), db_next},
    {const_cast<String>("db_close"), db_close},
};

// Places shell at the parent's position.
void move_to_parent(Widget shell, Widget parent) {
  Position x = 0, y = 0;
  XtVaGetValues(parent, XtNx, &x, XtNy, &y, nullptr);
  Arg a[] = {arg(XtNx, x), arg(XtNy, y)};
  XtSetValues(shell, a, XtNumber(a));
}

// Keeps the window manager from resizing a shell that is up.
void fix_size(Widget shell) {
  int w = width_of(shell), h = height_of(shell);
  Arg a[] = {arg(XtNminWidth, w), arg(XtNmaxWidth, w),
             arg(XtNminHeight, h), arg(XtNmaxHeight, h)};
  XtSetValues(shell, a, XtNumber(a));
}

// Lifts the limits fix_size set, so that a dialog about to change its
// contents may take a new size: a window manager holds every size the
// client asks for, and the size a window is mapped with, to these limits.
void release_size(Widget shell) {
  Arg a[] = {arg(XtNminWidth, XtUnspecifiedShellInt), arg(XtNmaxWidth, XtUnspecifiedShellInt),
             arg(XtNminHeight, XtUnspecifiedShellInt), arg(XtNmaxHeight, XtUnspecifiedShellInt)};
  XtSetValues(shell, a, XtNumber(a));
}

// Routes the window manager's close request to db_close.
void install_close_protocol(Widget shell) { wm_close_action(shell, "db_close()"); }

void set_only_callback(Widget button, XtCallbackProc cb, XtPointer data) {
  XtRemoveAllCallbacks(button, XtNcallback);
  if (cb) XtAddCallback(button, XtNcallback, cb, data);
}

// A drawable of the parent's screen for making bitmaps.
Drawable drawable_of(Widget parent) {
  return XtIsRealized(parent) ? XtWindow(parent) : RootWindowOfScreen(XtScreen(parent));
}

// --- bitmaps -------------------------------------------------------------

// One-bit images in X bitmap layout: rows padded to whole bytes, the least
// significant bit of a byte leftmost.
template <int W, int H>
struct Bitmap {
  static constexpr int kStride = (W + 7) / 8;
  std::array<unsigned char, kStride * H> bits{};
  void set(int x, int y) { bits[static_cast<size_t>(y * kStride + x / 8)] |= 1u << (x % 8); }
  template <class Inside>
  void paint(Inside inside) {
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (inside(x + 0.5, y + 0.5)) set(x, y);
  }
};

// The warning symbol: an exclamation mark in a triangle standing on its base.
Bitmap<40, 32> make_warning() {
  Bitmap<40, 32> b;
  b.paint([](double x, double y) {
    constexpr double cx = 20.0, top = 1.0, base = 31.0, half = 19.5;
    if (y < top || y > base) return false;
    double hw = (y - top) * half / (base - top);  // half width at this row
    double dx = std::fabs(x - cx);
    if (dx > hw) return false;
    if (y > base - 2.5 || dx > hw - 3.0) return true;  // the outline
    bool bar = dx < 2.0 && y > 10.0 && y < 22.0;
    bool dot = dx < 2.0 && y > 24.0 && y < 27.5;
    return bar || dot;
  });
  return b;
}

double dist(double x, double y, double px, double py) { return std::hypot(x - px, y - py); }

// Logo 0: contour rings around three cluster centres, each pixel belonging
// to its nearest centre, so the rings meet at the cluster borders.
Bitmap<100, 100> make_logo0() {
  Bitmap<100, 100> b;
  b.paint([](double x, double y) {
    if (x < 2 || y < 2 || x > 98 || y > 98) return true;  // frame
    double d = std::fmin(dist(x, y, 34, 36),
                         std::fmin(dist(x, y, 67, 40), dist(x, y, 48, 70)));
    return d < 32 && std::fmod(d, 7.0) < 2.5;
  });
  return b;
}

// Logo 1: a halftone ramp of dots that grow from left to right.
Bitmap<100, 101> make_logo1() {
  Bitmap<100, 101> b;
  b.paint([](double x, double y) {
    constexpr double cell = 10.0;
    double r = 0.8 + 4.2 * x / 100.0;
    double fx = std::fmod(x, cell) - cell / 2, fy = std::fmod(y, cell) - cell / 2;
    return std::hypot(fx, fy) < r;
  });
  return b;
}

// Logo 2: concentric rings crossed by a diagonal band.
Bitmap<101, 100> make_logo2() {
  Bitmap<101, 100> b;
  b.paint([](double x, double y) {
    double d = dist(x, y, 50.5, 50.0);
    if (d > 48) return false;
    bool ring = std::fmod(d, 9.0) < 3.5;
    bool band = std::fabs((x - 50.5) - (y - 50.0)) < 6.0;
    return ring != band;
  });
  return b;
}

struct LogoLook {
  int width, height;
  bool black;  // drawn in the screen's black pixel
  unsigned short r, g, b;
};
constexpr LogoLook kLogos[] = {
    {100, 100, false, 0x2f00, 0xa500, 0x6800},
    {100, 101, true, 0, 0, 0},
    {101, 100, false, 0x0000, 0x9700, 0xd800},
};

Pixmap make_logo_bitmap(Display *dpy, Drawable d, int index) {
  switch (index) {
    case 1: {
      static const auto bm = make_logo1();
      return XCreateBitmapFromData(dpy, d, reinterpret_cast<const char *>(bm.bits.data()), 100, 101);
    }
    case 2: {
      static const auto bm = make_logo2();
      return XCreateBitmapFromData(dpy, d, reinterpret_cast<const char *>(bm.bits.data()), 101, 100);
    }
    default: {
      static const auto bm = make_logo0();
      return XCreateBitmapFromData(dpy, d, reinterpret_cast<const char *>(bm.bits.data()), 100, 100);
    }
  }
}

// --- the alert and about boxes -------------------------------------------

struct Alert {
  Widget shell, msg, ok;
  Pixmap icon;
  Display *dpy;
  int proto;  // the close protocol is set up (after the first pop-up)
};
Alert g_alert;

struct About {
  Widget shell, ok;
  Pixmap logo;
  Display *dpy;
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

int build_alert(Widget parent) {
  Arg sa[] = {arg(XtNallowShellResize, True)};
  Widget shell = XtCreatePopupShell("alertDlg", transientShellWidgetClass, parent, sa, XtNumber(sa));
  if (!shell) return -1;
  g_alert.shell = shell;
  g_alert.dpy = XtDisplay(shell);
  XtAddCallback(shell, XtNdestroyCallback, alert_destroyed, nullptr);
  auto fail = [shell] {
    XtDestroyWidget(shell);
    alert_destroyed(shell, nullptr, nullptr);  // destruction may be deferred
    return -1;
  };
  Arg fa[] = {arg(XtNborderWidth, 0)};
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, fa, XtNumber(fa));
  if (!form) return fail();
  static const auto warning = make_warning();
  g_alert.icon = XCreateBitmapFromData(XtDisplay(parent), drawable_of(parent),
                                       reinterpret_cast<const char *>(warning.bits.data()), 40, 32);
  if (!g_alert.icon) return fail();
  Arg ma[] = {arg(XtNborderWidth, 0), arg(XtNresizable, True),
              arg(XtNleftBitmap, static_cast<XtArgVal>(g_alert.icon))};
  g_alert.msg = XtCreateManagedWidget("msg", labelWidgetClass, form, ma, XtNumber(ma));
  if (!g_alert.msg) return fail();
  Arg oa[] = {arg(XtNfromVert, reinterpret_cast<XtArgVal>(g_alert.msg)), arg(XtNresizable, True)};
  g_alert.ok = XtCreateManagedWidget("ok", commandWidgetClass, form, oa, XtNumber(oa));
  if (!g_alert.ok) return fail();
  XtInstallAllAccelerators(form, form);
  return 0;
}

// Index and colour of a logo; unknown indices mean logo 0.
int logo_index(int logo) { return logo == 1 || logo == 2 ? logo : 0; }

void alloc_logo_colour(Widget parent, const LogoLook &look) {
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
  const LogoLook &look = kLogos[logo_index(logo)];
  Widget shell = XtCreatePopupShell("aboutDlg", transientShellWidgetClass, parent, nullptr, 0);
  if (!shell) return -1;
  g_about.shell = shell;
  g_about.dpy = XtDisplay(shell);
  XtAddCallback(shell, XtNdestroyCallback, about_destroyed, nullptr);
  auto fail = [shell] {
    XtDestroyWidget(shell);
    about_destroyed(shell, nullptr, nullptr);
    return -1;
  };
  Arg fa[] = {arg(XtNborderWidth, 0)};
  Widget form = XtCreateManagedWidget("form", formWidgetClass, shell, fa, XtNumber(fa));
  if (!form) return fail();
  Widget info = XtCreateManagedWidget("info", labelWidgetClass, form, fa, XtNumber(fa));
  if (!info) return fail();
  g_about.logo = make_logo_bitmap(XtDisplay(parent), drawable_of(parent), logo_index(logo));
  if (!g_about.logo) return fail();
  alloc_logo_colour(parent, look);
  Arg la[] = {arg(XtNborderWidth, 0), arg(XtNinternalWidth, 0),
              arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(info)),
              arg(XtNbitmap, static_cast<XtArgVal>(g_about.logo)),
              arg(XtNforeground, static_cast<XtArgVal>(g_about.pixel))};
  Widget logow = XtCreateManagedWidget("logo", labelWidgetClass, form, la, XtNumber(la));
  if (!logow) return fail();
  Arg oa[] = {arg(XtNfromHoriz, reinterpret_cast<XtArgVal>(info)),
              arg(XtNfromVert, reinterpret_cast<XtArgVal>(logow)), arg(XtNwidth, look.width)};
  g_about.ok = XtCreateManagedWidget("ok", commandWidgetClass, form, oa, XtNumber(oa));
  if (!g_about.ok) return fail();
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
  if (height_of(g_alert.msg) < 32) set_value(g_alert.msg, XtNheight, 32);
  // Shrink OK first so that a shorter message lets the form shrink too.
  set_value(g_alert.ok, XtNwidth, 1);
  set_value(g_alert.ok, XtNwidth, width_of(g_alert.msg));
  move_to_parent(g_alert.shell, parent);
  XtPopup(g_alert.shell, XtGrabExclusive);
  fix_size(g_alert.shell);
  if (!g_alert.proto) {
    install_close_protocol(g_alert.shell);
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
    install_close_protocol(g_about.shell);
  }
  return 0;
}

// --- keyboard actions ----------------------------------------------------

void db_focus(Widget w, XEvent *, String *, Cardinal *) {
  Widget form = XtParent(w);
  Widget shell = form ? XtParent(form) : nullptr;
  if (shell) XtSetKeyboardFocus(shell, w);
}

namespace {

bool is_editable_field(Widget w) {
  if (XtClass(w) != asciiTextWidgetClass) return false;
  Boolean caret = False;
  XtVaGetValues(w, XtNdisplayCaret, &caret, nullptr);
  return caret;
}

bool has_param(const String *params, const Cardinal *n) { return params && n && *n > 0 && params[0]; }

}  // namespace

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
  do {
    i = back ? (i == 0 ? n - 1 : i - 1) : (i + 1 == n ? 0 : i + 1);
  } while (i != at && !is_editable_field(children[i]));
  XtSetKeyboardFocus(XtParent(form), children[i]);
}

void db_close(Widget w, XEvent *, String *params, Cardinal *nparams) {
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
    intptr_t how = (!param || std::strcmp(param, "ok") == 0) ? 1 : 2;
    XtCallCallbacks(ok, XtNcallback, reinterpret_cast<XtPointer>(how));
    return;
  }
  XtPopdown(shell);
}

// --- property sheets -----------------------------------------------------

namespace {

constexpr size_t kItemStep = 32;  // item records added per reallocation
constexpr int kDist = 4;          // the Form's distance between neighbours

PSHITEM *find_item(PSHEET *psh, const char *name) {
  if (!psh || !name) return nullptr;
  Widget w = XtNameToWidget(psh->form, name);
  if (!w) return nullptr;
  for (int i = 0; i < psh->icnt; i++)
    if (psh->items[i].widget == w) return &psh->items[i];
  return nullptr;
}

int append_item(PSHEET *psh, Widget w, int type) {
  psh->items[psh->icnt++] = PSHITEM{w, type};
  return 0;
}

Widget menu_of(Widget button) { return XtNameToWidget(button, XtName(button)); }

void entries_of(Widget menu, WidgetList *list, Cardinal *n) {
  *list = nullptr;
  *n = 0;
  if (menu) XtVaGetValues(menu, XtNchildren, list, XtNnumChildren, n, nullptr);
}

// The text of a menu entry, or null for a separator.
String entry_label(Widget entry) {
  return XtIsSubclass(entry, smeBSBObjectClass) ? label_of(entry) : nullptr;
}

void cb_menu(Widget entry, XtPointer, XtPointer) {
  Widget button = XtParent(XtParent(entry));
  set_value(button, XtNlabel, reinterpret_cast<XtArgVal>(label_of(entry)));
}

void cb_ok(Widget w, XtPointer client, XtPointer) {
  auto *psh = static_cast<PSHEET *>(client);
  XtPopdown(XtParent(XtParent(w)));
  if (psh->cb) psh->cb(w, 1, nullptr);
}

void cb_cancel(Widget w, XtPointer client, XtPointer) {
  auto *psh = static_cast<PSHEET *>(client);
  XtPopdown(XtParent(XtParent(w)));
  if (psh->cb) psh->cb(w, 0, nullptr);
}

Widget create_item(PSHEET *psh, const char *name, int type) {
  Arg a[8];
  Cardinal n = 0;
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
    XtAugmentTranslations(w, XtParseTranslationTable(kHomeEndTranslations));
    XtOverrideTranslations(w, XtParseTranslationTable(kEditOverride));
  } else if (type == PSH_MENU) {
    if (!XtCreatePopupShell(name, simpleMenuWidgetClass, w, nullptr, 0)) {
      XtDestroyWidget(w);
      return nullptr;
    }
  }
  return w;
}

// Layout steps of psh_handle; all widths are the widgets' own (16-bit).
Dimension equalize_labels(PSHEET *psh) {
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
    content += first ? w : kDist + w + 2;
    first = false;
    if (content > widest) widest = content;
  }
  return widest;
}

// A width of 0 is refused by the server; tiny sheets get 1.
XtArgVal button_width(int w) { return static_cast<Dimension>(w) == 0 ? 1 : static_cast<Dimension>(w); }

void place_buttons(PSHEET *psh, int total) {
  auto below_last_line = reinterpret_cast<XtArgVal>(psh->curr);
  if (psh->cancel) {
    int okw = (total - 2) / 2;
    Arg oa[] = {arg(XtNwidth, button_width(okw)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->ok, oa, XtNumber(oa));
    Arg ca[] = {arg(XtNwidth, button_width(total - 2 - okw)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->cancel, ca, XtNumber(ca));
  } else {
    Arg oa[] = {arg(XtNwidth, button_width(total + kDist)), arg(XtNfromVert, below_last_line)};
    XtSetValues(psh->ok, oa, XtNumber(oa));
  }
}

void focus_first_text(PSHEET *psh) {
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
  if (!psh->form || !psh->ok || (cancel && !psh->cancel)) {
    XtDestroyWidget(psh->shell);
    std::free(psh);
    return nullptr;
  }
  return psh;
}

int psh_addline(PSHEET *psh, const char *name) {
  if (!psh || !name) return -1;
  if (grow_array(&psh->items, &psh->icap, static_cast<size_t>(psh->icnt) + 1, kItemStep, false) != 0)
    return -1;
  Arg a[] = {arg(XtNborderWidth, 0), arg(XtNjustify, XtJustifyLeft),
             arg(XtNfromVert, reinterpret_cast<XtArgVal>(psh->curr))};
  Widget label = XtCreateManagedWidget(name, labelWidgetClass, psh->form, a, XtNumber(a));
  if (!label) return -1;
  append_item(psh, label, -1);
  psh->prev = psh->curr;
  psh->curr = label;
  psh->last = label;
  return 0;
}

int psh_additem(PSHEET *psh, const char *name, int type, int width) {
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
      if (index < 0 || index >= static_cast<intptr_t>(n)) return -1;
      String label = entry_label(entries[index]);
      if (!label) return -1;  // a separator shows nothing to choose
      set_value(w, XtNlabel, reinterpret_cast<XtArgVal>(label));
      break;
    }
    default:
      set_value(w, XtNlabel, reinterpret_cast<XtArgVal>(value));
      break;
  }
  return 0;
}

XtPointer psh_getval(PSHEET *psh, const char *name) {
  PSHITEM *item = find_item(psh, name);
  if (!item) return nullptr;
  Widget w = item->widget;
  switch (item->type) {
    case PSH_TEXT:
    case PSH_EDIT: {
      String text = nullptr;
      XtVaGetValues(w, XtNstring, &text, nullptr);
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
        if (label && std::strcmp(label, shown) == 0) return reinterpret_cast<XtPointer>(intptr_t{k});
      }
      return reinterpret_cast<XtPointer>(intptr_t{-1});
    }
    default:
      return label_of(w);
  }
}

int psh_handle(PSHEET *psh, PSHCB cb) {
  if (!psh) return -1;
  Dimension wlabels = equalize_labels(psh);
  widen_option_menus(psh);
  place_buttons(psh, wlabels + widest_content(psh));

  psh->cb = cb;
  set_only_callback(psh->ok, cb_ok, psh);
  if (psh->cancel) set_only_callback(psh->cancel, cb_cancel, psh);

  XtAppAddActions(XtWidgetToApplicationContext(psh->parent), g_actions, XtNumber(g_actions));
  XtInstallAllAccelerators(psh->form, psh->form);

  move_to_parent(psh->shell, psh->parent);
  XtPopup(psh->shell, XtGrabExclusive);
  focus_first_text(psh);
  fix_size(psh->shell);
  install_close_protocol(psh->shell);
  return 0;
}

void psh_delete(PSHEET *psh) {
  if (!psh) return;
  if (psh->shell) XtDestroyWidget(psh->shell);
  std::free(psh->items);
  std::free(psh);
}
