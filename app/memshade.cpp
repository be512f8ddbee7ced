// Memshade: shows a prototype-less fuzzy cluster set as a membership map.
//
// One main window (menu bar and drawing area), the commands behind the menu
// entries and accelerator keys, the loads of description files and data
// tables, the painting of the map, and the settings dialogs.  All state is
// module-level; everything runs on the toolkit thread.
#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "app/memshade.h"
#include "map/render.h"
#include "cluster/attset3.h"
#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "cluster/scanner.h"
#include "table/attset.h"
#include "table/table.h"
#include "table/tabread.h"
#include "util/numconv.h"
#include "widgets/dialog.h"
#include "widgets/fselect.h"
#include "widgets/menu.h"
#include "widgets/xshades.h"

#include "fallback.h"  // generated from Memshade.ad: static const char *fallback[]

namespace {

// ---------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------

XtAppContext appctx;
Widget w_top, w_main, w_view;
MENU *menu;
Display *display;
int screen;
Window window;
GC gc;
Atom wm_delwin;
unsigned long grey, black, white;
bool have_grey;  // false when "grey" could not be allocated
SHADES *shades;

ATTSET *attset;
PTLSET *ptlset;
TABLE *ptltab;   // the objects (normalised when the cluster set is)
TABLE *table;    // the displayed table; may be ptltab itself
DISTMAT *distmat;
TABREAD *tread;

struct AXRANGE {
  double min, max;
};

int attcnt;
int domcnt;          // attributes of the domains; reads may append more
const char **names;  // numeric attribute names (owned by the ATTs)
int *map_fwd;        // numeric index -> attribute-set index
AXRANGE *ranges;
double *dists;       // n distances, c degrees, then scales and offs
double *scales, *offs;
int *nbids;          // pixel loop: neighbour ids; markers: x then y positions
size_t nbcap;        // ints in nbids (at least 2 n, and 2 N for the displayed table)

struct SELATT {
  int h_att;
  double h_min, h_max;
  int v_att;
  double v_min, v_max;
} selatt;

struct PARBLK {
  int nbcnt = 0;
  int graph = 0;
  int size = 6;
  int border = 0;
  int base = 1;
  int shdcnt = 32;
  int mode = 1;
  double coloff = 0.0;
} parblk;

constexpr size_t FMTLEN = 80;  // characters of a data format text

struct DATAFMT {
  int names = 1;
  char record[FMTLEN + 1] = "\\n";
  char field[FMTLEN + 1] = " ,\\t";
  char blank[FMTLEN + 1] = " \\t\\r";
  char null[FMTLEN + 1] = "?";
  char comment[FMTLEN + 1] = "#";
} datafmt;

char ldmsg[2112];
char buf[1280];
char fmt[256];

Widget db_atts, di_h_att, di_h_min, di_h_max, di_v_att, di_v_min, di_v_max;
PSHEET *psh_fmt, *psh_colors, *psh_marks, *psh_ngbors;

uint16_t owd, oht;

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// One row per code; row k belongs to code -k.  "error" rows are fatal,
// "warning" rows are shown in the alert box.
struct ERRMSG {
  const char *name;
  const char *type;
  const char *cls;
  const char *text;  // default format: only %s conversions and %%
  int args;          // string arguments the format takes
};

constexpr ERRMSG errmsgs[] = {
    {"error", "none", "Memshade.Error", "no error", 0},
    {"error", "nomem", "Memshade.Error", "not enough memory", 0},
    {"warning", "fopen", "Memshade.Warning", "cannot open file:\n%s", 1},
    {"warning", "fread", "Memshade.Warning", "read error on file:\n%s", 1},
    {"warning", "fwrite", "Memshade.Warning", "write error on file:\n%s", 1},
    {"warning", "parse", "Memshade.Warning",
     "parse error on file:\n%s\n(see terminal output for more information)", 1},
    {"warning", "create", "Memshade.Error", "cannot create cluster set", 0},
    {"warning", "attcnt", "Memshade.Error", "no numeric attributes", 0},
    {"warning", "data", "Memshade.Error", "a cluster set must be loaded first", 0},
    {"warning", "misfld", "Memshade.Error", "file %s:\nmismatch in number of records", 1},
    {"error", "init", "Memshade.Error", "initialization failed", 0},
    {"error", "widget", "Memshade.Error", "widget creation failed", 0},
    {"warning", "dialog", "Memshade.Warning", "cannot create dialog box", 0},
    {"warning", "color", "Memshade.Warning", "color allocation failed", 0},
    {"error", "gc", "Memshade.Error", "cannot create graphics context", 0},
    {"warning", "data", "Memshade.Error", "error loading data:\n%s", 1},
    {"error", "unknown", "Memshade.Error", "unknown error", 0},
};
constexpr int ERR_LAST = static_cast<int>(std::size(errmsgs)) - 1;  // row of "unknown error"
constexpr int ERR_DATA = 15;                                        // row of positive codes
constexpr int MAXARGS = 1;                                          // most args of any row

const ERRMSG &errrow(int code) {
  if (code > 0) return errmsgs[ERR_DATA];
  if (code < -ERR_LAST) return errmsgs[ERR_LAST];
  return errmsgs[-code];
}

// The number of %s conversions of f, or -1 when it holds any other
// conversion (including a lone % at its end).
int string_conversions(const char *f) {
  int n = 0;
  for (; *f; f++) {
    if (*f != '%') continue;
    if (f[1] == 's') n++;
    else if (f[1] != '%') return -1;
    f++;
  }
  return n;
}

// Writes f into out (size bytes, always terminated), %s taking the next
// argument and %% a percent sign; a longer text is cut.  f must have been
// checked with string_conversions against nargs.
void substitute(char *out, size_t size, const char *f, const char *const *args, int nargs) {
  size_t len = 0;
  int next = 0;
  auto put = [&](const char *s, size_t n) {
    size_t room = size - 1 - len;
    if (n > room) n = room;
    std::memcpy(out + len, s, n);
    len += n;
  };
  for (; *f && len + 1 < size; f++) {
    if (*f != '%') {
      put(f, 1);
      continue;
    }
    f++;
    if (*f == '%') {
      put("%", 1);
    } else {  // 's', as checked
      const char *a = next < nargs ? args[next] : "";
      next++;
      put(a, std::strlen(a));
    }
  }
  out[len] = '\0';
}

// Copies at most size - 1 characters of src and terminates.
void copy_bounded(char *dst, size_t size, const char *src) {
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

void menu_on() { mn_enable(menu, 1, 1); }
void menu_off() { mn_enable(menu, 1, 0); }

// Moves a dialog shell to the position of the top-level shell.
void place_at_top(Widget shell) {
  Position x = 0, y = 0;
  XtVaGetValues(w_top, XtNx, &x, XtNy, &y, nullptr);
  XtVaSetValues(shell, XtNx, x, XtNy, y, nullptr);
}

// The text of a dialog field cut to max characters (for number parsing).
const char *field_copy(const char *text, char *out, size_t max) {
  copy_bounded(out, max + 1, text);
  return out;
}

// Dialog fields hold C-notation numbers in every locale.  A field is read as
// far as it forms a number, and is 0 when it does not start with one; there
// is no message.  The colours sheet reads only the first 31 characters of
// its numbers.
double parse_double(const char *text) {
  char tmp[32];
  return num_strtod(field_copy(text, tmp, 31), nullptr);
}

long parse_long(const char *text) {
  char tmp[32];
  return num_strtol(field_copy(text, tmp, 31), nullptr, 10);
}

// The other dialogs read the whole text (strtol saturates at the long range).
double parse_double_all(const char *text) { return num_strtod(text, nullptr); }
long parse_long_all(const char *text) { return num_strtol(text, nullptr, 10); }

int clamp_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

void redraw_all() { redraw(w_view, nullptr, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Loaded state
// ---------------------------------------------------------------------------

void cleanup();

// Releases the reader, the displayed table (once, also when it is the
// object table), the neighbour matrix and then the cluster-set state.
void release_loaded() {
  if (tread) {
    trd_delete(tread, 1);
    tread = nullptr;
  }
  if (table && table != ptltab) tab_delete(table, 0);
  table = nullptr;
  if (distmat) {
    dm_delete(distmat);
    distmat = nullptr;
  }
  cleanup();
}

void cleanup() {
  if (ptltab) {
    tab_delete(ptltab, 0);
    ptltab = nullptr;
  }
  if (ptlset) {
    ptl_delete(ptlset);
    ptlset = nullptr;
  }
  if (attset) {
    as_delete(attset);
    attset = nullptr;
  }
  std::free(dists);
  dists = scales = offs = nullptr;
  std::free(nbids);
  nbids = nullptr;
  nbcap = 0;
  std::free(ranges);
  ranges = nullptr;
  std::free(map_fwd);
  map_fwd = nullptr;
  std::free(names);
  names = nullptr;
  attcnt = 0;
  domcnt = 0;
}

// Builds the neighbour matrix of tab for the current neighbour count;
// running out of memory is fatal.
void build_distmat(const TABLE *tab) {
  distmat = dm_create(tab->cnt, parblk.nbcnt);
  if (!distmat) error(-1);
  dm_fromtab(distmat, tab);
}

int col_create() {
  if (shades) {
    shd_delete(shades);
    shades = nullptr;
  }
  if (parblk.mode > 0) parblk.mode = ptlset->clusters;
  shades = shd_create(display, DefaultColormap(display, screen), parblk.mode, parblk.base,
                      parblk.shdcnt, parblk.coloff);
  return shades ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------

RNDAXES current_axes() {
  const AXRANGE &h = ranges[selatt.h_att], &v = ranges[selatt.v_att];
  return {map_fwd[selatt.h_att], map_fwd[selatt.v_att], h.min, h.max, v.min, v.max};
}

unsigned long shade_pixel(RNDPIX p) {
  int row = shades->colcnt > 0 && p.cluster < shades->colcnt ? p.cluster : 0;
  return shades->rows[row][p.shade];
}

// Paints the map in the area, one line per run of equal colour, walking
// each row from right to left.  Every line also covers the first pixel of
// the next run, which that run's line paints again.
void paint_map(const RNDGEOM *g, int ax, int ay, int aw, int ah) {
  RNDCTX ctx = {attset, ptlset, ptltab, map_fwd[selatt.h_att], map_fwd[selatt.v_att],
                parblk.nbcnt, shades->shdcnt, dists, nbids};
  unsigned long q = shades->rows[0][0];
  for (int py = ay; py < ay + ah; py++) {
    float v = rnd_rowval(g, py);
    int s = ax + aw;
    for (int px = ax + aw - 1; px >= ax; px--) {
      unsigned long p = shade_pixel(rnd_pixel(&ctx, rnd_colval(g, px), v));
      if (p != q) {
        XSetForeground(display, gc, q);
        XDrawLine(display, window, gc, s, py, px, py);
        s = px;
        q = p;
      }
    }
    XSetForeground(display, gc, q);
    XDrawLine(display, window, gc, s, py, ax - 1, py);
  }
}

// Protocol coordinates are 16-bit: a line whose ends lie outside that range
// is clipped to it first (in double), so that it keeps its direction
// instead of wrapping around.
constexpr double XMIN = -32768, XMAX = 32767;

bool clip_coord(double p, double q, double *t0, double *t1) {
  if (p == 0) return q >= 0;
  double r = q / p;
  if (p < 0) {
    if (r > *t1) return false;
    if (r > *t0) *t0 = r;
  } else {
    if (r < *t0) return false;
    if (r < *t1) *t1 = r;
  }
  return true;
}

void draw_line(int x0, int y0, int x1, int y1) {
  auto inside = [](int c) { return c >= XMIN && c <= XMAX; };
  if (inside(x0) && inside(y0) && inside(x1) && inside(y1)) {
    XDrawLine(display, window, gc, x0, y0, x1, y1);
    return;
  }
  double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0;
  double t0 = 0, t1 = 1;
  if (!clip_coord(-dx, x0 - XMIN, &t0, &t1) || !clip_coord(dx, XMAX - x0, &t0, &t1) ||
      !clip_coord(-dy, y0 - XMIN, &t0, &t1) || !clip_coord(dy, XMAX - y0, &t0, &t1))
    return;
  XDrawLine(display, window, gc, static_cast<int>(x0 + t0 * dx), static_cast<int>(y0 + t0 * dy),
            static_cast<int>(x0 + t1 * dx), static_cast<int>(y0 + t1 * dy));
}

struct EDGEDATA {
  const int *xs, *ys;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<EDGEDATA *>(data);
  draw_line(e->xs[j], e->ys[j], e->xs[t], e->ys[t]);
}

// Markers (and the graph under them) of the displayed table.
void paint_markers(const RNDGEOM *g) {
  int n = table->cnt;
  int *xs = nbids, *ys = nbids + n;  // nbids holds 2 n ints (grown on load)
  RNDAXES axes = current_axes();
  rnd_markers(table, &axes, g, xs, ys);
  unsigned long border = parblk.border == 1 ? white : black;
  // Without "grey" the fill is the colour opposite the border, so markers
  // stay visible and outlined.
  unsigned long fill = have_grey ? grey : parblk.border == 1 ? black : white;
  if (parblk.graph == 1) {
    XSetForeground(display, gc, border);
    EDGEDATA e = {xs, ys};
    rnd_edges(distmat, n, xs, draw_edge, &e);
  }
  // A marker larger than the protocol's 16-bit sizes is drawn at that size.
  long long d = parblk.size > 32767 ? 32767 : parblk.size;
  long long half = d / 2;
  for (int j = n - 1; j >= 0; j--) {
    if (xs[j] == RND_HIDDEN) continue;
    long long bx = xs[j] - half, by = ys[j] - half;
    if (bx < XMIN || bx > XMAX || by < XMIN || by > XMAX) continue;  // far outside the window
    XSetForeground(display, gc, fill);
    XFillArc(display, window, gc, static_cast<int>(bx), static_cast<int>(by), d, d, 0, 360 * 64);
    XSetForeground(display, gc, border);
    XDrawArc(display, window, gc, static_cast<int>(bx), static_cast<int>(by), d, d, 0, 360 * 64);
  }
}

// The prompt is always black: the graphics context keeps the colour the last
// map left in it (white outlines, a white shade), which on the white area
// would make the prompt invisible.
void show_prompt(const char *text) {
  XClearWindow(display, window);
  XSetForeground(display, gc, black);
  XDrawString(display, window, gc, 8, 16, text, static_cast<int>(std::strlen(text)));
}

// ---------------------------------------------------------------------------
// Axes dialog
// ---------------------------------------------------------------------------

const char *empty_list[] = {""};

Widget child(Widget parent, const char *name) { return XtNameToWidget(parent, name); }

// Builds one column of the axes dialog: label, list in a viewport, and the
// min and max fields with their labels.  0, or -1 at the first widget that
// cannot be created.
int listbox(Widget form, Widget left, const char *col) {
  char nm[4][16];
  std::snprintf(nm[0], sizeof nm[0], "l%s", col);
  std::snprintf(nm[1], sizeof nm[1], "v%s", col);
  std::snprintf(nm[2], sizeof nm[2], "%s_att", col);
  char lmin[16], fmin[16], lmax[16], fmax[16];
  std::snprintf(lmin, sizeof lmin, "l%s_min", col);
  std::snprintf(fmin, sizeof fmin, "%s_min", col);
  std::snprintf(lmax, sizeof lmax, "l%s_max", col);
  std::snprintf(fmax, sizeof fmax, "%s_max", col);

  // Horizontal placement shared by the column's widgets.
  auto place = [&](Arg *args, Cardinal n) {
    if (left) XtSetArg(args[n], XtNfromHoriz, left);
    else XtSetArg(args[n], XtNleft, XtChainLeft);
    return n + 1;
  };
  Arg a[12];
  Cardinal n;

  n = 0;
  XtSetArg(a[n], XtNborderWidth, 0), n++;
  XtSetArg(a[n], XtNjustify, XtJustifyLeft), n++;
  n = place(a, n);
  XtSetArg(a[n], XtNtop, XtChainTop), n++;
  XtSetArg(a[n], XtNbottom, XtChainTop), n++;
  Widget lab = XtCreateManagedWidget(nm[0], labelWidgetClass, form, a, n);
  if (!lab) return -1;

  n = 0;
  XtSetArg(a[n], XtNborderWidth, 1), n++;
  n = place(a, n);
  XtSetArg(a[n], XtNfromVert, lab), n++;
  XtSetArg(a[n], XtNallowHoriz, False), n++;
  XtSetArg(a[n], XtNallowVert, True), n++;
  XtSetArg(a[n], XtNuseRight, True), n++;
  XtSetArg(a[n], XtNtop, XtChainTop), n++;
  XtSetArg(a[n], XtNbottom, XtChainBottom), n++;
  Widget vp = XtCreateManagedWidget(nm[1], viewportWidgetClass, form, a, n);
  if (!vp) return -1;

  n = 0;
  XtSetArg(a[n], XtNborderWidth, 0), n++;
  XtSetArg(a[n], XtNverticalList, True), n++;
  XtSetArg(a[n], XtNdefaultColumns, 1), n++;
  XtSetArg(a[n], XtNforceColumns, True), n++;
  if (!XtCreateManagedWidget(nm[2], listWidgetClass, vp, a, n)) return -1;

  Widget above = vp;
  const char *labels[2] = {lmin, lmax}, *fields[2] = {fmin, fmax};
  for (int i = 0; i < 2; i++) {
    n = 0;
    XtSetArg(a[n], XtNborderWidth, 0), n++;
    XtSetArg(a[n], XtNjustify, XtJustifyLeft), n++;
    n = place(a, n);
    XtSetArg(a[n], XtNfromVert, above), n++;
    XtSetArg(a[n], XtNtop, XtChainBottom), n++;
    XtSetArg(a[n], XtNbottom, XtChainBottom), n++;
    Widget l = XtCreateManagedWidget(labels[i], labelWidgetClass, form, a, n);
    if (!l) return -1;
    n = 0;
    XtSetArg(a[n], XtNborderWidth, 1), n++;
    XtSetArg(a[n], XtNeditType, XawtextEdit), n++;
    XtSetArg(a[n], XtNfromHoriz, l), n++;
    XtSetArg(a[n], XtNfromVert, above), n++;
    XtSetArg(a[n], XtNtop, XtChainBottom), n++;
    XtSetArg(a[n], XtNbottom, XtChainBottom), n++;
    Widget f = XtCreateManagedWidget(fields[i], asciiTextWidgetClass, form, a, n);
    if (!f) return -1;
    above = f;
  }
  return 0;
}

void lcb_att(Widget w, XtPointer client, XtPointer call);
void dcb_atts(Widget w, XtPointer client, XtPointer call);

Dimension width_of(Widget w) {
  Dimension d = 0;
  XtVaGetValues(w, XtNwidth, &d, nullptr);
  return d;
}

void set_width(Widget w, Dimension d) { XtVaSetValues(w, XtNwidth, d, nullptr); }

// Builds the axes dialog; false (after the message) when a widget cannot be
// created.
bool build_atts() {
  Widget shell = XtCreatePopupShell("attDlg", transientShellWidgetClass, w_top, nullptr, 0);
  if (!shell) {
    error(-12);
    return false;
  }
  bool ok = false;
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, XtNborderWidth, 0, nullptr);
  Widget okb = nullptr, cancel = nullptr;
  if (form && listbox(form, nullptr, "h") == 0) {
    di_h_att = child(form, "*h_att");
    di_h_min = child(form, "h_min");
    di_h_max = child(form, "h_max");
    if (di_h_att) XtAddCallback(di_h_att, XtNcallback, lcb_att, reinterpret_cast<XtPointer>(0));
    Widget vh = child(form, "vh");
    if (di_h_att && di_h_min && di_h_max && vh && listbox(form, vh, "v") == 0) {
      di_v_att = child(form, "*v_att");
      di_v_min = child(form, "v_min");
      di_v_max = child(form, "v_max");
      if (di_v_att) XtAddCallback(di_v_att, XtNcallback, lcb_att, reinterpret_cast<XtPointer>(1));
      if (di_v_att && di_v_min && di_v_max) {
        okb = XtVaCreateManagedWidget("ok", commandWidgetClass, form, XtNfromVert, di_h_max, XtNleft,
                                      XtChainLeft, XtNtop, XtChainBottom, XtNbottom, XtChainBottom,
                                      nullptr);
        cancel = XtVaCreateManagedWidget("cancel", commandWidgetClass, form, XtNfromHoriz, okb,
                                         XtNfromVert, di_v_max, XtNtop, XtChainBottom, XtNright,
                                         XtChainRight, XtNbottom, XtChainBottom, nullptr);
        ok = okb && cancel;
      }
    }
  }
  if (!ok) {
    XtDestroyWidget(shell);
    error(-12);
    return false;
  }
  XtAddCallback(okb, XtNcallback, dcb_atts, reinterpret_cast<XtPointer>(1));
  XtAddCallback(cancel, XtNcallback, dcb_atts, reinterpret_cast<XtPointer>(0));

  // Column width: labels of one width, fields filling the rest.
  Widget labels[4] = {child(form, "lh_min"), child(form, "lh_max"), child(form, "lv_min"),
                      child(form, "lv_max")};
  Dimension l = width_of(labels[0]) > width_of(labels[1]) ? width_of(labels[0]) : width_of(labels[1]);
  if (l == 0) l = 1;
  for (int i = 2; i < 4; i++)
    if (width_of(labels[i]) > l) l = width_of(labels[i]);
  for (Widget w : labels) set_width(w, l);
  Dimension t = width_of(di_h_min);
  Dimension cw = static_cast<Dimension>(l + t + 4);
  if (cw < 150) cw = 150;
  for (Widget w : {child(form, "vh"), child(form, "vv"), okb, cancel}) set_width(w, cw);
  for (Widget w : {di_h_min, di_h_max, di_v_min, di_v_max})
    set_width(w, static_cast<Dimension>(cw - 4 - l));

  XtTranslations lists = XtParseTranslationTable(
      "<Btn1Down>,<Btn1Up>: Set()Notify()\n<Btn1Down>(2+):      dclick()");
  XtTranslations aug =
      XtParseTranslationTable("<Key>Home  : beginning-of-line()\n<Key>End   : end-of-line()\n");
  XtTranslations over = XtParseTranslationTable(
      "Shift<Key>Tab   : db_next(-1)\n<Key>Tab        : db_next(+1)\n"
      "Shift<Key>Return: db_close(ok)\n<Key>Return     : db_close(apply)\n"
      "<Key>Escape     : db_close(cancel)\n!Alt<Key>o      : db_close(ok)\n"
      "!Alt<Key>c      : db_close(cancel)\n<Btn1Down>      : db_focus()\n");
  XtAugmentTranslations(di_h_att, lists);
  XtAugmentTranslations(di_v_att, lists);
  for (Widget w : {di_h_min, di_h_max, di_v_min, di_v_max}) {
    XtAugmentTranslations(w, aug);
    XtOverrideTranslations(w, over);
  }
  XtInstallAllAccelerators(form, form);
  db_atts = shell;
  return true;
}

void set_field(Widget w, const char *text) { XtVaSetValues(w, XtNstring, text, nullptr); }

void set_field_num(Widget w, double v) {
  num_snprintf(buf, sizeof buf, "%g", v);
  set_field(w, buf);
}

const char *field_text(Widget w) {
  String s = nullptr;
  XtVaGetValues(w, XtNstring, &s, nullptr);
  return s ? s : "";
}

void open_atts() {
  bool built = false;
  if (!db_atts) {
    if (!build_atts()) return;
    built = true;
  }
  menu_off();
  if (names && attcnt > 0) {
    for (Widget l : {di_h_att, di_v_att})
      XawListChange(l, names, attcnt, 0, True);
    XawListHighlight(di_h_att, selatt.h_att);
    XawListHighlight(di_v_att, selatt.v_att);
    set_field_num(di_h_min, selatt.h_min);
    set_field_num(di_h_max, selatt.h_max);
    set_field_num(di_v_min, selatt.v_min);
    set_field_num(di_v_max, selatt.v_max);
  } else {
    for (Widget l : {di_h_att, di_v_att})
      XawListChange(l, empty_list, 1, 0, True);
    for (Widget f : {di_h_min, di_h_max, di_v_min, di_v_max}) set_field(f, "");
  }
  for (const char *vp : {"*vh", "*vv"}) XtVaSetValues(child(db_atts, vp), XtNheight, 120, nullptr);
  place_at_top(db_atts);
  XtPopup(db_atts, XtGrabExclusive);
  XtSetKeyboardFocus(db_atts, di_h_min);
  if (built) {
    Dimension w = 0, h = 0;
    XtVaGetValues(db_atts, XtNwidth, &w, XtNheight, &h, nullptr);
    XtVaSetValues(db_atts, XtNminWidth, w, XtNminHeight, h, nullptr);
    XtOverrideTranslations(db_atts, XtParseTranslationTable("<Message>WM_PROTOCOLS: db_close()"));
    XSetWMProtocols(display, XtWindow(db_atts), &wm_delwin, 1);
  }
}

void lcb_att(Widget, XtPointer client, XtPointer call) {
  auto *r = static_cast<XawListReturnStruct *>(call);
  if (!r || r->list_index == XAW_LIST_NONE || !ranges || r->list_index >= attcnt) return;
  bool vert = reinterpret_cast<intptr_t>(client) == 1;
  set_field_num(vert ? di_v_min : di_h_min, ranges[r->list_index].min);
  set_field_num(vert ? di_v_max : di_h_max, ranges[r->list_index].max);
}

// Takes the highlighted attribute of one column and its typed interval.
void apply_column(Widget list, Widget fmin, Widget fmax, int *att, double *lo, double *hi) {
  // The list hands out a fresh copy of its current entry; it is ours to free.
  XawListReturnStruct *r = XawListShowCurrent(list);
  if (!r) return;
  int i = r->list_index;
  XtFree(reinterpret_cast<char *>(r));
  if (i == XAW_LIST_NONE || i >= attcnt) return;
  *att = i;
  *lo = ranges[i].min = parse_double_all(field_text(fmin));
  *hi = ranges[i].max = parse_double_all(field_text(fmax));
}

void apply_atts() {
  if (ranges) {
    apply_column(di_h_att, di_h_min, di_h_max, &selatt.h_att, &selatt.h_min, &selatt.h_max);
    apply_column(di_v_att, di_v_min, di_v_max, &selatt.v_att, &selatt.v_min, &selatt.v_max);
  }
  redraw_all();
}

void dcb_atts(Widget, XtPointer client, XtPointer call) {
  bool okb = reinterpret_cast<intptr_t>(client) == 1;
  if (okb && reinterpret_cast<intptr_t>(call) == 2) {  // Return in a field: apply, stay up
    apply_atts();
    return;
  }
  XtPopdown(db_atts);
  menu_on();
  if (okb) apply_atts();
}

// ---------------------------------------------------------------------------
// Property sheets
// ---------------------------------------------------------------------------

struct SHEETLINE {
  const char *label;
  const char *item;
  int type;
  const char *entries[2];  // option menus: the entries in index order
};

constexpr SHEETLINE colors_lines[] = {
    {"lmode", "mode", PSH_MENU, {"color", "grey"}},
    {"lcoloff", "coloff", PSH_EDIT, {}},
    {"lbase", "base", PSH_MENU, {"black", "white"}},
    {"lshdcnt", "shdcnt", PSH_EDIT, {}},
};
constexpr SHEETLINE marks_lines[] = {
    {"lsize", "size", PSH_EDIT, {}},
    {"lborder", "border", PSH_MENU, {"black", "white"}},
};
constexpr SHEETLINE ngbors_lines[] = {
    {"lnbcnt", "nbcnt", PSH_EDIT, {}},
    {"lgraph", "graph", PSH_MENU, {"no", "yes"}},
};
constexpr SHEETLINE fmt_lines[] = {
    {"lnames", "names", PSH_MENU, {"no", "yes"}},
    {"lrecord", "record", PSH_EDIT, {}},
    {"lfield", "field", PSH_EDIT, {}},
    {"lblank", "blank", PSH_EDIT, {}},
    {"lnull", "null", PSH_EDIT, {}},
    {"lcomment", "comment", PSH_EDIT, {}},
};

// Builds a sheet with OK and Cancel; null when it cannot be created at all
// (no message), or, after "cannot create dialog box", when a part of it
// cannot be added.
PSHEET *build_sheet(const char *name, std::span<const SHEETLINE> lines) {
  PSHEET *psh = psh_create(name, w_top, 1);
  if (!psh) return nullptr;
  for (const SHEETLINE &l : lines) {
    bool ok = psh_addline(psh, l.label) == 0 && psh_additem(psh, l.item, l.type, 0) == 0;
    for (const char *e : l.entries)
      if (ok && e) ok = psh_menuadd(psh, l.item, e) == 0;
    if (!ok) {
      psh_delete(psh);
      error(-12);
      return nullptr;
    }
  }
  return psh;
}

int int_value(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }
const char *text_value(XtPointer p) { return p ? static_cast<const char *>(p) : ""; }

void set_real(PSHEET *psh, const char *item, double v) {
  num_snprintf(buf, sizeof buf, "%g", v);
  psh_setval(psh, item, buf);
}

void set_int(PSHEET *psh, const char *item, int v) {
  std::snprintf(buf, sizeof buf, "%d", v);
  psh_setval(psh, item, buf);
}

// Shows a built sheet; if it cannot be shown the menu bar comes back.
void show_sheet(PSHEET *psh, PSHCB cb) {
  if (psh_handle(psh, cb) != 0) {
    menu_on();
    error(-12);
  }
}

void dcb_colors(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  int c = ptlset ? ptlset->clusters : 1;
  parblk.mode = int_value(psh_getval(psh_colors, "mode")) ? 0 : c;
  parblk.coloff = parse_double(text_value(psh_getval(psh_colors, "coloff")));
  parblk.base = int_value(psh_getval(psh_colors, "base")) ? 1 : 0;
  long s = parse_long(text_value(psh_getval(psh_colors, "shdcnt")));
  parblk.shdcnt = s <= 0 ? 1 : s > 256 ? 256 : static_cast<int>(s);
  if (ptlset && col_create() != 0) error(-13);
  redraw_all();
}

void dcb_marks(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  long s = parse_long_all(text_value(psh_getval(psh_marks, "size")));
  parblk.size = s <= 0 ? 1 : clamp_int(s);
  parblk.border = int_value(psh_getval(psh_marks, "border")) ? 1 : 0;
  redraw_all();
}

void dcb_ngbors(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  long k = parse_long_all(text_value(psh_getval(psh_ngbors, "nbcnt")));
  if (k < 0) k = ptlset && ptlset->neighbours > 0 ? ptlset->neighbours : 0;
  parblk.nbcnt = clamp_int(k);
  parblk.graph = int_value(psh_getval(psh_ngbors, "graph")) ? 1 : 0;
  if (distmat) {
    dm_delete(distmat);
    distmat = nullptr;
  }
  const TABLE *tab = table ? table : ptltab;
  if (parblk.nbcnt > 0 && parblk.graph == 1 && tab) {
    // Attributes added by a failed read since the last repaint may have no
    // column in these tuples; the distance plane's marks exclude them.
    rnd_setmarks(attset, map_fwd[selatt.h_att], map_fwd[selatt.v_att]);
    build_distmat(tab);
  }
  redraw_all();
}

void dcb_format(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  datafmt.names = int_value(psh_getval(psh_fmt, "names")) == 0 ? 0 : 1;
  struct {
    const char *item;
    char *dst;
  } texts[] = {{"record", datafmt.record}, {"field", datafmt.field}, {"blank", datafmt.blank},
               {"null", datafmt.null}, {"comment", datafmt.comment}};
  for (auto &t : texts) copy_bounded(t.dst, FMTLEN + 1, text_value(psh_getval(psh_fmt, t.item)));
}

void open_colors() {
  if (!psh_colors && !(psh_colors = build_sheet("colorsDlg", colors_lines))) return;
  menu_off();
  psh_setval(psh_colors, "mode", psh_int(parblk.mode <= 0 ? 1 : 0));
  set_real(psh_colors, "coloff", parblk.coloff);
  psh_setval(psh_colors, "base", psh_int(parblk.base ? 1 : 0));
  set_int(psh_colors, "shdcnt", parblk.shdcnt);
  show_sheet(psh_colors, dcb_colors);
}

void open_marks() {
  if (!psh_marks && !(psh_marks = build_sheet("marksDlg", marks_lines))) return;
  menu_off();
  set_int(psh_marks, "size", parblk.size);
  psh_setval(psh_marks, "border", psh_int(parblk.border));
  show_sheet(psh_marks, dcb_marks);
}

void open_ngbors() {
  if (!psh_ngbors && !(psh_ngbors = build_sheet("ngborsDlg", ngbors_lines))) return;
  menu_off();
  set_int(psh_ngbors, "nbcnt", parblk.nbcnt);
  psh_setval(psh_ngbors, "graph", psh_int(parblk.graph));
  show_sheet(psh_ngbors, dcb_ngbors);
}

void open_format() {
  if (!psh_fmt && !(psh_fmt = build_sheet("fmtDlg", fmt_lines))) return;
  menu_off();
  psh_setval(psh_fmt, "names", psh_int(datafmt.names));
  psh_setval(psh_fmt, "blank", datafmt.blank);
  psh_setval(psh_fmt, "field", datafmt.field);
  psh_setval(psh_fmt, "record", datafmt.record);
  psh_setval(psh_fmt, "null", datafmt.null);
  psh_setval(psh_fmt, "comment", datafmt.comment);
  show_sheet(psh_fmt, dcb_format);
}

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

// Opens the file selector titled with the menu entry's label.
void open_selector(const char *entry, FSCB cb) {
  menu_off();
  String label = nullptr;
  if (Widget e = XtNameToWidget(menu->bar, entry)) XtVaGetValues(e, XtNlabel, &label, nullptr);
  if (fselect(w_top, label ? label : entry + 1, nullptr, nullptr, cb) != 0) {
    error(-12);
    menu_on();
  }
}

void do_ptlset() { open_selector("*ld_ptlset", dcb_ptlset); }

void do_data() {
  if (!ptlset) {
    error(-8);
    return;
  }
  open_selector("*ld_data", dcb_data);
}

void dcb_nop(Widget w, XtPointer, XtPointer) {
  for (Widget s = w; s; s = XtParent(s)) {
    if (XtIsTransientShell(s)) {
      XtPopdown(s);
      break;
    }
  }
  menu_on();
}

void do_about() {
  menu_off();
  if (db_about(w_top, 0, dcb_nop) != 0) error(-12);
}

[[noreturn]] void do_quit() {
  release_loaded();
  if (shades) {
    shd_delete(shades);
    shades = nullptr;
  }
  if (w_top) XtDestroyApplicationContext(appctx);
  std::exit(0);
}

// Actions (accelerators and translations) and menu callbacks: one behaviour
// each.
#define MS_COMMAND(action, menucb, body)                           \
  void action(Widget, XEvent *, String *, Cardinal *) { body(); } \
  void menucb(Widget, XtPointer, XtPointer) { body(); }

MS_COMMAND(ld_ptlset, mcb_ptlset, do_ptlset)
MS_COMMAND(ld_data, mcb_data, do_data)
MS_COMMAND(format, mcb_format, open_format)
MS_COMMAND(quit, mcb_quit, do_quit)
MS_COMMAND(atts, mcb_atts, open_atts)
MS_COMMAND(colors, mcb_colors, open_colors)
MS_COMMAND(marks, mcb_marks, open_marks)
MS_COMMAND(ngbors, mcb_ngbors, open_ngbors)
MS_COMMAND(about, mcb_about, do_about)
#undef MS_COMMAND

void mcb_redraw(Widget, XtPointer, XtPointer) { redraw_all(); }
void dclick(Widget, XEvent *, String *, Cardinal *) {
  if (db_atts) apply_atts();  // a resource may bind it before the dialog exists
}

XtActionsRec actions[] = {
    {const_cast<String>("ld_ptlset"), ld_ptlset}, {const_cast<String>("ld_data"), ld_data},
    {const_cast<String>("format"), format},       {const_cast<String>("quit"), quit},
    {const_cast<String>("atts"), atts},           {const_cast<String>("colors"), colors},
    {const_cast<String>("marks"), marks},         {const_cast<String>("ngbors"), ngbors},
    {const_cast<String>("redraw"), redraw},       {const_cast<String>("about"), about},
    {const_cast<String>("dclick"), dclick},       {const_cast<String>("db_focus"), db_focus},
    {const_cast<String>("db_next"), db_next},     {const_cast<String>("db_close"), db_close},
};

struct MENUENTRY {
  const char *title;  // non-null starts a new menu
  const char *entry;  // null: separator (in a menu) or nothing (title row)
  XtCallbackProc cb;
};

constexpr MENUENTRY menu_layout[] = {
    {"file", nullptr, nullptr},      {nullptr, "ld_ptlset", mcb_ptlset},
    {nullptr, "ld_data", mcb_data},  {nullptr, "format", mcb_format},
    {nullptr, nullptr, nullptr},     {nullptr, "quit", mcb_quit},
    {"actions", nullptr, nullptr},   {nullptr, "atts", mcb_atts},
    {nullptr, "colors", mcb_colors}, {nullptr, "marks", mcb_marks},
    {nullptr, "ngbors", mcb_ngbors}, {nullptr, nullptr, nullptr},
    {nullptr, "redraw", mcb_redraw}, {"help", nullptr, nullptr},
    {nullptr, "about", mcb_about},
};

void build_menu() {
  menu = mn_create(w_main);
  if (!menu) error(-1);
  for (const MENUENTRY &m : menu_layout) {
    int r = m.title ? mn_addtitle(menu, m.title, 0, nullptr, nullptr)
                    : mn_additem(menu, m.entry, 0, m.cb, nullptr);
    if (r != 0) error(-11);
  }
  if (mn_addtitle(menu, nullptr, 0, nullptr, nullptr) != 0) error(-11);
  mn_resize(menu, 400);
}

}  // namespace

// ---------------------------------------------------------------------------
// Public entry points
// ---------------------------------------------------------------------------

void error(int code, ...) {
  const ERRMSG &row = errrow(code);
  const char *args[MAXARGS] = {};
  va_list ap;
  va_start(ap, code);
  for (int i = 0; i < row.args; i++) {
    const char *a = va_arg(ap, const char *);
    args[i] = a ? a : "";
  }
  va_end(ap);
  String params[MAXARGS];
  for (int i = 0; i < row.args; i++) params[i] = const_cast<String>(args[i]);
  Cardinal nparams = static_cast<Cardinal>(row.args);
  auto S = [](const char *s) { return const_cast<String>(s); };

  if (std::strcmp(row.name, "error") == 0) {
    // Fatal rows take no arguments, so whatever text the database gives
    // them is printed as it stands, never used as a format.
    if (appctx) XtAppErrorMsg(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
    else XtErrorMsg(S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
    std::exit(1);  // an error handler must not return; never go on after a fatal error
  }

  // The database may replace the text, but only by one that asks for no
  // more than the default's string arguments: anything else (%n, %d, a
  // field width, an extra %s) could read or write where it must not.
  bool db_text = false;  // the database holds a text of its own for this row
  copy_bounded(fmt, sizeof fmt, row.text);
  if (appctx) {
    XtAppGetErrorDatabaseText(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), fmt,
                              sizeof fmt, nullptr);
    fmt[sizeof fmt - 1] = '\0';
    db_text = std::strcmp(fmt, row.text) != 0;
    int n = string_conversions(fmt);
    if (db_text && !(n >= 0 && n <= row.args)) copy_bounded(fmt, sizeof fmt, row.text);
  }
  substitute(buf, sizeof buf, fmt, args, row.args);  // cut at sizeof buf - 1 characters

  if (w_top && menu) menu_off();
  if (w_top && db_alert(w_top, dcb_nop, buf) == 0) return;
  if (menu) menu_on();
  if (!appctx) {
    std::fprintf(stderr, "Warning: %s\n", buf);
  } else if (!db_text) {
    XtAppWarningMsg(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
  } else {
    // The toolkit's handler would format the database text itself, unchecked;
    // hand it the text already formatted instead.
    XtAppWarning(appctx, buf);
  }
}

void redraw(Widget, XEvent *event, String *, Cardinal *) {
  if (!gc) {
    gc = XCreateGC(display, window, 0, nullptr);
    if (!gc) error(-14);
  }
  if (!ptlset || !ptltab) {
    show_prompt(ptlset ? "Load a data table." : "Load a cluster set.");
    return;
  }
  Dimension w = 0, h = 0;
  XtVaGetValues(w_view, XtNwidth, &w, XtNheight, &h, nullptr);
  int ax = 0, ay = 0, aw = w, ah = h;
  if (event && event->type == Expose && w == owd && h == oht) {
    const XExposeEvent &e = event->xexpose;
    ax = e.x, ay = e.y, aw = e.width, ah = e.height;
    XRectangle r = {static_cast<short>(ax), static_cast<short>(ay), static_cast<unsigned short>(aw),
                    static_cast<unsigned short>(ah)};
    XSetClipRectangles(display, gc, 0, 0, &r, 1, Unsorted);
  } else {
    XEvent ev;
    while (XCheckTypedWindowEvent(display, window, Expose, &ev)) {
    }
  }
  owd = w;
  oht = h;

  int hatt = map_fwd[selatt.h_att], vatt = map_fwd[selatt.v_att];
  rnd_setmarks(attset, hatt, vatt);
  RNDAXES axes = current_axes();
  double norm[4] = {scales[selatt.h_att], offs[selatt.h_att], scales[selatt.v_att], offs[selatt.v_att]};
  RNDGEOM g;
  rnd_geometry(&g, &axes, w, h, ptlset->normalized ? norm : nullptr);

  // Without a shade table the map cannot be painted: the area is cleared
  // and only the markers and the graph are drawn.
  if (shades) paint_map(&g, ax, ay, aw, ah);
  else if (aw > 0 && ah > 0) XClearArea(display, window, ax, ay, aw, ah, False);
  paint_markers(&g);
  XFlush(display);
  XSetClipMask(display, gc, None);
}

void dcb_ptlset(Widget, int ok, const char *path) {
  menu_on();
  if (!ok) return;
  SCANNER *scn = scn_create();
  if (!scn) error(-1);
  release_loaded();
  if (scn_open(scn, nullptr, path) != 0) {
    scn_delete(scn, 0);
    error(-2, path);
    return;
  }
  attset = as_create("domains", att_delete);
  if (!attset) {
    scn_delete(scn, 1);
    error(-1);
  }
  bool parsed = as_parse(attset, scn, 15, 1) == 0 && (ptlset = ptl_parse(scn)) != nullptr &&
                scn_eof(scn, 1) != 0;
  if (!parsed) {
    scn_delete(scn, 1);
    cleanup();
    error(-5, path);
    return;
  }
  scn_delete(scn, 1);

  domcnt = attset->cnt;
  attcnt = 0;
  for (int i = 0; i < attset->cnt; i++) {
    ATT *att = attset->atts[i];
    if (att->type == ATT_INTEGER) att_convert(att, ATT_REAL, nullptr);
    if (att->type == ATT_REAL) attcnt++;
  }
  if (attcnt == 0) {
    cleanup();
    error(-7);
    return;
  }

  // Scratch buffers for rendering, cleared so that nothing is ever read
  // unwritten.
  size_t n = static_cast<size_t>(ptlset->objects), c = static_cast<size_t>(ptlset->clusters);
  size_t na = static_cast<size_t>(attcnt);
  dists = static_cast<double *>(std::calloc(n + c + 2 * na, sizeof(double)));
  nbcap = 2 * n;
  nbids = static_cast<int *>(std::calloc(nbcap, sizeof(int)));
  names = static_cast<const char **>(std::calloc(na, sizeof(const char *)));
  ranges = static_cast<AXRANGE *>(std::calloc(na, sizeof(AXRANGE)));
  map_fwd = static_cast<int *>(std::calloc(na, sizeof(int)));
  if (!dists || !nbids || !names || !ranges || !map_fwd) error(-1);
  scales = dists + n + c;
  offs = scales + na;

  parblk.nbcnt = ptlset->neighbours > 0 ? ptlset->neighbours : 0;
  int j = 0;
  for (int i = 0; i < attset->cnt; i++) {
    if (attset->atts[i]->type != ATT_REAL) continue;
    names[j] = attset->atts[i]->name;
    map_fwd[j] = i;
    j++;
  }
  attcnt = j;
  selatt.h_att = 0;
  selatt.v_att = attcnt >= 2 ? 1 : 0;

  if (col_create() != 0) {
    error(-13);
    return;
  }
  if (ok > 1) return;
  redraw_all();
}

void dcb_data(Widget, int ok, const char *path) {
  menu_on();
  if (!ok || !ptlset) return;
  // Every attribute of the domains must have a column.  Attributes that an
  // earlier read appended for unknown column names are read when present
  // but never required: a file without them is still the right file.
  for (int i = 0; i < attset->cnt; i++) attset->atts[i]->mark = i < domcnt ? 1 : 0;
  TABLE *tab = tab_create("table", attset, tpl_delete);
  if (!tab) error(-1);
  tread = trd_create();
  if (!tread) {
    tab_delete(tab, 0);
    error(-1);
  }
  trd_allchs(tread, datafmt.record, datafmt.field, datafmt.blank, datafmt.null, datafmt.comment);
  if (trd_open(tread, nullptr, path) != 0) {
    tab_delete(tab, 0);
    trd_delete(tread, 0);
    tread = nullptr;
    error(-2, path);
    return;
  }
  int r = tab_read(tab, tread, datafmt.names ? RD_MARKED | RD_HEADER : RD_MARKED | RD_NUMNAMES);
  if (r < 0) {
    copy_bounded(ldmsg, sizeof ldmsg, as_errmsg(attset, nullptr, 0));  // before the reader goes
    tab_delete(tab, 0);
    trd_delete(tread, 1);
    tread = nullptr;
    error(-r, ldmsg);
    return;
  }
  trd_delete(tread, 1);
  tread = nullptr;

  if (ptltab) {
    if (table && table != ptltab) tab_delete(table, 0);
    table = nullptr;
  } else {
    if (tab->cnt != ptlset->objects) {
      tab_delete(tab, 0);
      error(-9, path);
      return;
    }
    for (int i = 0; i < attcnt; i++) {
      const ATT *att = attset->atts[map_fwd[i]];
      rnd_interval(att->min.f, att->max.f, &ranges[i].min, &ranges[i].max);
    }
    selatt.h_min = ranges[selatt.h_att].min;
    selatt.h_max = ranges[selatt.h_att].max;
    selatt.v_min = ranges[selatt.v_att].min;
    selatt.v_max = ranges[selatt.v_att].max;
    if (ptlset->normalized) {
      ptltab = tab_clone(tab, 0);
      if (!ptltab) error(-1);
      for (int i = 0; i < attcnt; i++) tab_colnorm(ptltab, map_fwd[i], &scales[i], &offs[i], 0.0, 1.0);
    } else {
      ptltab = tab;
    }
  }
  table = tab;

  // The marker positions of every displayed record must fit.
  size_t need = 2 * static_cast<size_t>(tab->cnt);
  if (need > nbcap) {
    void *p = std::realloc(nbids, need * sizeof(int));
    if (!p) error(-1);
    nbids = static_cast<int *>(p);
    std::memset(nbids + nbcap, 0, (need - nbcap) * sizeof(int));
    nbcap = need;
  }

  if (distmat) {
    dm_delete(distmat);
    distmat = nullptr;
  }
  if (parblk.nbcnt > 0 && parblk.graph == 1) build_distmat(table);
  redraw_all();
}

namespace {

// ---------------------------------------------------------------------------
// Accelerator resources
// ---------------------------------------------------------------------------

// For a text it cannot parse, the toolkit's converter fails and the widget
// keeps whatever the resource fetch then leaves in it: the text's bytes
// taken as a table, which crashes the first installation.  All accelerator
// resources are therefore converted through accelerators_cvt: a text the
// toolkit refuses is reported, and the widget gets its table from the
// compiled-in resources instead, or none when they give it none.

// The compiled-in accelerator text for w, or null.
const char *builtin_accelerators(Widget w) {
  static const XrmDatabase db = [] {
    XrmDatabase d = nullptr;
    for (const char *const *line = fallback; *line; line++) XrmPutLineResource(&d, *line);
    return d;
  }();
  // The resource's full name and class, outermost first, as the toolkit
  // builds them: the top shell's class is the application's.
  constexpr int kDepth = 64;
  XrmQuark names[kDepth + 2], classes[kDepth + 2];
  int n = 0;
  for (Widget p = w; p; p = XtParent(p)) n++;
  if (n > kDepth) return nullptr;
  names[n] = XrmPermStringToQuark(XtNaccelerators);
  classes[n] = XrmPermStringToQuark(XtCAccelerators);
  names[n + 1] = classes[n + 1] = NULLQUARK;
  int i = n;
  for (Widget p = w; p; p = XtParent(p)) {
    i--;
    names[i] = XrmStringToQuark(XtName(p));
    classes[i] = XrmStringToQuark(XtClass(p)->core_class.class_name);
  }
  String app_name = nullptr, app_class = nullptr;
  XtGetApplicationNameAndClass(XtDisplayOfObject(w), &app_name, &app_class);
  if (app_class) classes[0] = XrmStringToQuark(app_class);
  XrmRepresentation type;
  XrmValue value;
  if (!XrmQGetResource(db, names, classes, &type, &value)) return nullptr;
  return value.addr;
}

// String to AcceleratorTable, with the widget as its one conversion argument.
Boolean accelerators_cvt(Display *dpy, XrmValue *args, Cardinal *, XrmValue *from, XrmValue *to,
                         XtPointer *data) {
  Cardinal none = 0;
  const XrmValue dest = *to;
  if (XtCvtStringToAcceleratorTable(dpy, nullptr, &none, from, to, data)) return True;
  if (dest.addr && dest.size < sizeof(XtAccelerators)) return False;  // no room: not the text's fault
  *to = dest;
  Widget w = *reinterpret_cast<Widget *>(args[0].addr);
  const char *text = builtin_accelerators(w);
  String name = const_cast<String>(XtName(w));
  Cardinal one = 1;
  XtAppWarningMsg(XtDisplayToApplicationContext(dpy), const_cast<String>("accelerators"),
                  const_cast<String>(text ? "replaced" : "ignored"), const_cast<String>("Memshade.Warning"),
                  const_cast<String>(text ? "unusable accelerators of %s replaced by the compiled-in ones"
                                          : "unusable accelerators of %s ignored"),
                  &name, &one);
  if (text) {
    XrmValue src{static_cast<unsigned>(std::strlen(text) + 1), const_cast<XPointer>(text)};
    if (XtCvtStringToAcceleratorTable(dpy, nullptr, &none, &src, to, data)) return True;
    *to = dest;
  }
  static XtAccelerators empty = nullptr;
  if (to->addr) *reinterpret_cast<XtAccelerators *>(to->addr) = nullptr;
  else to->addr = reinterpret_cast<XPointer>(&empty);
  to->size = sizeof(XtAccelerators);
  return True;
}

XtConvertArgRec accelerators_args[] = {
    {XtWidgetBaseOffset, reinterpret_cast<XtPointer>(XtOffsetOf(WidgetRec, core.self)), sizeof(Widget)}};

}  // namespace

void ms_startup(int argc, char **argv) {
  // A standard error stream whose reader has gone must not end the viewer:
  // its diagnostics are then lost, but the window goes on.  A lost X
  // connection still ends it, through the toolkit's I/O error handler.
  std::signal(SIGPIPE, SIG_IGN);
  // For every application context, also the one about to be opened.
  XtSetTypeConverter(XtRString, XtRAcceleratorTable, accelerators_cvt, accelerators_args,
                     XtNumber(accelerators_args), XtCacheNone, nullptr);
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  w_top = XtOpenApplication(&appctx, "Memshade", nullptr, 0, &argc, argv,
                            const_cast<String *>(fallback), applicationShellWidgetClass, nullptr, 0);
  if (!w_top) error(-10);

  w_main = XtVaCreateManagedWidget("main", formWidgetClass, w_top, XtNdefaultDistance, 0,
                                   XtNresizable, True, nullptr);
  if (!w_main) error(-11);
  build_menu();

  w_view = XtVaCreateManagedWidget("view", widgetClass, w_main, XtNfromVert, menu->bar, XtNleft,
                                   XtChainLeft, XtNtop, XtChainTop, XtNright, XtChainRight, XtNbottom,
                                   XtChainBottom, XtNresizable, True, nullptr);
  if (!w_view) error(-11);
  XtVaSetValues(w_view, XtNwidth, 400, XtNheight, 400, nullptr);
  // With a minimum size but no base size, the window manager protocol takes
  // the minimum as the base and -geometry WxH would yield (120+W)x(90+H);
  // a zero base keeps the requested size exact.
  XtVaSetValues(w_top, XtNminWidth, 120, XtNminHeight, 90, XtNbaseWidth, 0, XtNbaseHeight, 0, nullptr);
  XtOverrideTranslations(w_view, XtParseTranslationTable("<Expose>: redraw()"));

  XtAppAddActions(appctx, actions, XtNumber(actions));
  XtInstallAllAccelerators(w_main, w_main);

  XtRealizeWidget(w_top);
  display = XtDisplay(w_top);
  window = XtWindow(w_view);

  if (db_alert(w_top, dcb_nop, nullptr) != 0) error(-11);

  XtOverrideTranslations(w_top, XtParseTranslationTable("<Message>WM_PROTOCOLS: quit()"));
  wm_delwin = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, XtWindow(w_top), &wm_delwin, 1);

  screen = DefaultScreen(display);
  black = BlackPixel(display, screen);
  white = WhitePixel(display, screen);
  XColor exact, shown;
  have_grey = XAllocNamedColor(display, DefaultColormap(display, screen), "grey", &shown, &exact) != 0;
  if (have_grey) grey = shown.pixel;
  else error(-13);

  if (argc > 1) dcb_ptlset(nullptr, 2, argv[1]);
  if (argc > 2) dcb_data(nullptr, 1, argv[2]);
}

XtAppContext ms_appctx() { return appctx; }
Widget ms_toplevel() { return w_top; }
Widget ms_view() { return w_view; }
const char *ms_alerttext() { return buf; }

#ifndef MEMSHADE_NO_MAIN
int main(int argc, char **argv) {
  ms_startup(argc, argv);
  XtAppMainLoop(appctx);
  return 0;
}
#endif
