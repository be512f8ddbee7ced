// Reading records through an attribute set, and the messages of such reads.

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "table/attset.h"
#include "util/grow.h"
#include "util/msgtab.h"
#include "table/tabread.h"

namespace {

constexpr size_t MAP_STEP = 16;

constexpr auto as_msgs = msg_table<1 - ASE_UNKNOWN>({
    {0, "no error"},
    {ASE_NOMEM, "not enough memory"},
    {ASE_FOPEN, "cannot open file %s"},
    {ASE_READ, "read error on file %s"},
    {ASE_WRITE, "write error on file %s"},
    {ASE_STDIN, "double assignment of standard input"},
    {ASE_DUPATT, "#duplicate attribute '%s'"},
    {ASE_MISSING, "#missing attribute '%s'"},
    {ASE_FIELDS, "#wrong number of fields/columns"},
    {ASE_EMPTY, "#field/column is empty"},
    {ASE_VALUE, "#invalid attribute value '%s'"},
    {ASE_UNKNOWN, "unknown error"},
});

char msgbuf[AS_MSGSIZE];

void set_null(ATT *att) {
  if (att->type == ATT_REAL)
    att->inst.f = null_real();
  else
    att->inst.n = att->type == ATT_INTEGER ? NULL_INT : NULL_NOM;
}

struct RecordReader {
  ATTSET *set;
  TABREAD *trd;
  int mode;
  int lo, hi;  // ids that take part: lo .. hi-1

  bool has(int bit) const { return (mode & bit) != 0; }

  bool takes_part(const ATT *att) const {
    return att->id >= lo && att->id < hi && !(has(RD_MARKED) && att->mark < 0);
  }

  int fail(int code) {
    set->err = code;
    return code;
  }

  // The field just read becomes the value of att: 0, ASE_NOMEM or ASE_VALUE.
  int store(ATT *att) const {
    if (trd->len == 0) {
      if (has(RD_NONULL)) return ASE_VALUE;
      set_null(att);
      return 0;
    }
    // A zero byte would silently cut the text the value is parsed from.
    if (std::strlen(trd->field) != trd->len) return ASE_VALUE;
    int r = att_valadd(att, trd->field, has(RD_KNOWNVALS) ? 1 : 0);
    if (r == -1) return ASE_NOMEM;
    return r < 0 ? ASE_VALUE : 0;
  }

  // The field just read is the record's weight: 0 or ASE_VALUE.
  int weight() const {
    float w = asu_str2wgt(trd->field);
    if (errno != 0 || std::isnan(w) || (has(RD_POSWGT) && w < 0)) return ASE_VALUE;
    set->wgt = w;
    return 0;
  }

