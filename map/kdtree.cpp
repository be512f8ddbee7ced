// k-d tree over d dimensions for exact nearest queries (see kdtree.h).
//
// Points at the very same position have the very same distance to any
// query, so they are kept as one tree point with a list of indices in
// descending order: the list is offered to the selection from its start
// and dropped at the first index refused, since every later one would tie
// and lose on its lower index.
//
// Pruning bound.  Each node keeps the exact bounding box of its points (the
// minima and maxima of their coordinates), so every point below lies inside
// it.  For a query q the box's gaps are g[i] = max(lo[i] - q[i], q[i] -
// hi[i], 0), computed in double, and L = g[0]^2 + g[1]^2 + ... added in the
// order of the distance.  Rounding is monotonic, so for a point p of the box
// with q[i] <= lo[i] <= p[i], p[i] - q[i] rounds to at least lo[i] - q[i]
// (and symmetrically on the other side; inside the box g[i] is 0): every
// computed |p[i] - q[i]| >= g[i], so every square and every partial sum of
// the distance is at least that of L, all in computed values.  On top of
// that the bound is widened to L (1 - 2^-30) - 2^-1000, a margin far beyond
// any rounding of these operations, and a box is pruned only when the
// widened bound is strictly greater than the current m-th distance: every
// point in it is then strictly farther and cannot enter, not even on an
// equal distance with a higher index.
#include "map/kdtree.h"

#include "util/select.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <vector>

namespace {

constexpr int LEAF = 8;       // most tree points per leaf
constexpr int MAXDEPTH = 64;  // median splits of at most 2^31 points stay far below
constexpr double SHRINK = 1.0 - 0x1p-30;
constexpr double SLACK = 0x1p-1000;
constexpr double INF = std::numeric_limits<double>::infinity();

struct Node {
  int lo, hi;    // tree points lo .. hi-1
  int right;     // the right child (the left one follows this node); -1 for a leaf
  int axis;      // the split's coordinate
  double split;  // points left have a coordinate <= split, points right >= split
};

}  // namespace

struct KDTREE {
  int d = 0;
  std::vector<double> pos;    // tree points in leaf order, d coordinates each
  std::vector<int> first;     // point p's indices: idx[first[p] .. first[p + 1] - 1]
  std::vector<int> idx;       // in descending order within a point
  std::vector<Node> nodes;    // depth first; nodes[0] is the root
  std::vector<double> box;    // per node: d minima, then d maxima
};

namespace {

// Builds the subtree over the distinct positions order[lo .. hi-1] (indices
// into pos, reordered here) and returns its node.
int build(KDTREE *t, const std::vector<double> &pos, std::vector<int> &order, int lo, int hi, int depth) {
  const int d = t->d;
  const int self = static_cast<int>(t->nodes.size());
  t->nodes.push_back({lo, hi, -1, 0, 0.0});
  const size_t b = t->box.size();
  t->box.resize(b + 2 * static_cast<size_t>(d));
  double *mn = t->box.data() + b, *mx = mn + d;
  std::fill(mn, mn + d, INF);
  std::fill(mx, mx + d, -INF);
  for (int k = lo; k < hi; k++) {
    const double *p = pos.data() + static_cast<size_t>(order[k]) * d;
    for (int i = 0; i < d; i++) {
      mn[i] = std::min(mn[i], p[i]);
      mx[i] = std::max(mx[i], p[i]);
    }
  }
  if (hi - lo <= LEAF || depth >= MAXDEPTH - 2) return self;
  int axis = 0;
  for (int i = 1; i < d; i++)
    if (mx[i] - mn[i] > mx[axis] - mn[axis]) axis = i;
  const int mid = lo + (hi - lo) / 2;
  std::nth_element(order.begin() + lo, order.begin() + mid, order.begin() + hi, [&](int a, int c) {
    return pos[static_cast<size_t>(a) * d + axis] < pos[static_cast<size_t>(c) * d + axis];
  });
  const double split = pos[static_cast<size_t>(order[mid]) * d + axis];
  build(t, pos, order, lo, mid, depth + 1);
  const int right = build(t, pos, order, mid, hi, depth + 1);
  t->nodes[self].right = right;
  t->nodes[self].axis = axis;
  t->nodes[self].split = split;
  return self;
}

// The widened bound of the file comment: every point in box b has a computed
// distance to q above it.  D coordinates (0: d of them).
template <int D>
inline double lower_bound(const double *b, const double *q, int dd) {
  const int d = D ? D : dd;
  double s = 0;
#pragma GCC unroll 8
  for (int i = 0; i < d; i++) {
    double g = b[i] - q[i];
    if (q[i] - b[d + i] > g) g = q[i] - b[d + i];
    if (g < 0) g = 0;
    s += g * g;
  }
  return s * SHRINK - SLACK;
}

}  // namespace

