#include "cli/precision.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "util/numconv.h"

namespace {

// The order of the floats as unsigned keys: negative ones reversed below
// the positive ones.
inline uint32_t float_key(double x) {
  const uint32_t b = std::bit_cast<uint32_t>(static_cast<float>(x));
  return (b & 0x80000000u) ? ~b : b | 0x80000000u;
}

// The values in ascending order: by their floats in three passes of 11
// bits (far faster than comparing, for the millions of values a table may
// have), then each run of one float by the doubles.  Rounding keeps the
// order, so that is the order of the doubles.
void sort_values(std::vector<double> &a) {
  std::vector<double> b(a.size());
  for (int shift = 0; shift < 33; shift += 11) {
    size_t count[2049] = {};
    for (double x : a) count[((float_key(x) >> shift) & 2047) + 1]++;
    for (size_t d = 1; d < 2049; d++) count[d] += count[d - 1];
    for (double x : a) b[count[(float_key(x) >> shift) & 2047]++] = x;
    a.swap(b);
  }
  for (size_t i = 0; i < a.size();) {
    size_t e = i + 1;
    while (e < a.size() && float_key(a[e]) == float_key(a[i])) e++;
    if (e - i > 1) std::sort(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(e));
    i = e;
  }
}

std::string text(const char *fmt, double v) {
  char b[64];
  num_snprintf(b, sizeof b, fmt, v);
  return b;
}

}  // namespace

PRECISION prec_column(const double *v, size_t n, size_t stride) {
  assert(n >= 1);
  PRECISION q;
  std::vector<double> sorted(n);
  q.lo = q.hi = v[0];
  for (size_t j = 0; j < n; j++) {
    const double x = v[j * stride];
    sorted[j] = x;
    q.lo = std::min(q.lo, x);
    q.hi = std::max(q.hi, x);
    q.moved = std::max(q.moved, std::fabs(x - static_cast<float>(x)));
  }
  // A round number near the middle, to as many places as the range has.
  const double range = q.hi - q.lo, mid = q.lo + range / 2;
  if (range > 0) {
    const double step = std::pow(10.0, std::floor(std::log10(range)));
    q.centre = std::round(mid / step) * step;
  }
  // Only neighbours in order can merge.
  sort_values(sorted);
  for (size_t j = 0; j < n; j++) {
    const double x = sorted[j], c = x - q.centre;
    q.moved_centred = std::max(q.moved_centred, std::fabs(c - static_cast<float>(c)));
    if (j && x == sorted[j - 1]) continue;
    q.distinct++;
    const double prev = j ? sorted[j - 1] : 0.0;
    q.kept += !j || static_cast<float>(x) != static_cast<float>(prev);
    q.kept_centred += !j || static_cast<float>(c) != static_cast<float>(prev - q.centre);
  }
  return q;
}

std::string prec_note(const std::string &name, const PRECISION &q) {
  const double range = q.hi - q.lo, limit = 1e-6 * range;
  const bool moves = range > 0 && q.moved > limit, merges = q.kept < q.distinct;
  if (!moves && !merges) return "";
  std::string what;
  if (moves) what = "values move by up to " + text("%.3g", q.moved) + " (" + text("%.2g", q.moved / range) + " of the range)";
  if (merges) what += (moves ? ", " : "") + std::to_string(q.distinct) + " distinct values become " + std::to_string(q.kept);
  const bool centring_helps = q.centre != 0.0 && q.moved_centred <= limit && q.kept_centred == q.distinct;
  return "column '" + name + "' in the written table (single precision): " + what + "; clustered as read; " +
         (centring_helps ? "subtracting " + text("%.15g", q.centre) + " from the column in the data file avoids that"
                         : std::string("the map shows the merged values as one"));
}
