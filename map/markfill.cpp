// The clusters of the markers (see markfill.h).
#include "map/markfill.h"

#include <cassert>
#include <cmath>
#include <new>

#include "map/render.h"

int mkf_clusters(MODEL *m, const MAPVIEW *v, std::vector<int> *out) {
  out->clear();
  const TABLE *tab = m->table;
  if (!tab) return MDL_OK;
  try {
    out->resize(static_cast<size_t>(tab->cnt));
  } catch (const std::bad_alloc &) {
    // The vector was cleared first and a failed resize leaves it so, so no partial result gets
    // out.
    return MDL_NOMEM;
  }
  const PTLSET *ps = m->ptlset;
  if (m->objects_shown) {
    assert(tab->cnt == ps->objects);  // record j is object j
    for (int j = 0; j < tab->cnt; j++) (*out)[j] = rnd_dominance(ps->rows[j], ps->clusters, 1).cluster;
    return MDL_OK;
  }
  view_setmarks(v, m);
  // The view holds its axes as numeric indices; map_fwd turns them into attribute-set indices,
  // which also select the record's columns.
  const int hatt = m->map_fwd[v->hatt], vatt = m->map_fwd[v->vatt];
  for (int j = 0; j < tab->cnt; j++) {
    const CELL *cols = tab->tpls[j]->cols;
    // A null reads as NaN here, so its record gets -1 without reaching view_point.
    float h = cols[hatt].f, vv = cols[vatt].f;
    (*out)[j] = std::isnan(h) || std::isnan(vv) ? -1 : view_point(v, m, h, vv).cluster;
  }
  return MDL_OK;
}
