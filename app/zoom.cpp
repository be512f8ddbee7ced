// Zoom and pan by pointer and keys, Home, and the history of views.
//
// In the drawing area: a drag with button 1 zooms into the rectangle it
// spans (at least kMinDrag pixels each way; less is a click and does
// nothing), the wheel (buttons 4 and 5) zooms about the pointer by
// kWheel, a drag with button 2 moves the map with the pointer.  The
// actions zoom(in|out) (about the area's centre, by kKeys), pan(left|
// right|up|down) (a tenth of the area), home() (the intervals the object
// table gave) and back() (the view before the last change) serve the keys.
// Every change is applied as the Attributes dialog applies what was typed
// (nav_apply) and remembered for back().
//
// While a drag goes on, only the frame and the status line show it (the
// rectangle inverted on the axes, the intervals it would give): the
// drawing area is never drawn on.  Pointer motion is taken up once the
// event queue is empty, for the last position only, so a fast pointer
// never queues up work.
#include <X11/StringDefs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/furniture.h"
#include "app/state.h"
#include "util/numconv.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

constexpr int kMinDrag = 3;        // pixels each way for a zoom rectangle
constexpr double kWheel = 0.8;     // interval factor per wheel step in
constexpr double kKeys = 0.5;      // per key press in
constexpr double kPanStep = 0.1;   // of the area per arrow key

NAVHISTORY history;
std::vector<AXRANGE> home;  // the object table's intervals, per numeric index

enum DRAG { DRAG_NONE, DRAG_ZOOM, DRAG_PAN };
DRAG drag = DRAG_NONE;
int x0, y0;            // where the drag started
int last_x, last_y;    // the pointer's last position
bool inside;           // over the drawing area
XtWorkProcId pending;  // the motion not yet taken up

bool ready() { return mdl.ptlset && mdl.ptltab && mdl.ranges; }
int area_w() { return width_of(w_view); }
int area_h() { return height_of(w_view); }

void change(const NAVVIEW &next) {
  NAVVIEW cur = nav_of(&view);
  if (next == cur) return;
  nav_push(&history, cur);
  nav_apply(&view, &mdl, next);
  redraw_all();
}

void refused() { status_show("the map cannot show that: zoom and pan stop here"); }

std::string interval(double a, double b) {
  char t[80];
  num_snprintf(t, sizeof t, "%g to %g", a, b);
  return t;
}

std::string describe(const char *what, const NAVVIEW &n) {
  std::string text = std::string(what) + ": " + mdl.names[n.hatt] + " " + interval(n.hmin, n.hmax);
  if (n.vatt != n.hatt) text += ", " + std::string(mdl.names[n.vatt]) + " " + interval(n.vmin, n.vmax);
  return text;
}

bool zoom_rect(int x1, int y1, NAVVIEW *out) {
  if (std::abs(x1 - x0) < kMinDrag || std::abs(y1 - y0) < kMinDrag) return false;
  return nav_rect(nav_of(&view), area_w(), area_h(), x0, y0, x1, y1, out);
}

// What a drag so far would do, shown on the frame and the status line.
void show_drag() {
  NAVVIEW next;
  if (drag == DRAG_ZOOM) {
    auto clamp = [](int v, int n) { return v < 0 ? 0 : v >= n ? n - 1 : v; };
    FRAMESPAN s{clamp(std::min(x0, last_x), area_w()), clamp(std::max(x0, last_x), area_w()),
                clamp(std::min(y0, last_y), area_h()), clamp(std::max(y0, last_y), area_h())};
    frame_span(&s);
    status_show(zoom_rect(last_x, last_y, &next) ? describe("zoom to", next) : "drag further to zoom");
  } else if (drag == DRAG_PAN) {
    if (nav_shift(nav_of(&view), area_w(), area_h(), last_x - x0, last_y - y0, &next))
      status_show(describe("pan to", next));
  }
}

Boolean take_motion(XtPointer) {
  pending = 0;
  if (!ready()) return True;
  if (drag != DRAG_NONE) show_drag();
  else if (inside) status_pointer(last_x, last_y);
  return True;
}

void motion_later() {
  if (!pending) pending = XtAppAddWorkProc(appctx, take_motion, nullptr);
}

void end_drag(int x, int y) {
  DRAG was = drag;
  drag = DRAG_NONE;
  NAVVIEW next;
  if (was == DRAG_ZOOM) {
    frame_span(nullptr);
    if (zoom_rect(x, y, &next)) change(next);
    else if (std::abs(x - x0) >= kMinDrag && std::abs(y - y0) >= kMinDrag) refused();
  } else if (was == DRAG_PAN && (x != x0 || y != y0)) {
    if (nav_shift(nav_of(&view), area_w(), area_h(), x - x0, y - y0, &next)) change(next);
    else refused();
  }
  if (inside) status_pointer(x, y);
  else status_left();
}