KDTREE *kdt_create(const double *pts, int n, int d) {
  auto *t = new (std::nothrow) KDTREE;
  if (!t) return nullptr;
  t->d = d;
  try {
    // Finite points sorted by position, and by descending index within one
    // position, so that duplicates are neighbours in that order.
    std::vector<int> recs;
    recs.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
      const double *p = pts + static_cast<size_t>(i) * d;
      bool finite = true;
      for (int k = 0; k < d; k++) finite &= std::isfinite(p[k]);
      if (finite) recs.push_back(i);
    }
    auto at = [&](int i) { return pts + static_cast<size_t>(i) * d; };
    std::sort(recs.begin(), recs.end(), [&](int a, int b) {
      const double *pa = at(a), *pb = at(b);
      for (int k = 0; k < d; k++)
        if (pa[k] != pb[k]) return pa[k] < pb[k];
      return a > b;
    });
    // Distinct positions (+0 and -0 count as one: their distances agree to
    // the bit) with the start of their index lists in recs.
    std::vector<double> pos;
    std::vector<int> start;
    for (size_t k = 0; k < recs.size(); k++) {
      const double *p = at(recs[k]);
      if (k == 0 || !std::equal(p, p + d, pos.end() - d)) {
        pos.insert(pos.end(), p, p + d);
        start.push_back(static_cast<int>(k));
      }
    }
    const int distinct = static_cast<int>(start.size());
    start.push_back(static_cast<int>(recs.size()));
    if (distinct == 0) return t;

    std::vector<int> order(static_cast<size_t>(distinct));
    std::iota(order.begin(), order.end(), 0);
    t->nodes.reserve(2 * (static_cast<size_t>(distinct) / LEAF + 1));
    build(t, pos, order, 0, distinct, 0);

    // The points and their index lists in leaf order.
    t->pos.resize(static_cast<size_t>(distinct) * d);
    t->first.resize(static_cast<size_t>(distinct) + 1);
    t->idx.resize(recs.size());
    int out = 0;
    for (int k = 0; k < distinct; k++) {
      const int p = order[static_cast<size_t>(k)];
      std::memcpy(t->pos.data() + static_cast<size_t>(k) * d, pos.data() + static_cast<size_t>(p) * d,
                  sizeof(double) * d);
      t->first[static_cast<size_t>(k)] = out;
      for (int r = start[static_cast<size_t>(p)]; r < start[static_cast<size_t>(p) + 1]; r++)
        t->idx[static_cast<size_t>(out++)] = recs[static_cast<size_t>(r)];
    }
    t->first[static_cast<size_t>(distinct)] = out;
  } catch (const std::bad_alloc &) {
    delete t;
    return nullptr;
  }
  return t;
}

void kdt_delete(KDTREE *t) { delete t; }

namespace {

template <int D>
inline double dist_of(const double *p, const double *q, int dd) {
  const int d = D ? D : dd;
  const double e0 = p[0] - q[0];
  double s = e0 * e0;
#pragma GCC unroll 8
  for (int i = 1; i < d; i++) {
    const double e = p[i] - q[i];
    s += e * e;
  }
  return s;
}

// The search over D coordinates (0: t->d of them).  The near child of a
// node (the side of the split the query lies on) is searched at once; the
// far one waits with the bound of its box.
template <int D>
int nearest(const KDTREE *t, const double *q, int m, double *dists, int *ids) {
  const int d = D ? D : t->d;
  SELECT<true> best(dists, ids, m);
  double cut = INF;  // nothing beyond it can enter: the m-th distance once there are m
  struct Pending {
    int node;
    double lb;
  } stack[MAXDEPTH + 2];
  int top = 0;
  stack[top++] = {0, -INF};
  const Node *nodes = t->nodes.data();
  const double *pos = t->pos.data(), *box = t->box.data();
  const int *first = t->first.data(), *idx = t->idx.data();
  while (top > 0) {
    const Pending e = stack[--top];
    if (e.lb > cut) continue;
    int at = e.node;
    for (;;) {
      const Node &nd = nodes[at];
      if (nd.right < 0) {
        for (int p = nd.lo; p < nd.hi; p++) {
          const double dist = dist_of<D>(pos + static_cast<size_t>(p) * d, q, d);
          // Refused at once: beyond the cut, or (only possible for
          // coordinates far beyond the float range) an overflow to infinity.
          if (dist > cut || !(dist < INF)) continue;
          for (int k = first[p]; k < first[p + 1]; k++)
            if (!best.offer(dist, idx[k])) break;
          if (best.full()) cut = best.last_key();
        }
        break;
      }
      const bool left = q[nd.axis] <= nd.split;
      const int near = left ? at + 1 : nd.right, far = left ? nd.right : at + 1;
      const double lb = lower_bound<D>(box + static_cast<size_t>(far) * 2 * d, q, d);
      if (!(lb > cut)) stack[top++] = {far, lb};
      at = near;
    }
  }
  return best.finish();
}

}  // namespace

int kdt_nearest(const KDTREE *t, const double *q, int m, double *dists, int *ids) {
  if (m <= 0 || t->nodes.empty()) return 0;
  const int d = t->d;
  // A coordinate of the query that is not finite makes every distance
  // infinite or not a number: nothing is ever taken.
  for (int i = 0; i < d; i++)
    if (!std::isfinite(q[i])) return 0;
  switch (d) {
    case 1: return nearest<1>(t, q, m, dists, ids);
    case 2: return nearest<2>(t, q, m, dists, ids);
    case 3: return nearest<3>(t, q, m, dists, ids);
    case 4: return nearest<4>(t, q, m, dists, ids);
    case 5: return nearest<5>(t, q, m, dists, ids);
    case 6: return nearest<6>(t, q, m, dists, ids);
    case 7: return nearest<7>(t, q, m, dists, ids);
    case 8: return nearest<8>(t, q, m, dists, ids);
    default: return nearest<0>(t, q, m, dists, ids);
  }
}
