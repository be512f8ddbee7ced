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

// Builds the subtree over tree points perm[lo .. hi-1] (as positions into
// px, py) and returns its node.
int build(SPATIAL *sp, std::vector<int> &perm, const std::vector<double> &px,
          const std::vector<double> &py, int lo, int hi, int depth) {
  Node nd{INF, -INF, INF, -INF, lo, hi, -1};
  for (int k = lo; k < hi; k++) {
    double x = px[perm[k]], y = py[perm[k]];
    nd.x0 = std::min(nd.x0, x);
    nd.x1 = std::max(nd.x1, x);
    nd.y0 = std::min(nd.y0, y);
    nd.y1 = std::max(nd.y1, y);
  }
  int self = static_cast<int>(sp->nodes.size());
  sp->nodes.push_back(nd);
  if (hi - lo <= LEAF || depth >= MAXDEPTH - 2) return self;
  const std::vector<double> &key = nd.x1 - nd.x0 >= nd.y1 - nd.y0 ? px : py;
  int mid = lo + (hi - lo) / 2;
  std::nth_element(perm.begin() + lo, perm.begin() + mid, perm.begin() + hi,
                   [&](int a, int b) { return key[a] < key[b]; });
  build(sp, perm, px, py, lo, mid, depth + 1);
  int right = build(sp, perm, px, py, mid, hi, depth + 1);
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

// The selection: up to m entries sorted by ascending distance, equal
// distances by descending index.
struct Best {
  double *d;
  int *id;
  int m, cnt;

  bool full() const { return cnt == m; }
  // Inserts (dist, i) where it belongs; false when it is not among the m
  // best (then no lower index at the same distance is either).
  bool offer(double dist, int i) {
    int last;  // entries that may move up: all, or all but the one that drops out
    if (cnt == m) {
      double dl = d[m - 1];
      if (!(dist < dl || (dist == dl && i > id[m - 1]))) return false;
      last = m - 1;
    } else {
      last = cnt++;
    }
    // The first entry that comes after (dist, i); a binary search and one
    // move keep a long list (a count near the number of points) cheap.
    int lo = 0, hi = last;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (d[mid] > dist || (d[mid] == dist && id[mid] < i)) hi = mid;
      else lo = mid + 1;
    }
    std::memmove(d + lo + 1, d + lo, sizeof(double) * (last - lo));
    std::memmove(id + lo + 1, id + lo, sizeof(int) * (last - lo));
    d[lo] = dist;
    id[lo] = i;
    return true;
  }
};

}  // namespace

SPATIAL *spx_create(const double *xs, const double *ys, int n) {
  auto *sp = new (std::nothrow) SPATIAL;
  if (!sp) return nullptr;
  try {
    // Finite points sorted by position, and by descending index within one
    // position, so that duplicates are neighbours in that order.
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
      if (std::isfinite(xs[i]) && std::isfinite(ys[i])) order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (xs[a] != xs[b]) return xs[a] < xs[b];
      if (ys[a] != ys[b]) return ys[a] < ys[b];
      return a > b;
    });
    // Distinct positions (+0 and -0 count as one: their distances agree
    // to the bit) with the start of their index lists.
    std::vector<double> px, py;
    std::vector<int> start;
    for (size_t k = 0; k < order.size(); k++) {
      int i = order[k];
      if (k == 0 || xs[i] != px.back() || ys[i] != py.back()) {
        px.push_back(xs[i]);
        py.push_back(ys[i]);
        start.push_back(static_cast<int>(k));
      }
    }
    const int pts = static_cast<int>(px.size());
    start.push_back(static_cast<int>(order.size()));
    if (pts == 0) return sp;

    std::vector<int> perm(static_cast<size_t>(pts));
    std::iota(perm.begin(), perm.end(), 0);
    sp->nodes.reserve(static_cast<size_t>(2 * (pts / LEAF + 1)));
    build(sp, perm, px, py, 0, pts, 0);

    // The points and their index lists in leaf order.
    sp->x.resize(perm.size());
    sp->y.resize(perm.size());
    sp->first.resize(perm.size() + 1);
    sp->idx.reserve(order.size());
    for (size_t k = 0; k < perm.size(); k++) {
      int p = perm[k];
      sp->x[k] = px[p];
      sp->y[k] = py[p];
      sp->first[k] = static_cast<int>(sp->idx.size());
      sp->idx.insert(sp->idx.end(), order.begin() + start[p], order.begin() + start[p + 1]);
    }
    sp->first[perm.size()] = static_cast<int>(sp->idx.size());
  } catch (const std::bad_alloc &) {
    delete sp;
    return nullptr;
  }
  return sp;
}

void spx_delete(SPATIAL *sp) { delete sp; }

int spx_nearest(const SPATIAL *sp, double qx, double qy, int m, int skip, double *dists, int *ids) {
  if (m <= 0 || sp->nodes.empty()) return 0;
  // A coordinate of the query that is not finite makes every distance
  // infinite or not a number: nothing is ever taken.
  if (!std::isfinite(qx) || !std::isfinite(qy)) return 0;
  Best best{dists, ids, m, 0};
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
    if (best.full() && e.lb > dists[m - 1]) continue;
    const Node &nd = nodes[e.node];
    if (nd.right < 0) {
      for (int p = nd.lo; p < nd.hi; p++) {
        double dx = xs[p] - qx, dy = ys[p] - qy;
        double d = dx * dx + dy * dy;
        // Refused at once: farther than the m-th, or (only possible for
        // coordinates beyond the float range) an overflow to infinity.
        if (best.full() ? d > dists[m - 1] : !(d < INF)) continue;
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
    if (!(best.full() && lb > dists[m - 1])) stack[top++] = {b, lb};
    if (!(best.full() && la > dists[m - 1])) stack[top++] = {a, la};
  }
  return best.cnt;
}
