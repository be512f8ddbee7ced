// Zoom and pan over the drawing area: the axes and intervals a rectangle,
// the wheel, a drag or a key makes of the current ones, and the history of
// views that Backspace steps back through.  The viewer applies the result
// exactly as its Attributes dialog applies what was typed: the intervals
// become the attributes' stored ones (MODEL::ranges), and the view takes
// them from there (view_ranges).
//
// Pixels are those of the map (map/render.h): in an area of w x h pixels,
// column px stands for hmin + px * (hmax - hmin) / (w - 1), row py for
// vmax - py * (vmax - vmin) / (h - 1); coordinates may be fractional.
// Every function refuses (returns false, *out untouched) what the map
// could not show: an area below 2 x 2 pixels, an end that is not finite
// or beyond the single-precision range of attribute values, and a zoom in
// to an interval narrower than one float step of its values per pixel.
//
// Plain values and functions; any thread.
#pragma once

#include <cstddef>
#include <vector>

#include "map/model.h"
#include "map/view.h"

// The part of a view that zoom and pan change: the axes and their intervals.
struct NAVVIEW {
  int hatt = 0, vatt = 0;
  double hmin = 0, hmax = 0;
  double vmin = 0, vmax = 0;
  bool operator==(const NAVVIEW &) const = default;
};

NAVVIEW nav_of(const MAPVIEW *v);

// Stores n's intervals as the stored intervals of its axis attributes (the
// vertical one last, so with one attribute on both axes it is the
// vertical interval) and gives v those axes with the stored intervals.
// m->ranges must exist and the axes be numeric indices of m.
void nav_apply(MAPVIEW *v, MODEL *m, const NAVVIEW &n);

// The view of the rectangle with corners (x0, y0) and (x1, y1), each
// brought into the area first: its left and right columns become the
// horizontal ends, its top and bottom rows the vertical ones (a reversed
// axis stays reversed).  A rectangle without width or height is refused.
bool nav_rect(const NAVVIEW &cur, int w, int h, int x0, int y0, int x1, int y1, NAVVIEW *out);

// Both intervals scaled by factor about the point at pixel (px, py), which
// stays where it is: factor < 1 zooms in, > 1 out.
bool nav_scale(const NAVVIEW &cur, int w, int h, double px, double py, double factor, NAVVIEW *out);

// The map moved by (dx, dy) pixels, right and down: what was at pixel
// (px, py) comes to (px + dx, py + dy), as under a dragged pointer.
bool nav_shift(const NAVVIEW &cur, int w, int h, double dx, double dy, NAVVIEW *out);

// The current axes with the intervals of home, the intervals the object
// table gave each numeric attribute (one per numeric index).
NAVVIEW nav_home(const NAVVIEW &cur, const std::vector<AXRANGE> &home);

// The views before the changes, the latest last; at most NAV_DEPTH (the
// oldest go first).
constexpr size_t NAV_DEPTH = 256;
struct NAVHISTORY {
  std::vector<NAVVIEW> views;
};

// Remembers before, the view a change leaves, unless it is the view that
// was remembered last.
void nav_push(NAVHISTORY *h, const NAVVIEW &before);
// The view remembered last, taken off; false when there is none.
bool nav_pop(NAVHISTORY *h, NAVVIEW *out);
