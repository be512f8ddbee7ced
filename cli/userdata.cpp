// Reading a user's data table.  The whole input is read into memory
// first.  The header (or the first record, with numbered columns) makes
// one attribute per column; they become real attributes, so every value is
// read exactly as the viewer will read it.  The data records are then read
// in segments of fixed size that begin right behind a record separator,
// each by a table reader of its own over a copy of the attribute set, on
// the worker pool; the records, their numbers in messages and the first
// error are those of one reading from start to end, whatever the number of
// threads.  A value that is no number fails its segment at its place:
// without a list of columns that column is then left out and the segments
// read again.

#include "cli/userdata.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "table/tabread.h"
#include "util/pool.h"

namespace {

// Bytes per segment, about; a segment ends behind the first record
// separator at or after this many bytes.
constexpr size_t SEGMENT = 1 << 18;

struct FILE_CLOSE {
  void operator()(FILE *f) const { std::fclose(f); }
};

// A table reader over bytes in memory, with the classes of fmt, named name
// in messages and counting records from rec.  Null without memory.
TABREAD *reader_on(const char *bytes, size_t len, const DATAFMT &fmt, const char *name, size_t rec) {
  TABREAD_OWNER trd(trd_create());
  if (!trd) return nullptr;
  trd_allchs(trd.get(), fmt.record, fmt.field, fmt.blank, fmt.null, fmt.comment);
  // fmemopen refuses an empty buffer; a stream at its end reads the same.
  static const char none[1] = {0};
  FILE *f = fmemopen(const_cast<char *>(len ? bytes : none), len ? len : 1, "r");
  if (!f) return nullptr;
  if (!len) std::fgetc(f);
  trd_open(trd.get(), f, name);
  trd->rec = rec;
  return trd.release();
}

// What one segment read: its tuples over its own copy of the set, the
// record number of each, and the first failure.
struct Segment {
  size_t begin = 0, end = 0;  // bytes of the input
  size_t seps = 0;            // record separators in it
  size_t rec = 1;             // number of its first record
  ATTSET_OWNER set;
  TABLE_OWNER tab;
  std::vector<size_t> recno;
  int err = 0;                // 0, UD_NOMEM, or the record reader's code
  std::string msg;            // the message of err
  int att = -1;               // the attribute of a value that is no number
};

// The record just read through trd was one empty field: an empty line, or
// one of blanks (or null-value characters) only.
bool blank(const TABREAD *trd) { return trd->fld == 1 && trd->len == 0 && trd->delim == 1; }

void read_segment(Segment &sg, std::string_view data, const DATAFMT &fmt, const char *name, ATTSET *model) {
  sg.tab.reset();
  sg.recno.clear();
  sg.err = 0;
  sg.msg.clear();
  sg.att = -1;
  sg.set.reset(as_clone(model));
  if (sg.set) sg.tab.reset(tab_create("table", sg.set.get(), tpl_delete));
  TABREAD_OWNER trd(reader_on(data.data() + sg.begin, sg.end - sg.begin, fmt, name, sg.rec));
  if (!sg.tab || !trd) {
    sg.err = UD_NOMEM;
    return;
  }
  ATTSET *set = sg.set.get();
  for (;;) {
    int r = as_vread(set, trd.get(), RD_MARKED);
    if (r == 1) return;
    if (r != ASE_READ && r != ASE_NOMEM && blank(trd.get())) continue;
    if (r == 0 && tab_tpladd(sg.tab.get(), nullptr) != 0) r = ASE_NOMEM;
    if (r < 0) {
      sg.err = r == ASE_NOMEM ? UD_NOMEM : r;
      char text[AS_MSGSIZE];  // not the module's own buffer: segments fail at once
      sg.msg = as_errmsg(set, text, sizeof text);
      // The map holds the column of the failing field.
      int col = static_cast<int>(trd->fld) - 1;
      if (r == ASE_VALUE && set->map && col >= 0 && col < set->ncols) sg.att = set->map[col];
      return;
    }
    sg.recno.push_back(trd->rec - 1);
  }
}

struct Reader {
  const UDREQUEST &req;
  USERDATA *ud;
  std::string *msg;
  std::string_view data;            // the whole input, in one of:
  std::unique_ptr<char[]> file;     //   a regular file's bytes
  std::string grown;                //   the text of a stream
  std::string name;                 // the input's name in messages
  TABREAD_OWNER trd;                // the reader of the names
  ATTSET *set = nullptr;
  TABLE *tab = nullptr;
  int hmode = RD_HEADER;
  size_t start = 0;                 // where the data records begin
  bool chosen = false;              // a list of columns was given
  std::map<int, std::string> skip;  // attribute id -> why it is left out

  Reader(const UDREQUEST &s, USERDATA *u, std::string *m) : req(s), ud(u), msg(m) {}

  // The record just read ended the input before it began.
  bool at_end() const { return trd->delim == -1; }

