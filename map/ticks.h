// The ticks of a plot axis: round values (1, 2 or 5 times a power of ten),
// where they fall on the axis in pixels, and their labels in C notation.
// The viewer's axes frame draws exactly what this gives; nothing here needs
// a display, and any interval (reversed, a single value, tiny, huge,
// infinite or NaN ends) gives an answer without looping or trapping.
//
// An axis of len pixels shows the value `first` at pixel 0 and `last` at
// pixel len - 1, linearly in between: the horizontal axis of the drawing
// area has first = hmin, last = hmax; the vertical one (row 0 at the top)
// first = vmax, last = vmin.  A tick of value v sits where a marker of a
// record with that value sits: pixel trunc((v - first) / s + 0.5) with
// s = (last - first) / (len - 1).
//
// The rule: of the steps 1, 2, 5 x 10^k, the smallest whose multiples
// within the interval are at most TCK_MAX ticks that lie, neighbour to
// neighbour, at least max(spacing, widest label + gap) pixels apart.  When
// the labels are too wide for even two ticks, the axis gets one: the
// multiple of the next step inside the interval, or, when that has none,
// the tick nearest the middle of the last step tried.  A single value
// (first == last) gets one tick in the middle of the axis; an axis shorter
// than 2 pixels or an end that is not finite gets none.  Steps whose
// multiples in the interval cannot be told apart in double precision, and
// steps below 10^-300, are not used (an interval that narrow for its
// magnitude gets at most one tick).  Labels have the digits the step needs
// and no more ("%g" with that precision; whole numbers below 10^7 in full).
//
// Plain functions of their arguments; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int TCK_MAX = 8;  // ticks on an axis at most

struct TCKMARK {
  double value;       // a multiple of the step (the value itself for a single value)
  int pos;            // pixel along the axis, 0 .. len - 1
  std::string label;  // C notation
};

struct TCKAXIS {
  double step = 0;             // 0 for a single value or no ticks
  std::vector<TCKMARK> marks;  // in ascending order of value
};

// The extent of a label along the axis in pixels: its text width on a
// horizontal axis, the line height on a vertical one.
using TCKEXTENT = std::function<int(std::string_view label)>;

// The ticks of the axis described above; spacing and gap are pixels.
TCKAXIS tck_axis(double first, double last, int len, int spacing, int gap, const TCKEXTENT &extent);

// Where a label of the given extent, centred on the tick at pos, starts
// along an axis of len pixels: centred (start pos - extent / 2, rounded
// down), then moved inside the axis, and at 0 when it is longer than the
// axis.
int tck_place(int pos, int extent, int len);
