// The additions around the drawing area and their places in the Form
// "main": the axes frame left of it ("axisLeft") and under it
// ("axisBottom"), the legend panel right of both ("legendPanel") and the
// status line under everything ("statusLine").  Each has a fixed width or
// height, is chained to the window's edges so that the drawing area alone
// takes every change of the window's size, and is shown as its resource
// says (showAxes, showStatus, showLegend: Boolean, default True) and as the
// View menu's toggles change it.  With all of them off the Form holds only
// the menu bar and the drawing area, placed as without them.
//
// Showing or hiding one keeps the drawing area's size: the window grows or
// shrinks around it.
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/SmeBSB.h>

#include <cstring>
#include <vector>

#include "app/furniture.h"
#include "app/state.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

struct SHOWN {
  Boolean axes, status, legend;
};
SHOWN shown;

XtResource resources[] = {
    {const_cast<String>("showAxes"), const_cast<String>("ShowAxes"), const_cast<String>(XtRBoolean),
     sizeof(Boolean), XtOffsetOf(SHOWN, axes), const_cast<String>(XtRImmediate), reinterpret_cast<XtPointer>(True)},
    {const_cast<String>("showStatus"), const_cast<String>("ShowStatus"), const_cast<String>(XtRBoolean),
     sizeof(Boolean), XtOffsetOf(SHOWN, status), const_cast<String>(XtRImmediate),
     reinterpret_cast<XtPointer>(True)},
    {const_cast<String>("showLegend"), const_cast<String>("ShowLegend"), const_cast<String>(XtRBoolean),
     sizeof(Boolean), XtOffsetOf(SHOWN, legend), const_cast<String>(XtRImmediate),
     reinterpret_cast<XtPointer>(True)},
};

Widget w_left, w_bottom, w_legend, w_status;

