// k-d tree for exact nearest-neighbour queries (see spatial.h).
//
// Points at the very same position have the very same distance to any
// query, so they are kept as one tree point with a list of indices in
// descending order: the list is offered to the selection from its start
// and dropped at the first index refused, since every later one would tie
// and lose on its lower index.  Heaps of duplicates (integer data, copied
// records) then cost one distance, not one per record.
//
// Pruning bound.  Each node keeps the exact bounding box of its points (the
// minima and maxima of their coordinates, not a split plane), so every
// point below lies inside it.  For a query q the box's gaps are gx = max(x0
// - qx, qx - x1, 0) and gy, computed in double, and L = gx * gx + gy * gy.
// Rounding is monotonic, so for a point p of the box with qx <= x0 <= px,
// px - qx rounds to at least x0 - qx (and symmetrically on the other side;
// inside the box gx is 0): |dx| >= gx, then dx * dx >= gx * gx and the sum
// d(p) >= L, all in the computed values.  On top of that proof the bound
// is widened to L (1 - 2^-30) - 2^-1000, a margin far beyond any rounding
// of these few operations, and a box is pruned only when the widened bound
// is strictly greater than the current m-th distance: every point in it is
// then strictly farther and cannot enter, not even on an equal distance
// with a higher index.
#include "map/spatial.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

constexpr int LEAF = 8;       // most tree points per leaf
constexpr int MAXDEPTH = 64;  // median splits of at most 2^31 points stay far below
constexpr double SHRINK = 1.0 - 0x1p-30;
constexpr double SLACK = 0x1p-1000;
constexpr double INF = std::numeric_limits<double>::infinity();

struct Node {
  double x0, x1, y0, y1;  // exact bounding box of the points below
  int lo, hi;             // tree points lo .. hi-1
  int right;              // the right child (the left one follows this node); -1 for a leaf
};

}  // namespace

struct SPATIAL {
  std::vector<double> x, y;  // tree points in leaf order
  std::vector<int> first;    // point p's indices: idx[first[p] .. first[p + 1] - 1]
  std::vector<int> idx;      // in descending order within a point
  std::vector<Node> nodes;   // depth first; nodes[0] is the root
};

namespace {

// A tree point while the tree is built: its position and its number among
// the distinct positions.
struct Pt {
  double x, y;
  int p;
};

// Builds the subtree over pts[lo .. hi-1], reordering them, and returns its
// node.
int build(SPATIAL *sp, std::vector<Pt> &pts, int lo, int hi, int depth) {
  Node nd{INF, -INF, INF, -INF, lo, hi, -1};
  for (int k = lo; k < hi; k++) {
    nd.x0 = std::min(nd.x0, pts[k].x);
    nd.x1 = std::max(nd.x1, pts[k].x);
    nd.y0 = std::min(nd.y0, pts[k].y);
    nd.y1 = std::max(nd.y1, pts[k].y);
  }
  int self = static_cast<int>(sp->nodes.size());
  sp->nodes.push_back(nd);
  if (hi - lo <= LEAF || depth >= MAXDEPTH - 2) return self;
  const bool by_x = nd.x1 - nd.x0 >= nd.y1 - nd.y0;
  int mid = lo + (hi - lo) / 2;
  std::nth_element(pts.begin() + lo, pts.begin() + mid, pts.begin() + hi,
                   [by_x](const Pt &a, const Pt &b) { return by_x ? a.x < b.x : a.y < b.y; });
  build(sp, pts, lo, mid, depth + 1);
  int right = build(sp, pts, mid, hi, depth + 1);
  sp->nodes[self].right = right;
  return self;
}

// The widened bound of the file comment: every point in the box has a
// computed distance to (qx, qy) above it.
inline double lower_bound(const Node &b, double qx, double qy) {
  double gx = b.x0 - qx;
  if (qx - b.x1 > gx) gx = qx - b.x1;
  if (gx < 0) gx = 0;
  double gy = b.y0 - qy;
  if (qy - b.y1 > gy) gy = qy - b.y1;
  if (gy < 0) gy = 0;
  return (gx * gx + gy * gy) * SHRINK - SLACK;
}

// The other way round: every point in the box has a computed distance to
// (qx, qy) below this.  For qx in any place and px in [x0, x1], px - qx
// rounds to at most x1 - qx and to at least x0 - qx (rounding is
// monotonic), so |dx| <= gx = max(x1 - qx, qx - x0) as computed, and so
// on as above; the bound is widened by the same margin upwards.
inline double upper_bound(const Node &b, double qx, double qy) {
  double gx = b.x1 - qx;
  if (qx - b.x0 > gx) gx = qx - b.x0;
  double gy = b.y1 - qy;
  if (qy - b.y0 > gy) gy = qy - b.y0;
  return (gx * gx + gy * gy) * (2 - SHRINK) + SLACK;
}

}  // namespace

