// Distance vectors and matrices over the tuples of a table.
//
// dv_fromtab runs once per pixel over the whole object table, so the
// attribute selection is worked out once per call: a plan lists the
// selected attributes (mark >= 0) in the order tpl_sqrdist visits them,
// from the last to the first, with their types and the reference values
// already widened.  The sum is formed term by term in that same order, so
// every distance carries the very bits tpl_sqrdist would give.  A
// selection that does not fit into a plan falls back to tpl_sqrdist.

#include "cluster/distmat.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "util/select.h"

namespace {

constexpr int PLAN_MAX = 64;  // selected attributes a plan can hold

enum class Kind { real2, real, mixed, generic };

struct Plan {
  Kind kind = Kind::generic;
  int cnt = 0;                // selected attributes
  int need = 0;               // values a tuple must hold: highest index + 1
  int idx[PLAN_MAX];          // their column indices, last attribute first
  int type[PLAN_MAX];         // ATT_NOMINAL, ATT_INTEGER or ATT_REAL
  double ref[PLAN_MAX];       // numeric reference values, widened
  int32_t nom[PLAN_MAX];      // nominal reference values
};

// The plan for distances from `ref` (null: the attributes' current values)
// over the attributes of `set`.
void make_plan(Plan &p, const ATTSET *set, const TUPLE *ref) {
  p.kind = Kind::generic;
  p.cnt = 0;
  if (!set) return;
  bool all_real = true;
  for (int a = set->cnt - 1; a >= 0; a--) {
    const ATT *att = set->atts[a];
    if (att->mark < 0) continue;
    if (p.cnt == PLAN_MAX) return;  // too many: stay generic
    // A reference made before this attribute existed has no value for it;
    // tpl_sqrdist knows how to treat that.
    if (ref && a >= ref->ncols) return;
    CELL v = ref ? ref->cols[a] : att->inst;
    int j = p.cnt++;
    p.idx[j] = a;
    p.type[j] = att->type;
    switch (att->type) {
      case ATT_REAL: p.ref[j] = static_cast<double>(v.f); break;
      case ATT_INTEGER: p.ref[j] = static_cast<double>(v.n); all_real = false; break;
      case ATT_NOMINAL: p.nom[j] = v.n; all_real = false; break;
      default: p.cnt = 0; return;  // a type only tpl_sqrdist knows about
    }
  }
  p.need = p.cnt ? p.idx[0] + 1 : 0;
  p.kind = all_real ? (p.cnt == 2 ? Kind::real2 : Kind::real) : Kind::mixed;
}

// Squared distance of tuple t to the plan's reference, one routine
// per plan kind; the kind is chosen once per call, outside the tuple loop.
template <Kind K>
inline double plan_dist(const Plan &p, const TUPLE *t, const TUPLE *ref) {
  if constexpr (K != Kind::generic)
    if (t->ncols < p.need) return tpl_sqrdist(t, ref);  // a tuple older than the selection
  const CELL *c = t->cols;
  double sum = 0.0;
  if constexpr (K == Kind::real2) {
    double d0 = static_cast<double>(c[p.idx[0]].f) - p.ref[0];
    double d1 = static_cast<double>(c[p.idx[1]].f) - p.ref[1];
    sum += d0 * d0;
    sum += d1 * d1;
  } else if constexpr (K == Kind::real) {
    for (int j = 0; j < p.cnt; j++) {
      double d = static_cast<double>(c[p.idx[j]].f) - p.ref[j];
      sum += d * d;
    }
  } else if constexpr (K == Kind::mixed) {
    for (int j = 0; j < p.cnt; j++) {
      CELL v = c[p.idx[j]];
      if (p.type[j] == ATT_NOMINAL) {
        if (v.n != p.nom[j]) sum += 1.0;
      } else {
        double d = (p.type[j] == ATT_REAL ? static_cast<double>(v.f) : static_cast<double>(v.n)) - p.ref[j];
        sum += d * d;
      }
    }
  } else {
    sum = tpl_sqrdist(t, ref);
  }
  return sum;
}

template <Kind K>
void fill_full(double *dists, int n, const Plan &p, const TABLE *tab, const TUPLE *ref) {
  TUPLE *const *tpls = tab->tpls;
  for (int i = n - 1; i >= 0; i--) dists[i] = plan_dist<K>(p, tpls[i], ref);
}

// The |k| nearest (Near) or farthest tuples, as the bounded insertion
// keeps them: visited from the last index down, an equal entry stays ahead
// of a new one and a distance equal to the current last one is not
// admitted, so the list is the first m by distance, equal distances by
// descending index; a distance is admitted only below +infinity (nearest)
// or above -1 (farthest), which leaves out every one that is not a number.
// The selection (util/select.h) keeps that list at O(log m) an entry where
// the insertion takes O(m).  Returns the number of entries filled (fewer
// than m only when some distances are not admitted).
template <Kind K, bool Near>
int fill_nearest(double *dists, int *ids, int n, int m, const Plan &p, const TABLE *tab, const TUPLE *ref) {
  TUPLE *const *tpls = tab->tpls;
  SELECT<Near> best(dists, ids, m);
  for (int i = n - 1; i >= 0; i--) {
    const TUPLE *t = tpls[i];
    if (t == ref) continue;
    double d = plan_dist<K>(p, t, ref);
    if (Near ? !(d < std::numeric_limits<double>::infinity()) : !(d > -1.0)) continue;
    best.offer(d, i);
  }
  return best.finish();
}

template <Kind K>
void dv_run(double *dists, int n, int *ids, int k, const Plan &p, const TABLE *tab, const TUPLE *ref) {
  long m = std::labs(static_cast<long>(k));
  if (m == 0 || m >= n) {
    fill_full<K>(dists, n, p, tab, ref);
    return;
  }
  int got = k > 0 ? fill_nearest<K, true>(dists, ids, n, static_cast<int>(m), p, tab, ref)
                  : fill_nearest<K, false>(dists, ids, n, static_cast<int>(m), p, tab, ref);
  // Entries nobody was admitted to (distances that are not a number) must
  // not hand out unset ids: they get distance 0, which the membership
  // computation skips, and the reference's own index (or 0).
  int self = (ref && ref->table == tab && ref->id >= 0 && ref->id < n) ? ref->id : 0;
  for (int q = got; q < m; q++) {
    dists[q] = 0;
    ids[q] = self;
  }
}

void dv_plan(double *dists, int n, int *ids, int k, const Plan &p, const TABLE *tab, const TUPLE *ref) {
  switch (p.kind) {
    case Kind::real2: dv_run<Kind::real2>(dists, n, ids, k, p, tab, ref); break;
    case Kind::real: dv_run<Kind::real>(dists, n, ids, k, p, tab, ref); break;
    case Kind::mixed: dv_run<Kind::mixed>(dists, n, ids, k, p, tab, ref); break;
    case Kind::generic: dv_run<Kind::generic>(dists, n, ids, k, p, tab, ref); break;
  }
}

template <Kind K>
void fill_row(double *row, int i, const Plan &p, const TABLE *tab) {
  const TUPLE *ref = tab->tpls[i];
  for (int j = 0; j < i; j++) row[j] = plan_dist<K>(p, tab->tpls[j], ref);
}

size_t abs_k(int k) { return static_cast<size_t>(std::labs(static_cast<long>(k))); }

}  // namespace

