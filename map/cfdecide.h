// The closed form's last steps: from intervals that hold a pixel's c
// literal costs, the pixel's winner and shade when they are certain, that
// is when every choice of costs within the intervals gives the same
// result of ptl_degrees and rnd_dominance (eng_fromcosts).  The proof is in
// cfdecide.cpp.
//
// Thread contract: a CFDECIDE is set up once per call by cfd_init and then
// read-only; cfd_pixel may run on any number of threads with their own
// scratch.
#pragma once

#include "cluster/ptlset.h"
#include "map/render.h"

struct CFDECIDE {
  int c = 0, shdcnt = 0;
  int power = 0;          // 0 crisp (gamma <= 0), 1 gamma 1, 2 gamma 2, 3 any other
  double gamma = 0;
  double a = 0, b = 0;    // 1/c and c/(c-1) (or 1), as rnd_dominance forms them
  int crisp_shade = 0;    // the shade of one degree 1 and the others 0
  const int *group = nullptr;  // tie groups (CFSUMS::group)
};

// For the cluster set ps (its c and gamma), shdcnt shades (1 .. 256) and
// the tie groups group[c].  gamma must be finite.
void cfd_init(CFDECIDE *d, const PTLSET *ps, const int *group, int shdcnt);

// The pixel whose cluster q has its literal cost in [lo[q * stride], hi[q *
// stride]] (hi may be +inf): true with its result in *out when certain,
// false when not, or when an interval is not one (then *out is untouched).
// scratch holds 3 c doubles.
bool cfd_pixel(const CFDECIDE *d, const double *lo, const double *hi, size_t stride, double *scratch,
               RNDPIX *out);
