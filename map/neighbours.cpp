// The neighbour matrix at scale (see neighbours.h).
#include "map/neighbours.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "map/spatial.h"

namespace {

constexpr int ROWS_PER_TASK = 64;  // nearest-record rows: microseconds each

// Runs fn(i) for i = 0 .. n-1 on the pool (or the caller), `per` at a time.
template <class Fn>
void rows(POOL *pool, int n, int per, const Fn &fn) {
  const int tasks = (n + per - 1) / per;
  auto task = [&](int t, int) {
    const int end = (t + 1) * per < n ? (t + 1) * per : n;
    for (int i = t * per; i < end; i++) fn(i);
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

struct SPATIAL_DELETE {
  void operator()(SPATIAL *sp) const { spx_delete(sp); }
};

}  // namespace

int nbr_fromtab(DISTMAT *dm, const TABLE *tab, POOL *pool) {
  const int n = dm->tuples;
  if (dm->ids && dm->neighbours > 0) {
    std::vector<double> x, y;
    std::unique_ptr<SPATIAL, SPATIAL_DELETE> tree;
    try {
      if (plane(tab, n, x, y)) tree.reset(spx_create(x.data(), y.data(), n));
    } catch (const std::bad_alloc &) {
      tree.reset();
    }
    if (tree) {
      const int m = dm->neighbours;
      rows(pool, n, ROWS_PER_TASK, [&](int i) {
        const TUPLE *t = tab->tpls[i];
        double *d = dm->dists[i];
        int *id = dm->ids[i];
        // The tuple itself is left out, as dv_fromtab leaves out the very
        // same record; entries nobody could take (distances that are not
        // a number) are filled as it fills them.
        int got = spx_nearest(tree.get(), x[i], y[i], m, i, d, id);
        const int self = (t->table == tab && t->id >= 0 && t->id < n) ? t->id : 0;
        for (int q = got; q < m; q++) {
          d[q] = 0;
          id[q] = self;
        }
      });
      return NBR_SPATIAL;
    }
  }
  // dm_fromtab's rows one by one: a neighbour row over all n tuples, or row
  // i of the lower triangle (the distances to tuples 0 .. i-1).
  rows(pool, n, 1, [&](int i) {
    const TUPLE *t = tab->tpls[i];
    if (dm->ids) dv_fromtab(dm->dists[i], n, dm->ids[i], dm->neighbours, tab, t);
    else if (i > 0) dv_fromtab(dm->dists[i], i, nullptr, 0, tab, t);
  });
  return NBR_ROWS;
}
