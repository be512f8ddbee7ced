// Reading a user's data table.  The header (or the first record, with
// numbered columns) makes one attribute per column; they become real
// attributes, so every value is read exactly as the viewer will read it.
// A value that is no number fails the read at its place: without a list of
// columns that column is then left out and the file read again from its
// start, so a table costs one pass plus one per non-numeric column found
// past its first record.

#include "cli/userdata.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "table/tabread.h"

namespace {

constexpr int E_NOMEM = -1, E_VALUE = -20;

struct Reader {
  const UDSPEC &spec;
  USERDATA *ud;
  std::string *msg;
  TABREAD_OWNER trd;
  ATTSET *set = nullptr;
  TABLE *tab = nullptr;
  int hmode = RD_HEADER;
  bool chosen = false;              // a list of columns was given
  std::map<int, std::string> skip;  // attribute id -> why it is left out

  // The record just read was one empty field: an empty line, or one of
  // blanks (or null-value characters) only.
  bool blank() const { return trd->fld == 1 && trd->len == 0 && trd->delim == 1; }

  // The record just read ended the input before it began.
  bool at_end() const { return trd->delim == -1; }

  int input(std::string m) {
    *msg = std::move(m);
    return UD_INPUT;
  }
  int read_error(int r) {
    if (r == E_NOMEM) return UD_NOMEM;
    return input(as_errmsg(set, nullptr, 0));
  }
  std::string where(size_t rec, size_t field) const {
    char pos[64];
    std::snprintf(pos, sizeof pos, ":%zu(%zu): ", rec, field);
    return trd->name + std::string(pos);
  }