  int input(std::string m) {
    *msg = std::move(m);
    return UD_INPUT;
  }
  int read_error(int r) {
    if (r == ASE_NOMEM) return UD_NOMEM;
    return input(as_errmsg(set, nullptr, 0));
  }
  std::string where(size_t rec, size_t field) const {
    char pos[64];
    std::snprintf(pos, sizeof pos, ":%zu(%zu): ", rec, field);
    return name + std::string(pos);
  }

  bool read_file(FILE *f);
  int open();
  int discover();
  int choose();
  int records();
  int nulls();
};

// The rest of a regular file (from where its descriptor stands, for a
// standard input redirected from one), read in pieces over the pool into a
// buffer that is not zeroed first: copying 4 MB and touching its pages for
// the first time takes several milliseconds on one thread.  The descriptor
// is then left at the end, as reading the stream leaves it.  False, with
// the stream untouched, when f is no such file (or the file changed size
// or failed meanwhile): it is then read as a stream.
bool Reader::read_file(FILE *f) {
  struct stat st;
  const int fd = fileno(f);
  const off_t base = lseek(fd, 0, SEEK_CUR);
  if (base < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= base) return false;
  const size_t size = static_cast<size_t>(st.st_size - base);
  constexpr size_t PIECE = 1 << 18;
  const size_t pieces = (size + PIECE - 1) / PIECE;
  if (pieces > static_cast<size_t>(INT32_MAX)) return false;
  std::unique_ptr<char[]> buf(new char[size]);
  std::vector<char> whole(pieces, 0);
  pool_run(pool_shared(), static_cast<int>(pieces), [&](int k, int) {
    const size_t lo = static_cast<size_t>(k) * PIECE, hi = std::min(size, lo + PIECE);
    size_t at = lo;
    for (ssize_t n; at < hi && (n = pread(fd, buf.get() + at, hi - at, base + static_cast<off_t>(at))) > 0;)
      at += static_cast<size_t>(n);
    whole[static_cast<size_t>(k)] = at == hi;
  });
  char more;
  if (std::find(whole.begin(), whole.end(), 0) != whole.end() || pread(fd, &more, 1, st.st_size) != 0 ||
      lseek(fd, st.st_size, SEEK_SET) < 0)
    return false;
  file = std::move(buf);
  data = std::string_view(file.get(), size);
  return true;
}

int Reader::open() {
  const bool std_in = req.path.empty() || req.path == "-";
  name = std_in ? "<stdin>" : req.path;
  std::unique_ptr<FILE, FILE_CLOSE> own(std_in ? nullptr : std::fopen(req.path.c_str(), "rb"));
  FILE *f = std_in ? stdin : own.get();
  if (!f) return input("cannot open file " + req.path + ": " + std::strerror(errno));
  if (!read_file(f)) {
    // A pipe's text grows as it comes; so does a file that changed size
    // while it was read.
    grown.resize(1 << 16);
    size_t used = 0;
    for (size_t n; (n = std::fread(grown.data() + used, 1, grown.size() - used, f)) > 0;) {
      used += n;
      if (used == grown.size()) grown.resize(2 * used);
    }
    grown.resize(used);
    if (std::ferror(f)) return input("read error on file " + name + ": " + std::strerror(errno));
    data = grown;
  }
  set = as_create("data", att_delete);
  ud->attset.reset(set);
  if (!set) return UD_NOMEM;
  tab = tab_create("table", set, tpl_delete);
  ud->table.reset(tab);
  trd.reset(reader_on(data.data(), data.size(), req.fmt, name.c_str(), 1));
  if (!tab || !trd) return UD_NOMEM;
  hmode = req.fmt.names ? RD_HEADER : RD_NUMNAMES;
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
    if (set->cnt == 0 && at_end()) return input(name + ": no data");
    if (hmode == RD_NUMNAMES ? blank(trd.get()) : set->cnt == 0) {
      as_attrem(set, -1);
      as_vread(set, nullptr, 0);
      continue;
    }
    break;
  }
  // What the reader has taken from its stream and not yet handed out is
  // still ahead.
  long pos = std::ftell(trd->file);
  start = static_cast<size_t>(pos) - static_cast<size_t>(trd->end - trd->next);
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
  if (req.columns.empty()) {
    for (int id = 0; id < set->cnt; id++) ud->cols.push_back(id);
  } else {
    chosen = true;
    for (int id = 0; id < set->cnt; id++) set->atts[id]->mark = -1;
    for (const std::string &name : req.columns) {
      int id = as_attid(set, name.c_str());
      if (id < 0) id = as_attid(set, (UD_BOM + name).c_str());  // the first name of a file that starts so
      if (id < 0) return input(this->name + ": no column '" + name + "'");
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

// The data records, in segments over the pool.  A segment ends behind a
// record separator, where the reader always stands at the start of a
// record, as the table reader's pieces do (trd_seps); when the classes do
// not allow that, the data is one segment.
int Reader::records() {
  const TABREAD *t = trd.get();
  PCS_SEPS seps;
  const bool split = trd_seps(t, &seps);
  std::vector<Segment> segs;
  for (size_t b = start; b < data.size() || segs.empty();) {
    const size_t e = split && b + SEGMENT < data.size() ? pcs_cut(data.data(), data.size(), b + SEGMENT, seps)
                                                        : data.size();
    Segment sg;
    sg.begin = b;
    sg.end = std::max(b, e);
    segs.push_back(std::move(sg));
    b = segs.back().end;
    if (b >= data.size()) break;
  }
  // Every record separator the reader takes ends one record (or comment
  // line), so a segment's first record number follows from the separators
  // before it.
  POOL *pool = pool_shared();
  pool_run(pool, static_cast<int>(segs.size()), [&](int k, int) {
    Segment &sg = segs[static_cast<size_t>(k)];
    size_t seps = 0;
    for (size_t i = sg.begin; i < sg.end; i++) seps += (t->cls[static_cast<unsigned char>(data[i])] & TRD_RECSEP) ? 1 : 0;
    sg.seps = seps;
  });
  size_t rec = t->rec;
  for (Segment &sg : segs) {
    sg.rec = rec;
    rec += sg.seps;
  }
  for (;;) {
    auto task = [&](int k, int) { read_segment(segs[static_cast<size_t>(k)], data, req.fmt, name.c_str(), set); };
    if (segs.size() > 1)
      pool_run(pool, static_cast<int>(segs.size()), task);
    else
      task(0, 0);
    Segment *bad = nullptr;
    for (Segment &sg : segs)
      if (sg.err && !bad) bad = &sg;
    if (!bad) break;
    if (bad->err == UD_NOMEM) return UD_NOMEM;
    if (bad->err != ASE_VALUE || bad->att < 0) return input(bad->msg);
    if (chosen) return input(bad->msg + " (column '" + set->atts[bad->att]->name + "' must be numeric)");
    // That column is left out, and every segment read again.
    skip[bad->att] = bad->msg;
    set->atts[bad->att]->mark = -1;
    for (int i = 0; i < set->ncols; i++)
      if (set->map[i] == bad->att) set->map[i] = -1;
  }
  // The tuples into the table in their order, over the set itself.
  size_t total = ud->recno.size();
  for (const Segment &sg : segs) total += sg.recno.size();
  ud->recno.reserve(total);  // grown step by step, it would be copied and faulted in again and again
  for (Segment &sg : segs) {
    TABLE *st = sg.tab.get();
    std::vector<TUPLE *> tuples(static_cast<size_t>(st->cnt));
    for (int j = st->cnt - 1; j >= 0; j--) tuples[static_cast<size_t>(j)] = tab_tplrem(st, j);
    for (size_t j = 0; j < tuples.size(); j++) {
      tuples[j]->attset = set;
      if (tab_tpladd(tab, tuples[j]) != 0) {
        for (size_t k = j; k < tuples.size(); k++) tpl_delete(tuples[k]);
        return UD_NOMEM;
      }
    }
    ud->recno.insert(ud->recno.end(), sg.recno.begin(), sg.recno.end());
  }
  return UD_OK;
}

// Records with a null value in a used column: an error, or dropped.
// Columns without a single value are left out first, unless chosen.
int Reader::nulls() {
  if (tab->cnt == 0) return input(name + ": no records");
  std::vector<int> used;
  for (int id : ud->cols) {
    if (skip.count(id)) continue;
    bool any = false;
    for (int j = 0; j < tab->cnt && !any; j++) any = !std::isnan(tab->tpls[j]->cols[id].f);
    if (!any && !chosen) {
      skip[id] = name + ": no values";
      continue;
    }
    used.push_back(id);
  }
  ud->cols = used;
  std::vector<char> keep(static_cast<size_t>(tab->cnt), 1);
  for (int j = 0; j < tab->cnt; j++) {
    for (int id : used) {
      if (!std::isnan(tab->tpls[j]->cols[id].f)) continue;
      if (!req.drop_nulls) {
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
  if (std::find(keep.begin(), keep.end(), 0) == keep.end()) return UD_OK;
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

int ud_read(const UDREQUEST &req, USERDATA *ud, std::string *msg) {
  Reader rd{req, ud, msg};
  int e = rd.open();
  if (!e) e = rd.discover();
  if (!e) e = rd.records();
  if (!e) e = rd.nulls();
  if (!e && ud->cols.empty()) e = rd.input(rd.name + ": no numeric column");
  // What was left out is said also when the table turns out unusable.
  for (auto &[id, why] : rd.skip)
    if (!rd.chosen) ud->notes.push_back("skipping column '" + std::string(rd.set->atts[id]->name) + "' (" + why + ")");
  return e;
}
