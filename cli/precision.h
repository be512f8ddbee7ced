// What single precision does to a column of doubles: memshade-cluster
// clusters the values as read, while the table it writes for the viewer
// holds them as floats (the viewer's cells).  A column is worth a word when
// that merges distinct values or moves one by more than 1e-6 of the
// column's range.
#pragma once

#include <cstddef>
#include <string>

struct PRECISION {
  double lo = 0.0, hi = 0.0;   // range of the values
  double moved = 0.0;          // largest |v - float(v)|
  size_t distinct = 0;         // distinct values
  size_t kept = 0;             // distinct values as floats
  // A round number near the middle of the range (0 for one value), and
  // the same two figures for the values less it.
  double centre = 0.0;
  double moved_centred = 0.0;
  size_t kept_centred = 0;
};

// The figures of n values (n >= 1) at v, v + stride, ...; every value
// finite and within the single range.
PRECISION prec_column(const double *v, size_t n, size_t stride);

// What the column named `name` loses, with the advice that fits: centring
// it when the values less prec.centre lose nothing that matters, else that
// the viewer's map shows merged values as one.  "" when it loses nothing
// that matters.
std::string prec_note(const std::string &name, const PRECISION &prec);