void dv_fromtab(double *dists, int n, int *ids, int k, const TABLE *table, const TUPLE *tuple) {
  assert(n >= 0 && n <= table->cnt);
  assert(ids || k == 0 || abs_k(k) >= static_cast<size_t>(n));
  Plan p;
  make_plan(p, table->attset, tuple);
  dv_plan(dists, n, ids, k, p, table, tuple);
}

DISTMAT *dm_create(int n, int k) {
  if (n < 0) return nullptr;
  const size_t rows = static_cast<size_t>(n), m = abs_k(k);
  const bool nb = m > 0 && m < rows;
  size_t cells;
  if (nb) {
    if (m > SIZE_MAX / sizeof(double) / rows) return nullptr;
    cells = rows * m;
  } else {
    // A lower triangle without diagonal: row i holds i entries.
    if (rows > 1 && rows - 1 > SIZE_MAX / sizeof(double) / rows) return nullptr;
    cells = rows * (rows > 0 ? rows - 1 : 0) / 2;
  }
  const size_t ptrs = rows * (nb ? 2 : 1);
  if (ptrs > (SIZE_MAX - sizeof(DISTMAT)) / sizeof(void *)) return nullptr;

  // The record and its row-pointer arrays are one allocation.
  auto *dm = static_cast<DISTMAT *>(std::malloc(sizeof(DISTMAT) + ptrs * sizeof(void *)));
  if (!dm) return nullptr;
  dm->tuples = n;
  dm->neighbours = nb ? k : 0;
  dm->dists = reinterpret_cast<double **>(dm + 1);
  dm->ids = nb ? reinterpret_cast<int **>(dm->dists + rows) : nullptr;
  if (rows == 0) return dm;

  // Row pointers are set once; dists[0] (and ids[0]) keep the block start,
  // also for the empty row 0 of a full matrix.
  auto *dblock = static_cast<double *>(std::calloc(cells ? cells : 1, sizeof(double)));
  int *iblock = nb ? static_cast<int *>(std::calloc(cells, sizeof(int))) : nullptr;
  if (!dblock || (nb && !iblock)) {
    std::free(dblock);
    std::free(iblock);
    std::free(dm);
    return nullptr;
  }
  for (size_t i = 0; i < rows; i++) {
    dm->dists[i] = dblock + (nb ? i * m : i * (i > 0 ? i - 1 : 0) / 2);
    if (nb) dm->ids[i] = iblock + i * m;
  }
  return dm;
}