  int header();
  int column(int i);
  int check_missing();
  int data();
};

// Header step for column i, whose field has just been read.
int RecordReader::column(int i) {
  if (grow_array(&set->map, &set->mapcap, static_cast<size_t>(i) + 1, MAP_STEP) != 0) return ASE_NOMEM;
  char number[16];
  const char *name = trd->field;
  if (has(RD_NUMNAMES)) {
    std::snprintf(number, sizeof number, "%d", i + 1);
    name = number;
  }
  int id = as_attid(set, name);
  if (id >= 0) {
    ATT *att = set->atts[id];
    if (att->read) return ASE_DUPATT;
    if (takes_part(att)) {
      att->read = -1;
      set->map[i] = id;
    } else {
      set->map[i] = -1;
    }
  } else if (has(RD_KNOWNATTS)) {
    set->map[i] = -1;
  } else {
    ATT *att = att_create(name, ATT_NOMINAL);
    if (!att) return ASE_NOMEM;
    if (as_attadd(set, att) != 0) {
      att_delete(att);
      return ASE_NOMEM;
    }
    att->read = -1;
    set->map[i] = att->id;
  }
  if (has(RD_NUMNAMES) && set->map[i] >= 0) return store(set->atts[set->map[i]]);
  return 0;
}

// Attributes in the range without a column: required ones fail, optional
// ones (mark 0) are deselected.
int RecordReader::check_missing() {
  for (int id = lo; id < hi && id < set->cnt; id++) {
    ATT *att = set->atts[id];
    if (att->read) continue;
    if (has(RD_MARKED) && att->mark < 0) continue;
    if (has(RD_MARKED) && att->mark == 0) {
      att->mark = -1;
      continue;
    }
    set->errname = att->name;
    set->ncols = 0;
    return ASE_MISSING;
  }
  return 0;
}

int RecordReader::header() {
  for (int i = 0; i < set->cnt; i++) set->atts[i]->read = 0;
  set->ncols = 0;
  const bool numbered = has(RD_NUMNAMES);
  bool weighed = false;
  int i = 0;
  for (;; i++) {
    int r = trd_read(trd);
    if (r == -2) return fail(ASE_READ);
    if (r == -1) break;
    if (!numbered && trd->len == 0) {
      if (i == 0 && r == 1) break;  // an empty header line: no columns
      return fail(ASE_EMPTY);
    }
    if (has(RD_WEIGHT) && r == 1) {
      // The weight column names no attribute; in a numbered first record
      // it is the record's weight.
      if (numbered) {
        if (int e = weight()) return fail(e);
        weighed = true;
      }
      break;
    }
    if (int e = column(i)) return fail(e);
    if (r != 0) {
      i++;
      break;
    }
  }
  set->ncols = i;
  if (numbered && !weighed) set->wgt = 1.0f;
  if (int e = check_missing()) return fail(e);
  return fail(0);
}

int RecordReader::data() {
  int ncols = set->ncols;
  const int *map = set->map;
  if (ncols == 0) {
    map = nullptr;
    ncols = set->cnt;
    if (ncols == 0) {
      int r = trd_read(trd);
      if (r == -1) return fail(1);
      if (r == -2) return fail(ASE_READ);
      return fail(ASE_FIELDS);
    }
  }
  int r = 0;
  int i = 0;
  for (; i < ncols; i++) {
    r = trd_read(trd);
    if (r == -2) return fail(ASE_READ);
    if (r == -1 && i == 0) return fail(1);
    int id = map ? map[i] : i;
    // The header has already decided which mapped columns take part.
    if (id >= 0 && id < set->cnt && (map || takes_part(set->atts[id])))
      if (int e = store(set->atts[id])) return fail(e);
    if (r != 0) break;
  }
  const bool ended_early = i < ncols - 1 || (i == ncols - 1 && r != 0 && has(RD_WEIGHT));
  if (ended_early) return fail(ASE_FIELDS);
  if (has(RD_WEIGHT)) {
    r = trd_read(trd);
    if (r == -2) return fail(ASE_READ);
    if (int e = weight()) return fail(e);
  } else {
    set->wgt = 1.0f;
  }
  if (r == 0) return fail(ASE_FIELDS);  // fields left behind the last column
  return fail(0);
}

}  // namespace

int as_vread(ATTSET *set, TABREAD *trd, int mode, ...) {
  set->errname = nullptr;
  if (!trd) {
    std::free(set->map);
    set->map = nullptr;
    set->mapcap = 0;
    set->ncols = 0;
    set->err = 0;
    return 0;
  }
  set->trd = trd;
  int lo = 0, hi = set->cnt;
  if (mode & RD_RANGE) {
    va_list ap;
    va_start(ap, mode);
    int off = va_arg(ap, int);
    int n = va_arg(ap, int);
    va_end(ap);
    // ids off .. off+n-1 cut to the set; 64 bits so no argument overflows
    const long long cnt = set->cnt, end = static_cast<long long>(off) + n;
    lo = static_cast<int>(off < 0 ? 0 : off > cnt ? cnt : off);
    hi = static_cast<int>(end < lo ? lo : end > cnt ? cnt : end);
  }
  RecordReader rd{set, trd, mode, lo, hi};
  if (mode & (RD_HEADER | RD_NUMNAMES)) return rd.header();
  return rd.data();
}

const char *as_errmsg(ATTSET *set, char *buf, size_t size) {
  if (!buf) {
    buf = msgbuf;
    size = sizeof msgbuf;
  }
  if (size == 0) return buf;
  if (set->err >= 0) {
    std::snprintf(buf, size, "%s", as_msgs[0]);
    return buf;
  }
  MsgText m = msg_lookup(as_msgs, set->err);
  int code = set->err;
  if (!m.fmt) {
    code = ASE_UNKNOWN;
    m = msg_lookup(as_msgs, code);
  }
  const TABREAD *trd = set->trd;
  const char *file = trd && trd->name ? trd->name : "<unknown>";
  size_t used = 0;
  if (m.positioned && trd) {
    size_t rec = trd->delim == 1 ? trd->rec - 1 : trd->rec;
    int n = std::snprintf(buf, size, "%s:%zu(%zu): ", file, rec, trd->fld);
    if (n < 0) n = 0;
    used = static_cast<size_t>(n);
    if (used >= size - 1) return buf;  // the cut prefix is all that fits
  }
  const char *arg;
  if (code == ASE_MISSING)
    arg = set->errname ? set->errname : "";
  else if (code >= ASE_WRITE && code <= ASE_FOPEN)
    arg = file;
  else
    arg = trd ? trd->field : "";
  // The formats are this module's own constants; data only ever travels as
  // an argument.
  std::snprintf(buf + used, size - used, m.fmt, arg);
  return buf;
}
