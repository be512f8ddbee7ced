// Tuples and tables of tuples: creation, adding and removing tuples, and the
// squared distance between two tuples.

#include <cstdlib>
#include <cstring>
#include <new>

#include "util/grow.h"
#include "table/table.h"

namespace {

// Tuple arrays grow by this step while small, then by half.
constexpr size_t TPL_STEP = 256;

TUPLE *tuple_alloc(ATTSET *set, int ncols) {
  size_t n = ncols > 0 ? static_cast<size_t>(ncols) : 0;
  TUPLE *t = static_cast<TUPLE *>(std::malloc(sizeof(TUPLE) + n * sizeof(CELL)));
  if (!t) return nullptr;
  t->attset = set;
  t->table = nullptr;
  t->id = -1;
  t->wgt = 1.0f;
  t->cols = reinterpret_cast<CELL *>(t + 1);
  t->ncols = static_cast<int>(n);
  return t;
}

// Takes tuple id out of tab; `shrink` allows the array to give memory back.
TUPLE *detach(TABLE *tab, int id, bool shrink) {
  if (id >= tab->cnt) return nullptr;
  TUPLE *t = tab->tpls[id];
  for (int i = id + 1; i < tab->cnt; i++) {
    tab->tpls[i - 1] = tab->tpls[i];
    tab->tpls[i - 1]->id = i - 1;
  }
  tab->cnt--;
  tab->total -= t->wgt;
  t->table = nullptr;
  t->id = -1;
  if (shrink) shrink_array(&tab->tpls, &tab->size, static_cast<size_t>(tab->cnt), TPL_STEP);
  return t;
}

}  // namespace

TUPLE *tpl_create(ATTSET *attset, int ncols) { return tuple_alloc(attset, ncols); }

TABLE *tab_create(const char *name, ATTSET *attset, TPLDELFN delfn) {
  if (!name) name = "";
  TABLE *tab = static_cast<TABLE *>(std::calloc(1, sizeof(TABLE)));
  if (!tab) return nullptr;
  size_t n = std::strlen(name);
  tab->name = static_cast<char *>(std::malloc(n + 1));
  if (!tab->name) {
    std::free(tab);
    return nullptr;
  }
  std::memcpy(tab->name, name, n + 1);
  tab->attset = attset;
  tab->delfn = delfn;
  return tab;
}

void tab_delete(TABLE *tab, int delas) {
  if (!tab) return;
  tab_tplrem(tab, -1);
  if (delas && tab->attset) as_delete(tab->attset);
  std::free(tab->name);
  std::free(tab);
}

int tab_reserve(TABLE *tab, int cnt) {
  return cnt < 0 ? 0 : grow_array(&tab->tpls, &tab->size, static_cast<size_t>(cnt), TPL_STEP);
}

int tab_tpladd(TABLE *tab, TUPLE *tpl) {
  const size_t need = static_cast<size_t>(tab->cnt) + 1;
  if (grow_array(&tab->tpls, &tab->size, need, TPL_STEP) != 0) return -1;
  if (!tpl) {
    const ATTSET *set = tab->attset;
    tpl = tuple_alloc(tab->attset, set->cnt);
    if (!tpl) return -1;
    for (int i = 0; i < set->cnt; i++) tpl->cols[i] = set->atts[i]->inst;
    tpl->wgt = set->wgt;
  } else if (tpl->table) {
    // Moving within the same table must not shrink the array just grown.
    detach(tpl->table, tpl->id, tpl->table != tab);
  }
  tpl->table = tab;
  tpl->id = tab->cnt;
  tab->tpls[tab->cnt++] = tpl;
  tab->total += tpl->wgt;
  return 0;
}

TUPLE *tab_tplrem(TABLE *tab, int id) {
  if (id >= 0) return detach(tab, id, true);
  for (int i = tab->cnt - 1; i >= 0; i--) {
    TUPLE *t = tab->tpls[i];
    t->table = nullptr;
    t->id = -1;
    if (tab->delfn) tab->delfn(t);
  }
  std::free(tab->tpls);
  tab->tpls = nullptr;
  tab->size = 0;
  tab->cnt = 0;
  tab->total = 0.0;
  return nullptr;
}

void tpl_delete(TUPLE *tpl) {
  if (!tpl) return;
  if (tpl->table) tab_tplrem(tpl->table, tpl->id);
  std::free(tpl);
}

double tpl_sqrdist(const TUPLE *a, const TUPLE *b) {
  const ATTSET *set = a->attset;
  // A tuple holds the values of the attributes its set had when it was
  // made; attributes added to the set later have no value to compare.
  int n = set->cnt < a->ncols ? set->cnt : a->ncols;
  if (b && b->ncols < n) n = b->ncols;
  const CELL *x = a->cols;
  const CELL *y = b ? b->cols : nullptr;
  double sum = 0.0;
  for (int i = n - 1; i >= 0; i--) {
    const ATT *att = set->atts[i];
    if (att->mark < 0) continue;
    const CELL v = y ? y[i] : att->inst;
    switch (att->type) {
      case ATT_REAL: {
        double d = static_cast<double>(x[i].f) - static_cast<double>(v.f);
        sum += d * d;
        break;
      }
      case ATT_INTEGER: {
        double d = static_cast<double>(x[i].n) - static_cast<double>(v.n);
        sum += d * d;
        break;
      }
      default:
        if (x[i].n != v.n) sum += 1.0;
        break;
    }
  }
  return sum;
}