void on_pointer(Widget, XtPointer, XEvent *e, Boolean *) {
  switch (e->type) {
    case EnterNotify:
      inside = true;
      last_x = e->xcrossing.x;
      last_y = e->xcrossing.y;
      motion_later();
      break;
    case LeaveNotify:
      inside = false;
      if (drag == DRAG_NONE) status_left();
      break;
    case MotionNotify:
      last_x = e->xmotion.x;
      last_y = e->xmotion.y;
      motion_later();
      break;
    case ButtonPress: {
      if (!ready()) break;
      const XButtonEvent &b = e->xbutton;
      if (b.button == Button4 || b.button == Button5) {
        if (drag != DRAG_NONE) break;
        NAVVIEW next;
        if (nav_scale(nav_of(&view), area_w(), area_h(), b.x, b.y, b.button == Button4 ? kWheel : 1 / kWheel,
                      &next))
          change(next);
        else refused();
      } else if ((b.button == Button1 || b.button == Button2) && drag == DRAG_NONE) {
        drag = b.button == Button1 ? DRAG_ZOOM : DRAG_PAN;
        x0 = last_x = b.x;
        y0 = last_y = b.y;
      }
      break;
    }
    case ButtonRelease: {
      const XButtonEvent &b = e->xbutton;
      if ((drag == DRAG_ZOOM && b.button == Button1) || (drag == DRAG_PAN && b.button == Button2)) {
        if (ready()) end_drag(b.x, b.y);
        else drag = DRAG_NONE;
      }
      break;
    }
  }
}

// The first parameter of an action, or "".
const char *param(String *params, Cardinal *n) { return n && *n > 0 ? params[0] : ""; }

void zoom(Widget, XEvent *, String *params, Cardinal *n) {
  if (!ready()) return;
  const bool in = std::strcmp(param(params, n), "out") != 0;
  const int w = area_w(), h = area_h();
  NAVVIEW next;
  if (nav_scale(nav_of(&view), w, h, (w - 1) / 2.0, (h - 1) / 2.0, in ? kKeys : 1 / kKeys, &next)) change(next);
  else refused();
}

void pan(Widget, XEvent *, String *params, Cardinal *n) {
  if (!ready()) return;
  const char *to = param(params, n);
  const int w = area_w(), h = area_h();
  // The view goes that way: the map moves the other.
  double dx = 0, dy = 0;
  if (!std::strcmp(to, "left")) dx = kPanStep * (w - 1);
  else if (!std::strcmp(to, "right")) dx = -kPanStep * (w - 1);
  else if (!std::strcmp(to, "up")) dy = kPanStep * (h - 1);
  else if (!std::strcmp(to, "down")) dy = -kPanStep * (h - 1);
  else return;
  NAVVIEW next;
  if (nav_shift(nav_of(&view), w, h, dx, dy, &next)) change(next);
  else refused();
}

void go_home(Widget, XEvent *, String *, Cardinal *) {
  if (ready()) change(nav_home(nav_of(&view), home));
}

void back(Widget, XEvent *, String *, Cardinal *) {
  NAVVIEW prev;
  if (!ready() || !nav_pop(&history, &prev)) return;
  nav_apply(&view, &mdl, prev);
  redraw_all();
}

XtActionsRec actions[] = {
    {const_cast<String>("zoom"), zoom},
    {const_cast<String>("pan"), pan},
    {const_cast<String>("home"), go_home},
    {const_cast<String>("back"), back},
};

}  // namespace

void mcb_navigate(Widget w, XtPointer, XtPointer) {
  const char *name = XtName(w);
  String in[] = {const_cast<String>("in")}, out[] = {const_cast<String>("out")};
  Cardinal one = 1;
  if (!std::strcmp(name, "zoomin")) zoom(w, nullptr, in, &one);
  else if (!std::strcmp(name, "zoomout")) zoom(w, nullptr, out, &one);
  else if (!std::strcmp(name, "home")) go_home(w, nullptr, nullptr, nullptr);
  else if (!std::strcmp(name, "back")) back(w, nullptr, nullptr, nullptr);
}

void zoom_attach() {
  XtAddEventHandler(w_view, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                LeaveWindowMask,
                    False, on_pointer, nullptr);
}

void zoom_actions() { XtAppAddActions(appctx, actions, XtNumber(actions)); }

void zoom_reset(bool objects) {
  history.views.clear();
  home.clear();
  if (objects && mdl.ranges) home.assign(mdl.ranges, mdl.ranges + mdl.attcnt);
}

void zoom_remember(const NAVVIEW &before) {
  if (!(before == nav_of(&view))) nav_push(&history, before);
}

}  // namespace viewer