void dm_fromtab(DISTMAT *dm, const TABLE *table) {
  const int n = dm->tuples;
  assert(table->cnt >= n);
  Plan p;
  if (dm->ids) {
    for (int i = n - 1; i >= 0; i--) {
      const TUPLE *t = table->tpls[i];
      make_plan(p, table->attset, t);
      dv_plan(dm->dists[i], n, dm->ids[i], dm->neighbours, p, table, t);
    }
    return;
  }
  for (int i = 1; i < n; i++) {
    make_plan(p, table->attset, table->tpls[i]);
    switch (p.kind) {
      case Kind::real2: fill_row<Kind::real2>(dm->dists[i], i, p, table); break;
      case Kind::real: fill_row<Kind::real>(dm->dists[i], i, p, table); break;
      case Kind::mixed: fill_row<Kind::mixed>(dm->dists[i], i, p, table); break;
      case Kind::generic: fill_row<Kind::generic>(dm->dists[i], i, p, table); break;
    }
  }
}

double dm_getdist(const DISTMAT *dm, int i, int j, int *id) {
  assert(i >= 0 && i < dm->tuples && j >= 0);
  assert(j < (dm->ids ? static_cast<int>(abs_k(dm->neighbours)) : dm->tuples));
  if (dm->ids) {
    if (id) *id = dm->ids[i][j];
    return dm->dists[i][j];
  }
  if (i == j) return 0;
  return i > j ? dm->dists[i][j] : dm->dists[j][i];
}

void dm_delete(DISTMAT *dm) {
  if (!dm) return;
  if (dm->tuples > 0) {
    std::free(dm->dists[0]);
    if (dm->ids) std::free(dm->ids[0]);
  }
  std::free(dm);
}
