// Attributes and attribute sets: creation, values, conversion, lookup by
// name, copying.

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "table/attset.h"
#include "util/grow.h"
#include "util/numconv.h"

namespace {

// Value lists and attribute arrays grow by this step while small.
constexpr size_t LIST_STEP = 16;

// Empty ranges: min above max, so the first value sets both.
constexpr int32_t INT_EMPTY_MIN = INT32_MAX;
constexpr int32_t INT_EMPTY_MAX = -INT32_MAX;

size_t cut_len(const char *text) { return strnlen(text, AS_MAXNAME); }

bool same_text(const char *a, const char *b) { return std::strncmp(a, b, AS_MAXNAME) == 0; }

char *dup_cut(const char *text) {
  size_t n = cut_len(text);
  char *s = static_cast<char *>(std::malloc(n + 1));
  if (!s) return nullptr;
  std::memcpy(s, text, n);
  s[n] = '\0';
  return s;
}

// A zeroed ATT or ATTSET owning a copy of name (null: the empty name), cut
// to AS_MAXNAME characters; null without memory.
template <class T>
T *create_named(const char *name) {
  T *rec = static_cast<T *>(std::calloc(1, sizeof(T)));
  if (!rec) return nullptr;
  rec->name = dup_cut(name ? name : "");
  if (!rec->name) {
    std::free(rec);
    return nullptr;
  }
  return rec;
}

// Both NOMVAL and ATT are kept in an id-indexed pointer array plus hash
// buckets of the same capacity; entries carry their own hash and bucket
// successor.

template <class T>
void rehash(T **items, size_t count, T **htab, size_t cap) {
  for (size_t b = 0; b < cap; b++) htab[b] = nullptr;
  for (size_t i = 0; i < count; i++) {
    T *e = items[i];
    size_t b = e->hash % cap;
    e->succ = htab[b];
    htab[b] = e;
  }
}

// Makes room for `need` entries.  When the bucket array cannot follow, the
// already enlarged item array is simply used at its old capacity, so a
// failure leaves the table as it was.
template <class T>
int make_room(T ***items, T ***htab, size_t *cap, size_t count, size_t need) {
  if (*cap >= need) return 0;
  size_t icap = *cap, hcap = *cap;
  if (grow_array(items, &icap, need, LIST_STEP) != 0) return -1;
  if (grow_array(htab, &hcap, need, LIST_STEP) != 0) return -1;
  *cap = icap;
  rehash(*items, count, *htab, *cap);
  return 0;
}

// Shrinks both arrays when the rule allows.  If only the item array could be
// reallocated, the buckets keep their larger block, which still covers the
// new capacity.
template <class T>
void shrink_room(T ***items, T ***htab, size_t *cap, size_t count) {
  size_t icap = *cap, hcap = *cap;
  if (!shrink_array(items, &icap, count, LIST_STEP)) return;
  shrink_array(htab, &hcap, count, LIST_STEP);
  *cap = icap;
  rehash(*items, count, *htab, *cap);
}

void set_empty_range(ATT *att) {
  switch (att->type) {
    case ATT_INTEGER:
      att->min.n = INT_EMPTY_MIN;
      att->max.n = INT_EMPTY_MAX;
      break;
    case ATT_REAL:
      att->min.f = FLT_MAX;
      att->max.f = -FLT_MAX;
      break;
    default:
      att->min.n = 0;
      att->max.n = -1;
      break;
  }
}

CELL null_of(int type) {
  CELL c;
  if (type == ATT_REAL)
    c.f = null_real();
  else
    c.n = type == ATT_INTEGER ? NULL_INT : NULL_NOM;
  return c;
}

// Decimal integer, optional leading white space and sign, nothing behind
// the digits, within +-(2^31 - 1) (-2^31 is the null and never a value).
bool parse_int(const char *text, int32_t *out) {
  char *end;
  errno = 0;
  long long v = num_strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  if (v < -INT32_MAX || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Whole text a C-notation strtod number within the float range, not NaN.
bool parse_real(const char *text, float *out) {
  char *end;
  double v = num_strtod(text, &end);
  if (end == text || *end != '\0') return false;
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) return false;  // also rejects NaN
  *out = static_cast<float>(v);
  return true;
}

// Widens the range to hold v; m is the cell member of the type (n or f).
template <class V>
void widen(ATT *att, V CELL::*m, V v) {
  if (v < att->min.*m) att->min.*m = v;
  if (v > att->max.*m) att->max.*m = v;
}

// Adds a value of a numeric type given as text: -2 when parse refuses it.
template <class V>
int numeric_add(ATT *att, const char *text, bool (*parse)(const char *, V *), V CELL::*m) {
  V v;
  if (!parse(text, &v)) return -2;
  widen(att, m, v);
  att->inst.*m = v;
  return 0;
}

NOMVAL *find_value(const ATT *att, const char *text, uint64_t h) {
  if (att->vsize == 0) return nullptr;
  for (NOMVAL *v = att->htab[h % att->vsize]; v; v = v->succ)
    if (v->hash == h && same_text(v->text(), text)) return v;
  return nullptr;
}

int nominal_add(ATT *att, const char *text, int restrict_) {
  if (make_room(&att->vals, &att->htab, &att->vsize, att->nvals, static_cast<size_t>(att->nvals) + 1) != 0)
    return -1;
  uint64_t h = as_hash(text);
  if (NOMVAL *v = find_value(att, text, h)) {
    att->inst.n = v->id;
    return 1;
  }
  if (restrict_) return -3;
  size_t n = cut_len(text);
  NOMVAL *v = static_cast<NOMVAL *>(std::malloc(sizeof(NOMVAL) + n + 1));
  if (!v) return -1;
  std::memcpy(v->text(), text, n);
  v->text()[n] = '\0';
  v->id = att->nvals;
  v->hash = h;
  size_t b = h % att->vsize;
  v->succ = att->htab[b];
  att->htab[b] = v;
  att->vals[att->nvals++] = v;
  att->max.n = v->id;
  att->inst.n = v->id;
  return 0;
}

void free_values(ATT *att) {
  for (int i = 0; i < att->nvals; i++) std::free(att->vals[i]);
  std::free(att->vals);
  std::free(att->htab);
  att->vals = att->htab = nullptr;
  att->vsize = 0;
  att->nvals = 0;
}

// A real cell as an integer one: rounded half away from zero into the
// integer value range; -2^31 stays reserved for the null.
CELL real_to_int(CELL c) {
  CELL r;
  if (std::isnan(c.f)) {
    r.n = NULL_INT;
    return r;
  }
  double v = std::round(static_cast<double>(c.f));
  if (v < -static_cast<double>(INT32_MAX))
    r.n = -INT32_MAX;
  else if (v > static_cast<double>(INT32_MAX))
    r.n = INT32_MAX;
  else
    r.n = static_cast<int32_t>(v);
  return r;
}

CELL int_to_real(CELL c) {
  CELL r;
  r.f = c.n == NULL_INT ? null_real() : static_cast<float>(c.n);
  return r;
}

// Turns a numeric attribute into one of the other numeric type: its range
// and current value converted cell by cell.
void renumber(ATT *att, int type, CELL (*convert)(CELL)) {
  att->min = convert(att->min);
  att->max = convert(att->max);
  att->inst = convert(att->inst);
  att->type = type;
}

bool all_values_parse(const ATT *att, int type) {
  for (int i = 0; i < att->nvals; i++) {
    int32_t n;
    float f;
    const char *t = att->vals[i]->text();
    if (type == ATT_INTEGER ? !parse_int(t, &n) : !parse_real(t, &f)) return false;
  }
  return true;
}

void nominal_to_numeric(ATT *att, int type, CELL *map) {
  int cur = att->inst.n;
  CELL inst = null_of(type);
  att->type = type;
  set_empty_range(att);
  for (int i = 0; i < att->nvals; i++) {
    CELL c = null_of(type);
    const char *t = att->vals[i]->text();
    if (type == ATT_INTEGER) {
      if (parse_int(t, &c.n)) widen(att, &CELL::n, c.n);
    } else if (parse_real(t, &c.f)) {
      widen(att, &CELL::f, c.f);
    }
    if (map) map[i] = c;
    if (i == cur) inst = c;
  }
  att->inst = inst;
  free_values(att);
}

// Takes att out of its set's bucket chain (the array is handled by the caller).
void unlink_bucket(ATTSET *set, ATT *att) {
  ATT **p = &set->htab[att->hash % set->size];
  while (*p && *p != att) p = &(*p)->succ;
  if (*p) *p = att->succ;
  att->succ = nullptr;
}

void discard_map(ATTSET *set) {
  std::free(set->map);
  set->map = nullptr;
  set->mapcap = 0;
  set->ncols = 0;
}

// A free copy of src: name, type, values or range, dir, wgt, mark, inst.
ATT *copy_att(const ATT *src) {
  ATT *c = att_create(src->name, src->type);
  if (!c) return nullptr;
  if (src->type == ATT_NOMINAL) {
    for (int i = 0; i < src->nvals; i++)
      if (nominal_add(c, src->vals[i]->text(), 0) < 0) {
        att_delete(c);
        return nullptr;
      }
  } else if (src->type == ATT_INTEGER) {
    if (src->min.n < c->min.n) c->min.n = src->min.n;
    if (src->max.n > c->max.n) c->max.n = src->max.n;
  } else {
    if (src->min.f < c->min.f) c->min.f = src->min.f;
    if (src->max.f > c->max.f) c->max.f = src->max.f;
  }
  c->dir = src->dir;
  c->wgt = src->wgt;
  c->mark = src->mark;
  c->inst = src->inst;
  return c;
}

}  // namespace

uint64_t as_hash(const char *text) {
  uint64_t h = 0;
  for (size_t i = 0; i < AS_MAXNAME && text[i]; i++) h = h * 251 + static_cast<unsigned char>(text[i]);
  return h;
}

ATT *att_create(const char *name, int type) {
  ATT *att = create_named<ATT>(name);
  if (!att) return nullptr;
  att->type = (type == ATT_INTEGER || type == ATT_REAL) ? type : ATT_NOMINAL;
  att->dir = DIR_IN;
  att->wgt = 1.0f;
  set_empty_range(att);
  att->inst = null_of(att->type);
  att->id = -1;
  att->hash = as_hash(att->name);
  return att;
}

void att_delete(ATT *att) {
  if (!att) return;
  if (att->set) as_attrem(att->set, att->id);
  free_values(att);
  std::free(att->name);
  std::free(att);
}

int att_valadd(ATT *att, const char *text, int restrict_) {
  if (!text) return -2;
  if (att->type == ATT_INTEGER) return numeric_add(att, text, parse_int, &CELL::n);
  if (att->type == ATT_REAL) return numeric_add(att, text, parse_real, &CELL::f);
  return nominal_add(att, text, restrict_);
}

int att_convert(ATT *att, int type, CELL *map) {
  switch (att->type) {
    case ATT_INTEGER:
      if (type == ATT_REAL) {
        renumber(att, ATT_REAL, int_to_real);
        return 0;
      }
      break;
    case ATT_REAL:
      if (type == ATT_INTEGER) {
        renumber(att, ATT_INTEGER, real_to_int);
        return 0;
      }
      break;
    default:  // nominal
      if (type == -1) {
        if (att->nvals == 0) return -1;
        if (all_values_parse(att, ATT_INTEGER))
          type = ATT_INTEGER;
        else if (all_values_parse(att, ATT_REAL))
          type = ATT_REAL;
        else
          return -1;
      }
      if (type == ATT_INTEGER || type == ATT_REAL) {
        nominal_to_numeric(att, type, map);
        return 0;
      }
      return -1;
  }
  if (type == ATT_NOMINAL) {
    att->type = ATT_NOMINAL;
    set_empty_range(att);
    att->inst.n = NULL_NOM;
    return 0;
  }
  return -1;
}

ATTSET *as_create(const char *name, ATTDELFN delfn) {
  ATTSET *set = create_named<ATTSET>(name);
  if (!set) return nullptr;
  set->delfn = delfn;
  set->wgt = 1.0f;
  return set;
}

void as_delete(ATTSET *set) {
  if (!set) return;
  as_attrem(set, -1);
  discard_map(set);
  std::free(set->name);
  std::free(set);
}

int as_attadd(ATTSET *set, ATT *att) {
  if (as_attid(set, att->name) >= 0) return 1;
  if (make_room(&set->atts, &set->htab, &set->size, set->cnt, static_cast<size_t>(set->cnt) + 1) != 0)
    return -1;
  if (att->set) as_attrem(att->set, att->id);
  att->id = set->cnt;
  att->set = set;
  size_t b = att->hash % set->size;
  att->succ = set->htab[b];
  set->htab[b] = att;
  set->atts[set->cnt++] = att;
  return 0;
}

ATT *as_attrem(ATTSET *set, int id) {
  if (id < 0) {
    for (int i = set->cnt - 1; i >= 0; i--) {
      ATT *att = set->atts[i];
      att->set = nullptr;
      att->id = -1;
      att->succ = nullptr;
      if (set->delfn) set->delfn(att);
    }
    std::free(set->atts);
    std::free(set->htab);
    set->atts = set->htab = nullptr;
    set->size = 0;
    set->cnt = 0;
    // The column map names ids that no longer exist.
    discard_map(set);
    return nullptr;
  }
  if (id >= set->cnt) return nullptr;
  ATT *att = set->atts[id];
  unlink_bucket(set, att);
  for (int i = id + 1; i < set->cnt; i++) {
    set->atts[i - 1] = set->atts[i];
    set->atts[i - 1]->id = i - 1;
  }
  set->cnt--;
  att->set = nullptr;
  att->id = -1;
  shrink_room(&set->atts, &set->htab, &set->size, set->cnt);
  discard_map(set);
  return att;
}

int as_attid(ATTSET *set, const char *name) {
  if (set->cnt == 0 || set->size == 0) return -1;
  uint64_t h = as_hash(name);
  for (ATT *a = set->htab[h % set->size]; a; a = a->succ)
    if (a->hash == h && same_text(a->name, name)) return a->id;
  return -1;
}

int as_attcopy(ATTSET *dst, ATTSET *src, int mode, ...) {
  int off = 0, n = src->cnt;
  if (mode & AS_RANGE) {
    va_list ap;
    va_start(ap, mode);
    off = va_arg(ap, int);
    n = va_arg(ap, int);
    va_end(ap);
    // ids off .. off+n-1 cut to src; 64 bits so no argument overflows
    const long long cnt = src->cnt, end = static_cast<long long>(off) + n;
    const long long lo = off < 0 ? 0 : off > cnt ? cnt : off;
    const long long hi = end < lo ? lo : end > cnt ? cnt : end;
    off = static_cast<int>(lo);
    n = static_cast<int>(hi - lo);
  }
  const size_t base = static_cast<size_t>(dst->cnt);
  if (make_room(&dst->atts, &dst->htab, &dst->size, base, base + static_cast<size_t>(n)) != 0) return -1;
  // Copies wait in the free slots behind dst's attributes until all exist,
  // so a failure can drop them without dst ever having seen them.
  size_t made = 0;
  for (int i = off; i < off + n; i++) {
    const ATT *a = src->atts[i];
    if ((mode & AS_MARKED) && a->mark < 0) continue;
    if (as_attid(dst, a->name) >= 0) continue;
    ATT *c = copy_att(a);
    if (!c) {
      while (made > 0) att_delete(dst->atts[base + --made]);
      return -1;
    }
    dst->atts[base + made++] = c;
  }
  for (size_t k = 0; k < made; k++) {
    ATT *c = dst->atts[base + k];
    c->id = static_cast<int>(base + k);
    c->set = dst;
    size_t b = c->hash % dst->size;
    c->succ = dst->htab[b];
    dst->htab[b] = c;
  }
  dst->cnt = static_cast<int>(base + made);
  shrink_room(&dst->atts, &dst->htab, &dst->size, static_cast<size_t>(dst->cnt));
  return 0;
}

ATTSET *as_clone(ATTSET *set) {
  ATTSET *c = as_create(set->name, set->delfn);
  if (!c) return nullptr;
  if (as_attcopy(c, set, 0) != 0) {
    as_delete(c);
    return nullptr;
  }
  c->wgt = set->wgt;
  if (set->map && set->mapcap > 0) {
    c->map = static_cast<int *>(std::malloc(static_cast<size_t>(set->mapcap) * sizeof(int)));
    if (!c->map) {
      as_delete(c);
      return nullptr;
    }
    std::memcpy(c->map, set->map, static_cast<size_t>(set->mapcap) * sizeof(int));
    c->mapcap = set->mapcap;
  }
  c->ncols = set->ncols;
  return c;
}

float asu_str2wgt(const char *text) {
  char *end;
  errno = 0;
  double v = num_strtod(text, &end);
  if (end == text || *end != '\0') {
    errno = ERANGE;
    return null_real();
  }
  if (std::isnan(v)) {
    errno = 0;
    return null_real();
  }
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) {
    errno = ERANGE;
    return null_real();
  }
  errno = 0;  // an underflow to (nearly) zero is still a weight within range
  return static_cast<float>(v);
}
