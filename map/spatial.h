// A k-d tree over points of a plane, for exact nearest-neighbour queries
// that select what a full scan with the bounded insertion of dv_fromtab
// selects: the same points, in the same order, with the same distances.
//
// A squared distance is formed exactly as dv_fromtab forms it over two
// real attributes: dx = x - qx and dy = y - qy in double, then dx * dx +
// dy * dy (two terms in either order give the same bits).  Over a single
// attribute, give every x as 0 and qx as 0: the sum is then dy * dy.
//
// Which points are chosen: the m smallest distances, equal distances
// ordered by descending point index (the full scan visits the highest
// index first and keeps an equal entry ahead of a new one), distances that
// are not finite never taken.  The tree only prunes subtrees that provably
// hold no such point; see spatial.cpp for the bound and its margin.
#pragma once

#include <memory>

#include "util/select.h"

struct SPATIAL;

// A tree over the n points (xs[i], ys[i]), i = 0 .. n-1; a point with a
// coordinate that is not finite is left out (its distance never is).  Null
// when memory runs out.
SPATIAL *spx_create(const double *xs, const double *ys, int n);
void spx_delete(SPATIAL *sp);

struct SPATIAL_DELETE {
  void operator()(SPATIAL *sp) const { spx_delete(sp); }
};
using SPATIAL_OWNER = std::unique_ptr<SPATIAL, SPATIAL_DELETE>;

// The up to m nearest points to (qx, qy), ascending as described above,
// into dists[0..] and ids[0..]; the point with index skip is left out (-1:
// none).  bound: a distance that at least m points other than skip are
// known to lie within (for example the farthest of the m nearest to a
// neighbouring query, measured from this one), or +infinity; the search
// then never looks beyond it.  buf: scratch for the final sort of a long
// list (util/select.h; it must hold m entries), or null.  Returns the
// number of entries written: m, or fewer when fewer points have a finite
// distance.  Costs O(p log m) for the p points it looks at.  Reads the
// tree only, so any number of threads may query one tree at once, each
// with its own buf.
int spx_nearest(const SPATIAL *sp, double qx, double qy, int m, int skip, double bound, double *dists,
                int *ids, SELBUF *buf);

// The other end of that order: the up to e points that come last among
// those with a finite distance to (qx, qy) (the list of spx_nearest for the
// count of those points less e leaves out exactly these), with their
// distances, in no particular order.  Among equal distances the lower
// indices come last.  bound: a distance that at least e points are known
// to lie at or beyond, or -infinity.  Returns the number of entries
// written.  The same thread contract.
int spx_farthest(const SPATIAL *sp, double qx, double qy, int e, double bound, double *dists, int *ids);

// The same for many queries along a piece of a row (qy, qx from qx0 to
// qx1), where most of them share their farthest points: spx_beyond gives
// the tree's points (positions, numbered as the tree numbers them) at a
// distance of at least `least` from some query of the piece, into
// pts[0..cap), and returns their number, or -1 when there are more than
// cap; then spx_farthest_in does what spx_farthest does, over those points
// only.  With `least` at most the e-th farthest distance of every query of
// the piece (for example the least distance from any of them to e points
// taken anywhere), the result is spx_farthest's.  qx0 <= qx1.
int spx_beyond(const SPATIAL *sp, double qx0, double qx1, double qy, double least, int *pts, int cap);
int spx_farthest_in(const SPATIAL *sp, const int *pts, int cnt, double qx, double qy, int e, double *dists,
                    int *ids);

// The indices of the points in the tree (those with finite coordinates),
// in the tree's order: points near each other in the plane mostly come
// one after the other.  *cnt receives their number.
const int *spx_order(const SPATIAL *sp, int *cnt);

// The squared distance of (x, y) to (qx, qy), formed as the tree forms it.
inline double spx_dist(double x, double y, double qx, double qy) {
  double dx = x - qx, dy = y - qy;
  return dx * dx + dy * dy;
}
