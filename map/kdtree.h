// A k-d tree over points of any number of dimensions, for exact nearest
// queries that select what dv_fromtab's bounded insertion selects over the
// same real attributes: the same points, in the same order, with the same
// distances.  (map/spatial.h is the map's own tree over a plane.)
//
// Coordinates are given in the order in which dv_fromtab visits the
// attributes, the last attribute of the set first, and a squared distance
// is formed as it forms one: the differences p[i] - q[i] in double, their
// squares added one after the other from the first (kdt_dist).
//
// Which points are chosen: the m smallest distances, equal distances
// ordered by descending point index (the full scan visits the highest index
// first and keeps an equal entry ahead of a new one), distances that are
// not finite never taken.  A subtree is pruned only when it provably holds
// no such point; see kdtree.cpp for the bound and its margin.
//
// Thread contract: a built tree is only read by kdt_nearest, so any number
// of threads may query one tree at once.
#pragma once

#include <memory>

struct KDTREE;

// A tree over the n points pts[i * d .. i * d + d - 1], i = 0 .. n-1
// (d >= 1); a point with a coordinate that is not finite is left out (its
// distance never is).  Null when memory runs out.
KDTREE *kdt_create(const double *pts, int n, int d);
void kdt_delete(KDTREE *t);

struct KDTREE_DELETE {
  void operator()(KDTREE *t) const { kdt_delete(t); }
};
using KDTREE_OWNER = std::unique_ptr<KDTREE, KDTREE_DELETE>;

// The up to m nearest points to q (d coordinates), ascending as described
// above, into dists[0..] and ids[0..].  Returns the number of entries
// written: m, or fewer when fewer points have a finite distance.
int kdt_nearest(const KDTREE *t, const double *q, int m, double *dists, int *ids);

// The squared distance of p to q over d coordinates, formed as dv_fromtab
// forms it.  (Its sum starts from 0.0; the first square added to it is that
// square itself, never -0, so starting from the first square is the same.)
inline double kdt_dist(const double *p, const double *q, int d) {
  const double e0 = p[0] - q[0];
  double s = e0 * e0;
  for (int i = 1; i < d; i++) {
    const double e = p[i] - q[i];
    s += e * e;
  }
  return s;
}
