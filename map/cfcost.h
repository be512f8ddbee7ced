// The closed form's cost of a pixel, with a certificate: for every cluster
// an interval that is sure to hold the literal cost, the sum rnd_pixel's
// membership computation forms over all n objects in their order, whatever
// its rounding.  O(c) per pixel.  The derivation is in cfcost.cpp.
//
// Thread contract: a pure function of its arguments; any number of threads
// may call it at once on their own outputs.
#pragma once

#include "map/cfsums.h"

// Costs whose interval reaches beyond this are not bounded here: their
// interval is [0, +inf], which decides nothing.
constexpr double CFC_LIMIT = 1e300;

// The pixels (hx[p], y) for p < npx (values in the objects' space, floats
// widened, all finite), over the objects and weights of s: the interval of
// cluster q's literal cost in lo[q * npx + p] .. hi[q * npx + p], 0 <= lo
// <= hi.
void cfc_row(const CFSUMS *s, const double *hx, int npx, double y, double *lo, double *hi);
