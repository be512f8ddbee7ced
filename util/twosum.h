// A compensated sum: the running sum s and the rounding errors of its
// additions collected in e by Knuth's TwoSum, so that before e's own
// roundings s + e is the exact sum of the terms (also with gradual
// underflow; an overflow makes s not finite).  Terms are added in the order
// given, so the result depends on that order only: callers that split a sum
// over threads merge the pieces in a fixed order.
//
// Thread contract: a value type; one thread's at a time.
#pragma once

struct TWOSUM {
  double s = 0, e = 0;
  void add(double t) {
    const double s1 = s + t, bb = s1 - s;
    e += (s - (s1 - bb)) + (t - bb);
    s = s1;
  }
  // Adds another piece's sum and its collected errors.
  void merge(const TWOSUM &o) {
    add(o.s);
    e += o.e;
  }
  double value() const { return s + e; }
};
