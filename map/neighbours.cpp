// The neighbour matrix at scale (see neighbours.h).
#include "map/neighbours.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "map/spatial.h"

namespace {

constexpr int ROWS_PER_TASK = 256;  // nearest-record rows: a microsecond or so each

// Runs fn(lo, hi, worker) over 0 .. n-1 cut into pieces of `per`, on the
// pool (or the caller, worker 0); pieces begun after stop is set are
// skipped.
template <class Fn>
void pieces(POOL *pool, int n, int per, const std::atomic<bool> *stop, const Fn &fn) {
  const int tasks = (n + per - 1) / per;
  auto task = [&](int t, int worker) {
    if (!stop || !stop->load(std::memory_order_relaxed)) fn(t * per, (t + 1) * per < n ? (t + 1) * per : n, worker);
  };
  if (pool && pool_size(pool) > 1) pool_run(pool, tasks, task);
  else
    for (int t = 0; t < tasks; t++) task(t, 0);
}

// The plane of the distances, when dv_fromtab measures the first n tuples
// of tab over at most two real attributes that all of them hold: their
// values as x and y (x all 0 for one attribute), in which the squared
// distance is dx * dx + dy * dy, the very sum dv_fromtab forms.
bool plane(const TABLE *tab, int n, std::vector<double> &x, std::vector<double> &y) {
  const ATTSET *set = tab->attset;
  int sel[2], cnt = 0;
  for (int a = set->cnt - 1; a >= 0; a--) {
    if (set->atts[a]->mark < 0) continue;
    if (cnt == 2 || set->atts[a]->type != ATT_REAL) return false;
    sel[cnt++] = a;
  }
  if (cnt == 0) return false;
  // A tuple made before a selected attribute existed: tpl_sqrdist's own
  // rules decide, so dv_fromtab must.
  for (int i = 0; i < n; i++)
    if (tab->tpls[i]->ncols <= sel[0]) return false;
  x.resize(static_cast<size_t>(n));
  y.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const CELL *c = tab->tpls[i]->cols;
    x[i] = cnt == 2 ? static_cast<double>(c[sel[1]].f) : 0.0;
    y[i] = static_cast<double>(c[sel[0]].f);
  }
  return true;
}

}  // namespace

int nbr_fromtab(DISTMAT *dm, const TABLE *tab, POOL *pool, const std::atomic<bool> *stop) {
  assert(dm->tuples <= tab->cnt);
  const int n = dm->tuples;
  if (dm->ids && dm->neighbours > 0) {
    std::vector<double> x, y;
    SPATIAL_OWNER tree;
    try {
      if (plane(tab, n, x, y)) tree.reset(spx_create(x.data(), y.data(), n));
    } catch (const std::bad_alloc &) {
      tree.reset();
    }
    if (tree) {
      const int m = dm->neighbours;
      // Entries nobody could take (fewer records with a finite distance)
      // are filled as dv_fromtab fills them; a record with a coordinate
      // that is not a number takes nobody, and is not in the tree.
      auto fill = [&](int i, int got) {
        if (got == m) return;
        const TUPLE *t = tab->tpls[i];
        const int self = (t->table == tab && t->id >= 0 && t->id < n) ? t->id : 0;
        for (int q = got; q < m; q++) {
          dm->dists[i][q] = 0;
          dm->ids[i][q] = self;
        }
      };
      for (int i = 0; i < n; i++)
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) fill(i, 0);
      // The records in the tree's order: one piece's searches then go
      // through the same few branches of the tree, which stay in the cache.
      int cnt;
      const int *order = spx_order(tree.get(), &cnt);
      const double inf = std::numeric_limits<double>::infinity();
      // Each worker's room for sorting a long row; without it the rows are
      // sorted in place, a few times slower.
      std::vector<SELBUF> bufs;
      try {
        bufs.resize(static_cast<size_t>(pool ? pool_size(pool) : 1));
        if (m >= SEL_RADIX)
          for (SELBUF &b : bufs) sel_reserve(&b, m);
      } catch (const std::bad_alloc &) {
        bufs.clear();
      }
      pieces(pool, cnt, ROWS_PER_TASK, stop, [&](int lo, int hi, int worker) {
        SELBUF *buf = bufs.empty() ? nullptr : &bufs[static_cast<size_t>(worker)];
        for (int k = lo; k < hi; k++) {
          const int i = order[k];
          fill(i, spx_nearest(tree.get(), x[i], y[i], m, i, inf, dm->dists[i], dm->ids[i], buf));
        }
      });
      return NBR_SPATIAL;
    }
  }
  // dm_fromtab's rows one by one: a neighbour row over all n tuples, or row
  // i of the lower triangle (the distances to tuples 0 .. i-1).
  pieces(pool, n, 1, stop, [&](int i, int, int) {
    const TUPLE *t = tab->tpls[i];
    if (dm->ids) dv_fromtab(dm->dists[i], n, dm->ids[i], dm->neighbours, tab, t);
    else if (i > 0) dv_fromtab(dm->dists[i], i, nullptr, 0, tab, t);
  });
  return NBR_ROWS;
}
