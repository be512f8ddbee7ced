// Tables: reading whole tables, cloning, and normalising a column.

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "table/table.h"
#include "table/tabpieces.h"
#include "table/tabread.h"

namespace {

// A record that cannot be stored fails the read as the record readers' own
// failures do: the set keeps the code, so its message names the shortage.
int no_memory(ATTSET *set) {
  set->err = ASE_NOMEM;
  return ASE_NOMEM;
}

// The first record, then the data records: in pieces as far as pcs allows
// and they read cleanly, then one by one from where the pieces stopped.
int read_table(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, const PIECES *pcs) {
  ATTSET *set = tab->attset;
  int r = tab_readrec(set, trd, mode, range);
  if (r < 0) return r;
  if (r == 1) return 0;
  // Anything but a header of names alone made the first record a data record.
  if ((mode & (RD_HEADER | RD_NUMNAMES)) != RD_HEADER && tab_tpladd(tab, nullptr) != 0) return no_memory(set);
  if (mode & RD_ONEREC) return 0;
  const int data_mode = mode & ~(RD_HEADER | RD_NUMNAMES | RD_ONEREC);
  if (pcs && (r = tab_readpieces(tab, trd, data_mode, range, *pcs)) < 0) return r;
  while ((r = tab_readrec(set, trd, data_mode, range)) != 1) {
    if (r < 0) return r;
    if (tab_tpladd(tab, nullptr) != 0) return no_memory(set);
  }
  return 0;
}

// Frees the tuples of a half-made clone without its delete function, which
// belongs to the caller and may do more than free.
void drop_clone(TABLE *c, int dupas) {
  for (int i = 0; i < c->cnt; i++) std::free(c->tpls[i]);
  c->cnt = 0;
  ATTSET *set = c->attset;
  tab_delete(c, 0);
  if (dupas) as_delete(set);
}

struct Map {
  double s = 1.0, o = 0.0;
};

// v -> v * s + o standardising to mean off and deviation fac (fac >= 0).
Map standardise(const TABLE *tab, int col, double off, double fac) {
  double S = 0.0, Q = 0.0, W = 0.0;
  for (int i = 0; i < tab->cnt; i++) {
    const TUPLE *t = tab->tpls[i];
    if (col >= t->ncols) continue;
    float v = t->cols[col].f;
    if (std::isnan(v)) continue;
    double x = v;
    S += x;
    Q += x * x;
    W += t->wgt;
  }
  Map m;
  if (tab->cnt == 0 || !(W > 0.0)) return m;
  double mean = S / W;
  double var = (Q - S * mean) / W;
  double sigma = std::sqrt(var);  // not a number for a (rounding-)negative variance
  m.s = sigma > 0.0 ? fac / sigma : 1.0;
  m.o = off - mean * m.s;
  return m;
}

// v -> v * s + o mapping [lo, hi] onto [off, off + |fac|] (fac < 0).
Map min_max(const TABLE *tab, int col, double off, double fac) {
  bool any = false;
  float lo = 0.0f, hi = 0.0f;
  for (int i = 0; i < tab->cnt; i++) {
    const TUPLE *t = tab->tpls[i];
    if (col >= t->ncols) continue;
    float v = t->cols[col].f;
    if (std::isnan(v)) continue;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  Map m;
  if (!any) return m;
  if (hi > lo) {
    m.s = fac / (static_cast<double>(lo) - static_cast<double>(hi));
    m.o = off - lo * m.s;
  } else {
    m.o = off - lo;
  }
  return m;
}

}  // namespace

int tab_readrec(ATTSET *set, TABREAD *trd, int mode, const TAB_RANGE &range) {
  if (range.given) return as_vread(set, trd, mode | RD_RANGE, range.off, range.n);
  return as_vread(set, trd, mode & ~RD_RANGE);
}

int tab_read(TABLE *tab, TABREAD *trd, int mode, ...) {
  va_list ap;
  va_start(ap, mode);
  int r = tab_vread(tab, trd, mode, ap);
  va_end(ap);
  return r;
}

int tab_vread(TABLE *tab, TABREAD *trd, int mode, va_list args) {
  TAB_RANGE range{false, 0, 0};
  if (mode & RD_RANGE) {
    range.given = true;
    range.off = va_arg(args, int);
    range.n = va_arg(args, int);
  }
  return read_table(tab, trd, mode, range, nullptr);
}

int tab_pread(TABLE *tab, TABREAD *trd, int mode, const PIECES *pcs) {
  assert(!(mode & RD_RANGE));
  return read_table(tab, trd, mode & ~RD_RANGE, TAB_RANGE{false, 0, 0}, pcs);
}

TABLE *tab_clone(TABLE *tab, int dupas) {
  ATTSET *set = tab->attset;
  if (dupas) {
    set = as_clone(tab->attset);
    if (!set) return nullptr;
  }
  TABLE *c = tab_create(tab->name, set, tab->delfn);
  if (!c) {
    if (dupas) as_delete(set);
    return nullptr;
  }
  if (tab->cnt > 0) {
    c->tpls = static_cast<TUPLE **>(std::malloc(static_cast<size_t>(tab->cnt) * sizeof(TUPLE *)));
    if (!c->tpls) {
      drop_clone(c, dupas);
      return nullptr;
    }
    c->size = tab->cnt;
  }
  for (int i = 0; i < tab->cnt; i++) {
    const TUPLE *src = tab->tpls[i];
    TUPLE *t = tpl_create(set, src->ncols);
    if (!t) {
      drop_clone(c, dupas);
      return nullptr;
    }
    t->wgt = src->wgt;
    std::memcpy(t->cols, src->cols, static_cast<size_t>(src->ncols) * sizeof(CELL));
    t->table = c;
    t->id = i;
    c->tpls[c->cnt++] = t;
  }
  c->total = tab->total;
  return c;
}

void tab_colnorm(TABLE *tab, int colid, double *scale, double *offset, double off, double fac) {
  Map m;
  const ATTSET *set = tab->attset;
  // Only real values can be rescaled in place.
  const bool real = colid >= 0 && colid < set->cnt && set->atts[colid]->type == ATT_REAL;
  if (real) m = fac >= 0 ? standardise(tab, colid, off, fac) : min_max(tab, colid, off, fac);
  if (offset) *offset = m.o;
  if (scale) *scale = m.s;
  if (!real) return;
  for (int i = 0; i < tab->cnt; i++) {
    TUPLE *t = tab->tpls[i];
    if (colid >= t->ncols) continue;
    float &v = t->cols[colid].f;
    if (!std::isnan(v)) v = static_cast<float>(static_cast<double>(v) * m.s + m.o);
  }
}