  int open();
  int discover();
  int choose();
  int pass(bool *again);
  int header(bool *again);
  int non_number(bool *again);
  int rewind();
  int nulls();
};

// A temporary copy of everything f still holds, positioned at its start;
// null (errno set) when it cannot be made.
FILE *spool(FILE *f) {
  FILE *t = std::tmpfile();
  if (!t) return nullptr;
  char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    if (std::fwrite(buf, 1, n, t) != n) break;
  if (std::ferror(f) || std::fflush(t) != 0 || std::ferror(t) || std::fseek(t, 0, SEEK_SET) != 0) {
    if (std::ferror(f)) errno = EIO;
    std::fclose(t);
    return nullptr;
  }
  return t;
}

int Reader::open() {
  trd.reset(trd_create());
  set = as_create("data", att_delete);
  ud->attset.reset(set);
  if (!trd || !set) return UD_NOMEM;
  tab = tab_create("table", set, tpl_delete);
  ud->table.reset(tab);
  if (!tab) return UD_NOMEM;
  const DATAFMT &fmt = spec.fmt;
  trd_allchs(trd.get(), fmt.record, fmt.field, fmt.blank, fmt.null, fmt.comment);
  hmode = fmt.names ? RD_HEADER : RD_NUMNAMES;
  const bool std_in = spec.path.empty() || spec.path == "-";
  FILE *f = std_in ? stdin : std::fopen(spec.path.c_str(), "rb");
  if (!f) return input("cannot open file " + spec.path + ": " + std::strerror(errno));
  // Leaving out a column may take a second reading: a pipe is copied to a
  // temporary file first.
  if (std::fseek(f, 0, SEEK_CUR) != 0) {
    FILE *copy = spool(f);
    if (f != stdin) std::fclose(f);
    if (!copy) return input("cannot copy " + std::string(std_in ? "the standard input" : spec.path) +
                            " to a temporary file: " + std::strerror(errno));
    f = copy;
  }
  trd_open(trd.get(), f, std_in ? "<stdin>" : spec.path.c_str());
  return UD_OK;
}

// The columns, from the first record that is not empty: nominal
// attributes made by the header read, then turned real.  With numbered
// columns that record is data: its texts are checked here, and it becomes
// the first tuple.
int Reader::discover() {
  for (;;) {
    int r = as_vread(set, trd.get(), hmode);
    if (r < 0) return read_error(r);
    if (set->cnt == 0 && at_end()) return input(std::string(trd->name) + ": no data");
    if (hmode == RD_NUMNAMES ? blank() : set->cnt == 0) {
      as_attrem(set, -1);
      as_vread(set, nullptr, 0);
      continue;
    }
    break;
  }
  const size_t rec = trd->rec - 1;
  for (int id = 0; id < set->cnt; id++) {
    ATT *att = set->atts[id];
    std::string text = att->inst.n >= 0 ? att->vals[att->inst.n]->text() : "";
    if (att_convert(att, ATT_REAL, nullptr) != 0) return UD_NOMEM;
    att->mark = 1;
    if (hmode != RD_NUMNAMES || text.empty() || !std::isnan(att->inst.f)) continue;
    std::string m = where(rec, static_cast<size_t>(id) + 1) + "invalid attribute value '" + text + "'";
    att->mark = -1;
    skip[id] = m;
  }
  if (int e = choose()) return e;
  if (hmode == RD_NUMNAMES) {
    for (int id : ud->cols)
      if (skip.count(id)) return input(skip[id] + " (column '" + set->atts[id]->name + "' must be numeric)");
    if (tab_tpladd(tab, nullptr) != 0) return UD_NOMEM;
    ud->recno.push_back(rec);
  }
  return UD_OK;
}

// The columns to use: the list given, or every column.
int Reader::choose() {
  if (spec.columns.empty()) {
    for (int id = 0; id < set->cnt; id++) ud->cols.push_back(id);
  } else {
    chosen = true;
    for (int id = 0; id < set->cnt; id++) set->atts[id]->mark = -1;
    for (const std::string &name : spec.columns) {
      int id = as_attid(set, name.c_str());
      if (id < 0) id = as_attid(set, (UD_BOM + name).c_str());  // the first name of a file that starts so
      if (id < 0) return input(std::string(trd->name) + ": no column '" + name + "'");
      set->atts[id]->mark = 1;
      ud->cols.push_back(id);
    }
  }
  // The header was read before the choice: the columns left out are read
  // over from now on.
  for (int i = 0; i < set->ncols; i++)
    if (set->map[i] >= 0 && set->atts[set->map[i]]->mark < 0) set->map[i] = -1;
  return UD_OK;
}

// The file from its start, with the header read again so that the columns
// left out since are read over.
int Reader::rewind() {
  FILE *f = trd->file;
  if (!f || std::fseek(f, 0, SEEK_SET) != 0)
    return input(std::string(trd->name) + ": cannot read the file a second time: " + std::strerror(errno));
  std::clearerr(f);
  trd_open(trd.get(), f, trd->name);
  tab_tplrem(tab, -1);
  ud->recno.clear();
  if (hmode == RD_NUMNAMES) return UD_OK;  // the first record is data: the pass reads it
  for (;;) {
    int r = as_vread(set, trd.get(), hmode | RD_MARKED);
    if (r < 0) return read_error(r);
    if (set->ncols == 0 && !at_end()) continue;  // an empty line before the names
    return UD_OK;
  }
}

// A value that is no number, just met: with a list of columns an error,
// else its column is left out and the file read again.
int Reader::non_number(bool *again) {
  std::string m = as_errmsg(set, nullptr, 0);
  int col = static_cast<int>(trd->fld) - 1;
  // A header read that fails has not yet counted its columns, but the map
  // holds the failing one.
  int id = set->map && col >= 0 && col < set->mapcap ? set->map[col] : -1;
  if (id < 0) return input(m);
  if (chosen) return input(m + " (column '" + set->atts[id]->name + "' must be numeric)");
  set->atts[id]->mark = -1;
  skip[id] = m;
  *again = true;
  return rewind();
}

// Reads the data records into the table; *again when a column was left
// out and the file must be read again.
int Reader::pass(bool *again) {
  *again = false;
  bool first = hmode == RD_NUMNAMES && tab->cnt == 0;
  for (;;) {
    int r = as_vread(set, trd.get(), first ? hmode | RD_MARKED : RD_MARKED);
    bool numbered = first;
    first = false;
    if (r == 1) return UD_OK;
    if (r == -3 || r == E_NOMEM) return read_error(r);
    if (blank()) {
      if (numbered) {  // an empty line in front: the next record is the first
        as_vread(set, nullptr, 0);
        first = true;
      }
      continue;
    }
    if (r == E_VALUE) return non_number(again);
    if (r < 0) return read_error(r);
    if (tab_tpladd(tab, nullptr) != 0) return UD_NOMEM;
    ud->recno.push_back(trd->rec - 1);
  }
}

// Records with a null value in a used column: an error, or dropped.
// Columns without a single value are left out first, unless chosen.
int Reader::nulls() {
  if (tab->cnt == 0) return input(std::string(trd->name) + ": no records");
  std::vector<int> used;
  for (int id : ud->cols) {
    if (skip.count(id)) continue;
    bool any = false;
    for (int j = 0; j < tab->cnt && !any; j++) any = !std::isnan(tab->tpls[j]->cols[id].f);
    if (!any && !chosen) {
      skip[id] = std::string(trd->name) + ": no values";
      continue;
    }
    used.push_back(id);
  }
  ud->cols = used;
  std::vector<char> keep(static_cast<size_t>(tab->cnt), 1);
  for (int j = 0; j < tab->cnt; j++) {
    for (int id : used) {
      if (!std::isnan(tab->tpls[j]->cols[id].f)) continue;
      if (!spec.drop_nulls) {
        int field = 0;
        for (int i = 0; i < set->ncols && set->map; i++)
          if (set->map[i] == id) field = i + 1;
        return input(where(ud->recno[static_cast<size_t>(j)], static_cast<size_t>(field)) +
                     "null value in column '" + set->atts[id]->name + "' (--drop-nulls drops such records)");
      }
      keep[static_cast<size_t>(j)] = 0;
      break;
    }
  }
  // Taking tuples off the end keeps every removal short; the kept ones go
  // back in their order.
  std::vector<TUPLE *> tuples(static_cast<size_t>(tab->cnt));
  for (int j = tab->cnt - 1; j >= 0; j--) tuples[static_cast<size_t>(j)] = tab_tplrem(tab, j);
  std::vector<size_t> recno;
  for (size_t j = 0; j < tuples.size(); j++) {
    if (!keep[j]) {
      tpl_delete(tuples[j]);
      ud->dropped++;
      continue;
    }
    if (tab_tpladd(tab, tuples[j]) != 0) {
      for (size_t k = j; k < tuples.size(); k++) tpl_delete(tuples[k]);
      return UD_NOMEM;
    }
    recno.push_back(ud->recno[j]);
  }
  ud->recno = std::move(recno);
  return UD_OK;
}

}  // namespace

int ud_read(const UDSPEC &spec, USERDATA *ud, std::string *msg) {
  Reader rd{spec, ud, msg, nullptr, nullptr, nullptr, RD_HEADER, false, {}};
  int e = rd.open();
  if (!e) e = rd.discover();
  for (bool again = !e; again && !e;) e = rd.pass(&again);
  if (!e) e = rd.nulls();
  if (!e && ud->cols.empty()) e = rd.input(std::string(rd.trd->name) + ": no numeric column");
  // What was left out is said also when the table turns out unusable.
  for (auto &[id, why] : rd.skip)
    if (!rd.chosen) ud->notes.push_back("skipping column '" + std::string(rd.set->atts[id]->name) + "' (" + why + ")");
  return e;
}
