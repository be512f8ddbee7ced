// The closed form for a neighbour count k below the number of objects n:
// the literal cost over the k nearest objects is the cost over all n less
// the terms of the e = n - k objects the list leaves out.  From a pixel's
// intervals of the full cost (cfc_row) and the left-out objects' distances,
// intervals that are sure to hold the literal cost of the list, whatever
// its rounding (the list's sum runs in distance order, the full one's in
// object order; the bound holds for either).  O(e c) per pixel.  The
// derivation is in cftail.cpp.
//
// Thread contract: a pure function of its arguments; any number of threads
// may call it at once on their own intervals.
#pragma once

#include <cstddef>

#include "map/cfsums.h"

// The pixel whose cluster q has its full literal cost in [lo[q * stride],
// hi[q * stride]] (cfc_row, with s the sums it was given), and whose list
// leaves out the e objects ids[0..e) at the distances d[0..e) (formed as
// the literal path forms them); w: the n * c weights of the sums, object
// after object; sums: scratch for c doubles.  Replaces each interval by one
// that holds the literal cost of the list (0 <= lo, hi may be +inf).
void cft_pixel(const CFSUMS *s, const double *w, const double *d, const int *ids, int e, double *lo, double *hi,
               size_t stride, double *sums);
