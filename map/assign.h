// The membership degrees of new points over several attributes of a loaded
// model: for each point the c degrees the membership computation
// (ptl_exec) gives from its squared distances to the objects (dv_fromtab)
// over the attributes used, with the cluster set's neighbour count, bit for
// bit, as if the point's values were the attributes' current values and
// the marks selected just those attributes.  This is the viewer's rule for
// a pixel, over any number of attributes instead of the two axes.
//
// A point's value of an attribute is stored as a current value is, in
// single precision: the value as read rounded to a float, and, when the
// cluster set is normalised, that float standardised with the factor and
// term of the objects' column (normalised = factor * raw + term, as the
// object table's copy was made) and rounded again (asg_value).
//
// Exactness.  Every distance is formed as dv_fromtab forms it over real
// attributes (the object's value less the point's in double, the squares
// added from the last attribute to the first), every cost as ptl_exec adds
// it (the terms (u^alpha + beta) * d in the order of the objects, or of the
// nearest ones as dv_fromtab sorts them, d <= 0 left out), no fused
// multiply-add; so the degrees do not depend on the instruction set, the
// thread count or the order in which points are done.  With a neighbour
// count 0 (or not smaller than the objects) a vector kernel sums over all
// objects (AVX2 when the processor has it; MEMSHADE_SIMD=portable forces
// the portable build); with 0 < k < n the k nearest come from a k-d tree
// over the used attributes (map/kdtree.h), or from a scan of all objects
// where that is faster (few objects, many attributes).  asg_literal is the
// reference: dv_fromtab and ptl_exec themselves, point by point.
//
// Thread contract: asg_create and asg_points run on one thread at a time
// (asg_points hands its points to the pool's workers, which must not be in
// use); the model must stay loaded and unchanged meanwhile.
#pragma once

#include <memory>

#include "map/model.h"
#include "util/pool.h"

struct ASSIGN;

// For the model m (cluster set and object table loaded), the d numeric
// attributes used (numeric indices num[0..d-1], ascending, d >= 1) and the
// neighbour count k >= 0 (0: all objects).  Null when memory runs out.
ASSIGN *asg_create(const MODEL *m, const int *num, int d, int k);
void asg_delete(ASSIGN *a);

struct ASSIGN_DELETE {
  void operator()(ASSIGN *a) const { asg_delete(a); }
};
using ASSIGN_OWNER = std::unique_ptr<ASSIGN, ASSIGN_DELETE>;

// How the distances are found: "kernel/avx2", "kernel/portable" (all
// objects), "tree" or "scan" (the k nearest).
const char *asg_method(const ASSIGN *a);

// The stored value of a raw value of used attribute i (0 .. d-1), as the
// file comment says.  Overflows to an infinity where standardising leaves
// the float range.
float asg_value(const ASSIGN *a, int i, double raw);

// The degrees of cnt points whose values as read are raw[p * d .. p * d +
// d - 1], into degs[p * c .. p * c + c - 1], on the workers of pool (null:
// here).  A point with a null value (NaN) gets degrees of no meaning, for
// the caller to leave aside.  Throws std::bad_alloc.
void asg_points(ASSIGN *a, const double *raw, int cnt, double *degs, POOL *pool);

// Switches on the closed form of the costs (map/cfnd.h): from then on a
// point whose cluster shown (rnd_dominance's winner) the closed form's
// intervals make certain gets the closed form's degrees, which differ from
// the exact ones by about n * 2^-53 relative at most; the others get the
// exact degrees.  The cluster shown is the exact rule's either way.  It
// applies, and true is returned, for a neighbour count of 0 (or not smaller
// than the objects), weights u^alpha + beta from 0 to 2^600, objects
// without a null value and a finite transformation exponent; otherwise the
// degrees stay the exact ones.  The sums take O(n c d), on the pool.
// Throws std::bad_alloc.
bool asg_fast(ASSIGN *a, POOL *pool);

// Points of the last asg_points call that the closed form left to the
// exact computation (0 without it).
long asg_fallback(const ASSIGN *a);

// The same degrees by the literal rule, one point after the other: the
// marks of m's attribute set select the used attributes, their current
// values are set to the stored values, then dv_fromtab and ptl_exec run on
// m's scratch buffers.  Leaves the marks and values of the last point.
void asg_literal(ASSIGN *a, MODEL *m, const double *raw, int cnt, double *degs);