SPATIAL *spx_create(const double *xs, const double *ys, int n) {
  auto *sp = new (std::nothrow) SPATIAL;
  if (!sp) return nullptr;
  try {
    // Finite points sorted by position, and by descending index within one
    // position, so that duplicates are neighbours in that order.
    struct Rec {
      double x, y;
      int i;
    };
    std::vector<Rec> recs;
    recs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
      if (std::isfinite(xs[i]) && std::isfinite(ys[i])) recs.push_back({xs[i], ys[i], i});
    std::sort(recs.begin(), recs.end(), [](const Rec &a, const Rec &b) {
      if (a.x != b.x) return a.x < b.x;
      if (a.y != b.y) return a.y < b.y;
      return a.i > b.i;
    });
    // Distinct positions (+0 and -0 count as one: their distances agree
    // to the bit) with the start of their index lists in recs.
    std::vector<Pt> pts;
    std::vector<int> start;
    for (size_t k = 0; k < recs.size(); k++) {
      if (k == 0 || recs[k].x != pts.back().x || recs[k].y != pts.back().y) {
        pts.push_back({recs[k].x, recs[k].y, static_cast<int>(start.size())});
        start.push_back(static_cast<int>(k));
      }
    }
    start.push_back(static_cast<int>(recs.size()));
    if (pts.empty()) return sp;

    sp->nodes.reserve(2 * (pts.size() / LEAF + 1));
    build(sp, pts, 0, static_cast<int>(pts.size()), 0);

    // The points and their index lists in leaf order.
    sp->x.resize(pts.size());
    sp->y.resize(pts.size());
    sp->first.resize(pts.size() + 1);
    sp->idx.resize(recs.size());
    int at = 0;
    for (size_t k = 0; k < pts.size(); k++) {
      sp->x[k] = pts[k].x;
      sp->y[k] = pts[k].y;
      sp->first[k] = at;
      for (int r = start[pts[k].p]; r < start[pts[k].p + 1]; r++) sp->idx[at++] = recs[r].i;
    }
    sp->first[pts.size()] = at;
  } catch (const std::bad_alloc &) {
    delete sp;
    return nullptr;
  }
  return sp;
}

void spx_delete(SPATIAL *sp) { delete sp; }

const int *spx_order(const SPATIAL *sp, int *cnt) {
  *cnt = static_cast<int>(sp->idx.size());
  return sp->idx.data();
}

int spx_nearest(const SPATIAL *sp, double qx, double qy, int m, int skip, double bound, double *dists,
                int *ids, SELBUF *buf) {
  if (m <= 0 || sp->nodes.empty()) return 0;
  // A coordinate of the query that is not finite makes every distance
  // infinite or not a number: nothing is ever taken.
  if (!std::isfinite(qx) || !std::isfinite(qy)) return 0;
  // The list by ascending distance, equal distances by descending index,
  // whatever order the tree offers the points in.
  SELECT<true> best(dists, ids, m);
  // Nothing beyond the cut can enter: the caller's bound, or the m-th
  // distance once there are m.
  auto cut = [&] { return best.full() && best.last_key() < bound ? best.last_key() : bound; };
  struct Pending {
    int node;
    double lb;
  } stack[MAXDEPTH + 2];
  int top = 0;
  stack[top++] = {0, -INF};
  const Node *nodes = sp->nodes.data();
  const double *xs = sp->x.data(), *ys = sp->y.data();
  const int *first = sp->first.data(), *idx = sp->idx.data();
  while (top > 0) {
    Pending e = stack[--top];
    if (e.lb > cut()) continue;
    const Node &nd = nodes[e.node];
    if (nd.right < 0) {
      for (int p = nd.lo; p < nd.hi; p++) {
        double d = spx_dist(xs[p], ys[p], qx, qy);
        // Refused at once: beyond the cut, or (only possible for
        // coordinates beyond the float range) an overflow to infinity.
        if (d > cut() || !(d < INF)) continue;
        for (int k = first[p]; k < first[p + 1]; k++)
          if (idx[k] != skip && !best.offer(d, idx[k])) break;
      }
      continue;
    }
    // The nearer child goes on top, so it is searched first.
    int a = e.node + 1, b = nd.right;
    double la = lower_bound(nodes[a], qx, qy), lb = lower_bound(nodes[b], qx, qy);
    if (la > lb) {
      std::swap(a, b);
      std::swap(la, lb);
    }
    const double c = cut();
    if (!(lb > c)) stack[top++] = {b, lb};
    if (!(la > c)) stack[top++] = {a, la};
  }
  return best.finish(buf);
}