// The View menu's mark of a shown addition, 9 x 9.
constexpr unsigned char kCheckBits[] = {0x00, 0x01, 0x80, 0x01, 0xc0, 0x00, 0x61, 0x00, 0x33,
                                        0x00, 0x1e, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr int kCheckSize = 9;
Pixmap check;

Boolean *flag_of(const char *name) {
  if (!std::strcmp(name, "axes")) return &shown.axes;
  if (!std::strcmp(name, "status")) return &shown.status;
  if (!std::strcmp(name, "legend")) return &shown.legend;
  return nullptr;
}

// The marks of the View menu's toggles, and room for them in every entry.
void mark_toggles() {
  for (int i = 0; i < menu->icnt; i++) {
    Widget e = menu->items[i].entry;
    if (!XtIsSubclass(e, smeBSBObjectClass) || std::strcmp(XtName(XtParent(e)), "show") != 0) continue;
    Boolean *on = flag_of(XtName(e));
    XtVaSetValues(e, XtNleftMargin, kCheckSize + 6, XtNleftBitmap, on && *on ? check : None, nullptr);
  }
}

// The window's minimum size without the additions, as start-up sets it.
int base_w, base_h;  // the shell keeps them as int

// The minimum size of the window: what the drawing area must keep, and the
// additions shown.
void min_size() {
  int w = base_w, h = base_h;
  if (shown.axes) w += frame_left_width(), h += frame_bottom_height();
  if (shown.legend) w += legend_width();
  if (shown.status) h += status_height();
  XtVaSetValues(w_top, XtNminWidth, w, XtNminHeight, h, nullptr);
}

// How each child's edges follow the window: the drawing area takes every
// change, the left strip keeps its width, the bottom strip and the status
// line their heights, the legend its width at the right edge.
struct CHAINS {
  Widget *w;
  XtEdgeType left, right, top, bottom;
};
const CHAINS chains[] = {
    {&w_view, XtChainLeft, XtChainRight, XtChainTop, XtChainBottom},
    {&w_left, XtChainLeft, XtChainLeft, XtChainTop, XtChainBottom},
    {&w_bottom, XtChainLeft, XtChainRight, XtChainBottom, XtChainBottom},
    {&w_legend, XtChainRight, XtChainRight, XtChainTop, XtChainBottom},
    {&w_status, XtChainLeft, XtChainRight, XtChainBottom, XtChainBottom},
};

void set_chains(bool fixed) {
  for (const CHAINS &c : chains)
    XtVaSetValues(*c.w, XtNleft, fixed ? XtChainLeft : c.left, XtNright, fixed ? XtChainLeft : c.right, XtNtop,
                  fixed ? XtChainTop : c.top, XtNbottom, fixed ? XtChainTop : c.bottom, nullptr);
}

// Sets every place and size for the additions shown, then shows and hides
// them, keeping the drawing area's size.
//
// A Form whose children change lays them out at once and asks for its new
// size, but moves the children chained to its right and bottom edges by
// the change of its size as though it had been resized, and keeps those
// places as the ones it resizes from.  So while the children come and go
// every edge is chained to the top left, where nothing moves; the real
// chains follow once the Form has its new size.
void place() {
  const int bw = border_of(w_view);
  const int vw = width_of(w_view) + 2 * bw, vh = height_of(w_view) + 2 * bw;  // with the border
  const int lw = frame_left_width(), bh = frame_bottom_height();
  const int row = (shown.axes ? lw : 0) + vw + (shown.legend ? legend_width() : 0);
  const bool realized = XtIsRealized(w_top);
  if (realized) XtVaSetValues(w_top, XtNallowShellResize, True, nullptr);

  XawFormDoLayout(w_main, False);
  set_chains(true);
  XtVaSetValues(w_left, XtNfromVert, menu->bar, XtNwidth, lw, XtNheight, vh, nullptr);
  XtVaSetValues(w_view, XtNfromHoriz, shown.axes ? w_left : nullptr, nullptr);
  XtVaSetValues(w_bottom, XtNfromVert, w_view, XtNfromHoriz, w_left, XtNwidth, vw, XtNheight, bh, nullptr);
  XtVaSetValues(w_legend, XtNfromVert, menu->bar, XtNfromHoriz, w_view, XtNwidth, legend_width(), XtNheight,
                vh + (shown.axes ? bh : 0), nullptr);
  XtVaSetValues(w_status, XtNfromVert, shown.axes ? w_bottom : w_view, XtNwidth, row, nullptr);
  XawFormDoLayout(w_main, True);

  std::vector<Widget> on, off;
  for (auto [w, is] : {std::pair{w_left, shown.axes}, {w_bottom, shown.axes}, {w_legend, shown.legend},
                       {w_status, shown.status}})
    (is ? on : off).push_back(w);
  if (!off.empty()) XtUnmanageChildren(off.data(), static_cast<Cardinal>(off.size()));
  if (!on.empty()) XtManageChildren(on.data(), static_cast<Cardinal>(on.size()));
  set_chains(false);
  if (realized) {
    XtVaSetValues(w_top, XtNallowShellResize, False, nullptr);
    min_size();
  }
}

void toggle(const char *name) {
  Boolean *on = flag_of(name);
  if (!on) return;
  *on = !*on;
  place();
  mark_toggles();
  furn_refresh();
}

}  // namespace

void furn_create() {
  XtGetApplicationResources(w_top, &shown, resources, XtNumber(resources), nullptr, 0);
  w_left = frame_create(true);
  w_bottom = frame_create(false);
  w_legend = legend_create();
  w_status = status_create();
  check = XCreateBitmapFromData(display, DefaultRootWindow(display), reinterpret_cast<const char *>(kCheckBits),
                                kCheckSize, kCheckSize);
  mark_toggles();
  place();
  zoom_attach();
  zoom_actions();
  static XtActionsRec show[] = {{const_cast<String>("show"), show_action}};
  XtAppAddActions(appctx, show, XtNumber(show));
}

void furn_realized() {
  XtVaGetValues(w_top, XtNminWidth, &base_w, XtNminHeight, &base_h, nullptr);
  min_size();
  furn_refresh();
}

void furn_refresh() {
  frame_update();
  legend_update();
  status_update();
}

void furn_ptlset(const char *path) {
  zoom_reset(false);
  legend_recount();
  status_files(mdl.ptlset ? path : nullptr, nullptr, nullptr);
  furn_refresh();
}

void furn_data(const char *path, bool objects) {
  if (objects) zoom_reset(true);
  status_files(nullptr, objects ? path : nullptr, path);
  furn_refresh();
}

void mcb_show(Widget w, XtPointer, XtPointer) { toggle(XtName(w)); }

void show_action(Widget, XEvent *, String *params, Cardinal *n) {
  if (n && *n > 0) toggle(params[0]);
}

}  // namespace viewer
