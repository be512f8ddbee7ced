// The tick rule of the axes (see ticks.h).
#include "map/ticks.h"

#include <algorithm>
#include <cmath>

#include "util/numconv.h"

namespace {

constexpr int kMinExp = -300, kMaxExp = 308;  // steps of 10^-300 .. 5 x 10^307
constexpr double kExact = 4503599627370496.0;  // 2^52: multiples below it are distinct
constexpr double kSlack = 1e-9;       // in steps: an end this close to a multiple holds it
constexpr int kMantissa[3] = {1, 2, 5};

// m x 10^k, correctly rounded: exact for k >= 0 up to 10^22, the quotient
// of exact numbers below.
double step_of(int m, int k) { return k >= 0 ? m * std::pow(10.0, k) : m / std::pow(10.0, -k); }

// i x m x 10^k as step_of rounds it (i x m is exact).
double multiple(long long i, int m, int k) {
  double im = static_cast<double>(i) * m;
  return k >= 0 ? im * std::pow(10.0, k) : im / std::pow(10.0, -k);
}

// The pixel of value v, as the marker of a record with that value.
int position(double v, double first, double last, int len) {
  double p;
  if (std::isfinite(last - first)) {
    double s = (last - first) / (len - 1);
    p = (v - first) / s + 0.5;
  } else {  // an interval wider than the double range: halves all through
    p = (v / 2 - first / 2) / (last / 2 - first / 2) * (len - 1) + 0.5;
  }
  p = std::trunc(p);
  return p < 0 ? 0 : p > len - 1 ? len - 1 : static_cast<int>(p);
}

// Digits for the labels of multiples of m x 10^k within ends of magnitude
// up to top: down to the step's digit, whole numbers below 10^7 in full.
int precision(double top, int k) {
  int e = top > 0 ? static_cast<int>(std::floor(std::log10(top))) : 0;
  int p = e - k + 1;
  if (e < 7) p = std::max(p, e + 1);
  return std::clamp(p, 1, 17);
}

std::string label(double v, int digits) {
  char b[40];
  num_snprintf(b, sizeof b, "%.*g", digits, v);
  return b;
}

struct CANDIDATE {
  double step = 0;
  std::vector<TCKMARK> marks;
  bool too_many = false;  // beyond TCK_MAX, or not distinct
};

CANDIDATE ticks_of(int m, int k, double lo, double hi, double first, double last, int len) {
  CANDIDATE c;
  c.step = step_of(m, k);
  if (!(c.step > 0) || !std::isfinite(c.step)) {
    c.too_many = true;
    return c;
  }
  double a = lo / c.step, b = hi / c.step;
  if (!(std::fabs(a) < kExact && std::fabs(b) < kExact)) {
    c.too_many = true;
    return c;
  }
  long long i0 = static_cast<long long>(std::ceil(a - kSlack));
  long long i1 = static_cast<long long>(std::floor(b + kSlack));
  if (i1 - i0 + 1 > TCK_MAX) {
    c.too_many = true;
    return c;
  }
  int digits = precision(std::max(std::fabs(lo), std::fabs(hi)), k);
  for (long long i = i0; i <= i1; i++) {
    double v = multiple(i, m, k);
    c.marks.push_back({v, position(v, first, last, len), label(v, digits)});
  }
  return c;
}

// Whether neighbouring ticks lie far enough apart for the labels.
bool spaced(const std::vector<TCKMARK> &marks, int spacing, int gap, const TCKEXTENT &extent) {
  int widest = 0;
  for (const TCKMARK &t : marks) widest = std::max(widest, extent(t.label));
  int need = std::max(spacing, widest + gap);
  for (size_t i = 1; i < marks.size(); i++)
    if (std::abs(marks[i].pos - marks[i - 1].pos) < need) return false;
  return true;
}

}  // namespace

TCKAXIS tck_axis(double first, double last, int len, int spacing, int gap, const TCKEXTENT &extent) {
  TCKAXIS out;
  if (len < 2 || !std::isfinite(first) || !std::isfinite(last)) return out;
  if (first == last) {
    out.marks.push_back({first, (len - 1) / 2, num_shortest(first)});
    return out;
  }
  double lo = std::min(first, last), hi = std::max(first, last);
  double range = hi - lo;
  double decade = std::isfinite(range) ? std::log10(range / TCK_MAX)
                                       : std::log10(hi / 2 - lo / 2) + std::log10(2.0 / TCK_MAX);
  int k = static_cast<int>(std::floor(decade));
  if (k < kMinExp || k > kMaxExp) return out;

  CANDIDATE last_tried;
  // Three steps a decade; within a few decades the labels fit or at most
  // one tick is left.
  for (int tries = 0; tries < 3 * 24 && k <= kMaxExp; tries++) {
    int m = kMantissa[tries % 3];
    CANDIDATE c = ticks_of(m, k, lo, hi, first, last, len);
    if (tries % 3 == 2) k++;
    if (c.too_many) continue;
    if (c.marks.size() >= 2 && !spaced(c.marks, spacing, gap, extent)) {
      last_tried = std::move(c);
      continue;
    }
    if (c.marks.empty() && !last_tried.marks.empty()) {
      // The labels fit once, but no multiple of this step lies inside.
      const int middle = (len - 1) / 2;
      auto best = std::min_element(last_tried.marks.begin(), last_tried.marks.end(),
                                   [&](const TCKMARK &x, const TCKMARK &y) {
                                     return std::abs(x.pos - middle) < std::abs(y.pos - middle);
                                   });
      out.step = last_tried.step;
      out.marks.push_back(*best);
      return out;
    }
    out.step = c.step;
    out.marks = std::move(c.marks);
    return out;
  }
  return out;
}

int tck_place(int pos, int extent, int len) {
  if (extent >= len) return 0;
  int start = pos - extent / 2;
  return std::clamp(start, 0, len - extent);
}
