// Zoom, pan and the history of views (see navigate.h).
#include "map/navigate.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

namespace {

// An interval the map can show: finite ends within the float range.
bool showable(double a, double b) { return std::fabs(a) <= FLT_MAX && std::fabs(b) <= FLT_MAX; }

// An interval zoomed into from (a0, b0) to (a, b) must keep a float step
// of its values per pixel at least: narrower, the map shows the same
// colours in blocks.
bool resolvable(double a0, double b0, double a, double b, int len) {
  // Panning and zooming out pass here, even when the interval is still finer than the limit below,
  // so a view that is already too narrow can be widened again.
  if (std::fabs(b - a) >= std::fabs(b0 - a0)) return true;  // not narrower
  // Float steps grow with magnitude, so the end farther from 0 sets the limit. The FLT_MIN floor
  // keeps the limit above 0 when both ends are 0, and an interval of no width is then refused.
  double top = std::max({std::fabs(a), std::fabs(b), static_cast<double>(FLT_MIN)});
  // For 101 pixels and a larger end of 1000 the width must be at least 100 * 1000 * FLT_EPSILON,
  // about 0.012.
  return std::fabs(b - a) >= (len - 1) * top * FLT_EPSILON;
}

// The one place where nav_rect, nav_scale and nav_shift write *out, after their last read of cur,
// so out may point to cur itself. A NaN end fails the comparisons in showable and is refused.
bool accept(const NAVVIEW &cur, const NAVVIEW &next, int w, int h, NAVVIEW *out) {
  if (!showable(next.hmin, next.hmax) || !showable(next.vmin, next.vmax)) return false;
  if (!resolvable(cur.hmin, cur.hmax, next.hmin, next.hmax, w) ||
      !resolvable(cur.vmin, cur.vmax, next.vmin, next.vmax, h))
    return false;
  *out = next;
  return true;
}

// The ends belong to the centres of the first and last column, hence w - 1: 0 .. 10 over 101
// columns gives 0.1. Callers refuse w < 2 first, which would divide by 0. A reversed axis gives a
// negative step.
double hstep(const NAVVIEW &v, int w) { return (v.hmax - v.hmin) / (w - 1); }
double vstep(const NAVVIEW &v, int h) { return (v.vmax - v.vmin) / (h - 1); }

}  // namespace

NAVVIEW nav_of(const MAPVIEW *v) { return {v->hatt, v->vatt, v->hmin, v->hmax, v->vmin, v->vmax}; }

void nav_apply(MAPVIEW *v, MODEL *m, const NAVVIEW &n) {
  assert(m->ranges && n.hatt >= 0 && n.hatt < m->attcnt && n.vatt >= 0 && n.vatt < m->attcnt);
  m->ranges[n.hatt] = {n.hmin, n.hmax};
  m->ranges[n.vatt] = {n.vmin, n.vmax};
  v->hatt = n.hatt;
  v->vatt = n.vatt;
  // Must follow the writes above, since it takes the intervals from m->ranges for the axes v now
  // names.
  view_ranges(v, m);
}

bool nav_rect(const NAVVIEW &cur, int w, int h, int x0, int y0, int x1, int y1, NAVVIEW *out) {
  if (w < 2 || h < 2) return false;
  // The corners may come in any order. A rectangle wholly beyond one edge collapses onto that edge
  // and is refused below.
  int left = std::clamp(std::min(x0, x1), 0, w - 1), right = std::clamp(std::max(x0, x1), 0, w - 1);
  int top = std::clamp(std::min(y0, y1), 0, h - 1), bottom = std::clamp(std::max(y0, y1), 0, h - 1);
  if (left == right || top == bottom) return false;
  const double sx = hstep(cur, w), sy = vstep(cur, h);
  NAVVIEW next = cur;
  // With 0 .. 10 over 101 columns, columns 20 and 70 give 2 .. 7. Rows count down from vmax, so
  // the top row yields the new vmax.
  next.hmin = cur.hmin + left * sx;
  next.hmax = cur.hmin + right * sx;
  next.vmax = cur.vmax - top * sy;
  next.vmin = cur.vmax - bottom * sy;
  return accept(cur, next, w, h, out);
}

bool nav_scale(const NAVVIEW &cur, int w, int h, double px, double py, double factor, NAVVIEW *out) {
  // Written as !(factor > 0) so that NaN is refused too.
  if (w < 2 || h < 2 || !(factor > 0) || !std::isfinite(factor)) return false;
  const double p = cur.hmin + px * hstep(cur, w), q = cur.vmax - py * vstep(cur, h);
  NAVVIEW next = cur;
  // Each end's distance from the fixed point is multiplied: 0 .. 10 about 4 with factor 0.5
  // becomes 2 .. 7.
  next.hmin = p + (cur.hmin - p) * factor;
  next.hmax = p + (cur.hmax - p) * factor;
  next.vmin = q + (cur.vmin - q) * factor;
  next.vmax = q + (cur.vmax - q) * factor;
  return accept(cur, next, w, h, out);
}

bool nav_shift(const NAVVIEW &cur, int w, int h, double dx, double dy, NAVVIEW *out) {
  if (w < 2 || h < 2) return false;
  const double ex = dx * hstep(cur, w), ey = dy * vstep(cur, h);
  NAVVIEW next = cur;
  // Moving the picture right brings smaller values into view: 20 pixels of 0.1 turn 0 .. 10 into
  // -2 .. 8. The vertical sign is opposite because rows count downwards.
  next.hmin = cur.hmin - ex;
  next.hmax = cur.hmax - ex;
  next.vmin = cur.vmin + ey;
  next.vmax = cur.vmax + ey;
  return accept(cur, next, w, h, out);
}

NAVVIEW nav_home(const NAVVIEW &cur, const std::vector<AXRANGE> &home) {
  NAVVIEW next = cur;
  // An axis without an entry in home keeps its current interval.
  if (cur.hatt >= 0 && static_cast<size_t>(cur.hatt) < home.size()) {
    next.hmin = home[static_cast<size_t>(cur.hatt)].min;
    next.hmax = home[static_cast<size_t>(cur.hatt)].max;
  }
  if (cur.vatt >= 0 && static_cast<size_t>(cur.vatt) < home.size()) {
    next.vmin = home[static_cast<size_t>(cur.vatt)].min;
    next.vmax = home[static_cast<size_t>(cur.vatt)].max;
  }
  return next;
}

void nav_push(NAVHISTORY *h, const NAVVIEW &before) {
  // Only the newest entry is compared, so going from A to B and back to A still stores each step.
  if (!h->views.empty() && h->views.back() == before) return;
  // Dropping the oldest before adding keeps the size from ever passing NAV_DEPTH.
  if (h->views.size() >= NAV_DEPTH) h->views.erase(h->views.begin());
  h->views.push_back(before);
}

bool nav_pop(NAVHISTORY *h, NAVVIEW *out) {
  if (h->views.empty()) return false;
  *out = h->views.back();
  h->views.pop_back();
  return true;
}