namespace {

// Offers the indices of tree point p at distance d to the farthest
// selection, from the lowest up; false when the first is refused.
inline void offer_far(const SPATIAL *sp, SELECT<false> &best, int p, double d) {
  const int *first = sp->first.data(), *idx = sp->idx.data();
  for (int k = first[p + 1] - 1; k >= first[p]; k--)
    if (!best.offer(d, -1 - idx[k])) return;
}

// The selection's entries as indices again.
int far_result(const SELECT<false> &best, int *ids) {
  for (int i = 0; i < best.cnt; i++) ids[i] = -1 - ids[i];
  return best.cnt;
}

}  // namespace

int spx_farthest(const SPATIAL *sp, double qx, double qy, int e, double bound, double *dists, int *ids) {
  if (e <= 0 || sp->nodes.empty()) return 0;
  if (!std::isfinite(qx) || !std::isfinite(qy)) return 0;
  // Descending distance, equal distances by ascending index: the selection
  // orders equal keys by descending index, so it is given -1 - index.
  SELECT<false> best(dists, ids, e);
  // Nothing nearer than the cut can enter.
  auto cut = [&] { return best.full() && best.last_key() > bound ? best.last_key() : bound; };
  struct Pending {
    int node;
    double ub;
  } stack[MAXDEPTH + 2];
  int top = 0;
  stack[top++] = {0, INF};
  const Node *nodes = sp->nodes.data();
  const double *xs = sp->x.data(), *ys = sp->y.data();
  while (top > 0) {
    Pending t = stack[--top];
    if (t.ub < cut()) continue;
    const Node &nd = nodes[t.node];
    if (nd.right < 0) {
      for (int p = nd.lo; p < nd.hi; p++) {
        double d = spx_dist(xs[p], ys[p], qx, qy);
        if (d < cut() || !(d < INF)) continue;
        offer_far(sp, best, p, d);
      }
      continue;
    }
    // The farther child goes on top.
    int a = t.node + 1, b = nd.right;
    double ua = upper_bound(nodes[a], qx, qy), ub = upper_bound(nodes[b], qx, qy);
    if (ua < ub) {
      std::swap(a, b);
      std::swap(ua, ub);
    }
    const double c = cut();
    if (!(ub < c)) stack[top++] = {b, ub};
    if (!(ua < c)) stack[top++] = {a, ua};
  }
  // Taken as they stand: the set is all a caller needs.
  return far_result(best, ids);
}

int spx_beyond(const SPATIAL *sp, double qx0, double qx1, double qy, double least, int *pts, int cap) {
  assert(qx0 <= qx1);
  if (sp->nodes.empty()) return 0;
  // A box's bound for the farthest query of the piece: the larger gap is
  // to an end of the piece, and every one of the bounds' steps is
  // monotonic, as in upper_bound.
  auto bound = [&](const Node &b) {
    double gx = b.x1 - qx0;
    if (qx1 - b.x0 > gx) gx = qx1 - b.x0;
    double gy = b.y1 - qy;
    if (qy - b.y0 > gy) gy = qy - b.y0;
    return (gx * gx + gy * gy) * (2 - SHRINK) + SLACK;
  };
  int stack[MAXDEPTH + 2], top = 0, cnt = 0;
  stack[top++] = 0;
  const Node *nodes = sp->nodes.data();
  const double *xs = sp->x.data(), *ys = sp->y.data();
  while (top > 0) {
    const Node &nd = nodes[stack[--top]];
    if (bound(nd) < least) continue;
    if (nd.right >= 0) {
      stack[top++] = nd.right;
      stack[top++] = static_cast<int>(&nd - nodes) + 1;
      continue;
    }
    for (int p = nd.lo; p < nd.hi; p++) {
      // Along the row the computed distance falls, then rises (each step of
      // it is monotonic in |x - qx|): its largest value is at an end.
      const double d0 = spx_dist(xs[p], ys[p], qx0, qy), d1 = spx_dist(xs[p], ys[p], qx1, qy);
      if (!((d0 > d1 ? d0 : d1) >= least)) continue;
      if (cnt == cap) return -1;
      pts[cnt++] = p;
    }
  }
  return cnt;
}

int spx_farthest_in(const SPATIAL *sp, const int *pts, int cnt, double qx, double qy, int e, double *dists,
                    int *ids) {
  if (e <= 0 || !std::isfinite(qx) || !std::isfinite(qy)) return 0;
  SELECT<false> best(dists, ids, e);
  const double *xs = sp->x.data(), *ys = sp->y.data();
  for (int k = 0; k < cnt; k++) {
    const int p = pts[k];
    const double d = spx_dist(xs[p], ys[p], qx, qy);
    if (!(d < INF) || (best.full() && d < best.last_key())) continue;
    offer_far(sp, best, p, d);
  }
  return far_result(best, ids);
}
