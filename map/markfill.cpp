// The clusters of the markers (see markfill.h).
#include "map/markfill.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <new>

#include "map/render.h"

namespace {

// Records per pool task: enough to outweigh handing the task out.
constexpr int kTaskRecords = 32;

struct TUPLE_FREE {
  void operator()(TUPLE *t) const { tpl_delete(t); }
};

// What one worker computes with: its scratch for the distances and
// degrees, and its point.
struct Scratch {
  std::vector<double> dists;
  std::vector<int> ids;
  std::unique_ptr<TUPLE, TUPLE_FREE> point;
};

}  // namespace

int mkf_part(MODEL *m, const MAPVIEW *v, int from, int count, int *out, POOL *pool) {
  const TABLE *tab = m->table;
  assert(tab && from >= 0 && count >= 0 && from + count <= tab->cnt);
  const PTLSET *ps = m->ptlset;
  if (m->objects_shown) {
    assert(tab->cnt == ps->objects);  // record j is object j
    for (int j = 0; j < count; j++) out[j] = rnd_dominance(ps->rows[from + j], ps->clusters, 1).cluster;
    return MDL_OK;
  }
  const RNDCTX base = view_context(v, m);
  assert(rnd_ctxvalid(&base));
  ATTSET *set = m->attset;
  const size_t n = static_cast<size_t>(ps->objects), c = static_cast<size_t>(ps->clusters);
  const int workers = pool ? pool_size(pool) : 1;
  std::vector<Scratch> scratch;
  try {
    scratch.resize(static_cast<size_t>(workers));
    for (Scratch &s : scratch) {
      s.dists.resize(n + c);
      s.ids.resize(n);
      s.point.reset(tpl_create(set, set->cnt));
      if (!s.point) return MDL_NOMEM;
      // The attributes' current values, as rnd_pixel computes with them.
      for (int a = 0; a < set->cnt; a++) s.point->cols[a] = set->atts[a]->inst;
    }
  } catch (const std::bad_alloc &) {
    return MDL_NOMEM;
  }
  const int hatt = base.hatt, vatt = base.vatt;
  auto task = [&](int t, int worker) {
    Scratch &s = scratch[static_cast<size_t>(worker)];
    RNDCTX ctx = base;
    ctx.dists = s.dists;
    ctx.nbids = s.ids;
    const int lo = t * kTaskRecords, hi = std::min(count, lo + kTaskRecords);
    for (int j = lo; j < hi; j++) {
      const CELL *cols = tab->tpls[from + j]->cols;
      float h = cols[hatt].f, vv = cols[vatt].f;
      if (std::isnan(h) || std::isnan(vv)) {
        out[j] = -1;
        continue;
      }
      view_normalise(v, m, &h, &vv);
      out[j] = rnd_pixelat(&ctx, s.point.get(), h, vv).cluster;
    }
  };
  const int tasks = (count + kTaskRecords - 1) / kTaskRecords;
  if (pool) {
    try {
      pool_run(pool, tasks, task);
    } catch (const std::bad_alloc &) {  // handing the tasks to the pool
      return MDL_NOMEM;
    }
  } else {
    for (int t = 0; t < tasks; t++) task(t, 0);
  }
  return MDL_OK;
}

int mkf_clusters(MODEL *m, const MAPVIEW *v, std::vector<int> *out, POOL *pool) {
  out->clear();
  const TABLE *tab = m->table;
  if (!tab) return MDL_OK;
  try {
    out->resize(static_cast<size_t>(tab->cnt));
  } catch (const std::bad_alloc &) {
    return MDL_NOMEM;
  }
  if (!m->objects_shown) view_setmarks(v, m);
  if (mkf_part(m, v, 0, tab->cnt, out->data(), pool) == MDL_OK) return MDL_OK;
  out->clear();
  return MDL_NOMEM;
}
