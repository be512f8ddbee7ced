// Reading a user's data table.  The whole input is read into memory
// first.  The header (or the first record, with numbered columns) gives the
// columns; the data records are then read in segments of about fixed size
// that begin at the start of a record, each by a reader of its own, on the
// worker pool, and every value is kept as the double its text stands for.
//
// A segment ends behind a record separator.  In the viewer's format every
// record separator ends a record.  In comma-separated values one inside
// double quotes does not: a segment then ends behind one with an even
// number of double quotes before it, which is where a record ends unless a
// double quote stands inside a field that does not begin with one.  Each
// segment says whether its reader ended at the start of a record, as one
// reading from the start would stand there; from the first one that did
// not, the rest of the input is read again as one segment.  So the
// records, their positions in messages and the first error are those of
// one reading from start to end, whatever the number of threads.

#include "cli/userdata.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/colnames.h"
#include "cli/csvread.h"
#include "cli/options.h"
#include "table/owners.h"
#include "table/tabread.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace {

// Bytes per segment, about; a segment ends behind the first record
// separator (outside double quotes) at or after this many bytes.
constexpr size_t SEGMENT = 1 << 18;

// The byte order mark some programs put in front of a UTF-8 file.
constexpr std::string_view BOM = "\xef\xbb\xbf";

// Field texts quoted in messages are cut to this many bytes, as the
// viewer's table reader cuts fields.
constexpr size_t SHOWN = TRD_MAXFLD;

struct FILE_CLOSE {
  void operator()(FILE *f) const { std::fclose(f); }
};

// The class words the table reader has with the texts of fmt; false
// without memory.
bool classes_of(const DATAFMT &fmt, int *cls) {
  TABREAD_OWNER trd(trd_create());
  if (!trd) return false;
  trd_allchs(trd.get(), fmt.record, fmt.field, fmt.blank, fmt.null, fmt.comment);
  std::memcpy(cls, trd->cls, sizeof trd->cls);
  return true;
}

// A text as a message shows it: control characters as '?', cut to SHOWN.
std::string shown(std::string_view t) {
  std::string s(t.substr(0, SHOWN));
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

// --- Field sources ---------------------------------------------------------
//
// Both deliver one field per read(): 0 it ended with a field separator, 1
// with the record, -1 no field (the input ended), below -1 an error whose
// message error() gives.  rec() and fld() are the position of the field
// read last, line() the line the next field begins in (the line of a
// record that is still to come).

// The viewer's table reader over bytes in memory.
class TrdSource {
 public:
  // False without memory.
  bool open(const char *bytes, size_t len, const DATAFMT &fmt, const char *name, size_t rec) {
    trd_.reset(trd_create());
    if (!trd_) return false;
    trd_allchs(trd_.get(), fmt.record, fmt.field, fmt.blank, fmt.null, fmt.comment);
    // fmemopen refuses an empty buffer; a stream at its end reads the same.
    static const char none[1] = {0};
    FILE *f = fmemopen(const_cast<char *>(len ? bytes : none), len ? len : 1, "r");
    if (!f) return false;
    if (!len) std::fgetc(f);
    trd_open(trd_.get(), f, name);
    trd_->rec = rec;
    return true;
  }
  int read() { return trd_read(trd_.get()); }
  std::string_view text() const { return {trd_->field, trd_->len}; }
  bool quoted() const { return false; }
  size_t rec() const { return trd_->delim == 1 ? trd_->rec - 1 : trd_->rec; }
  size_t fld() const { return trd_->fld; }
  size_t line() const { return trd_->rec; }
  // Bytes taken from the input: what the reader has taken from its stream
  // and not yet handed out is still ahead.
  size_t offset() const {
    return static_cast<size_t>(std::ftell(trd_->file)) - static_cast<size_t>(trd_->end - trd_->next);
  }
  std::string error(int) const { return std::string("read error on file ") + trd_->name; }

 private:
  TABREAD_OWNER trd_;
};

// Comma-separated values with double quotes.
class CsvSource {
 public:
  void open(const char *bytes, size_t len, const int *cls, size_t line) {
    base_ = bytes;
    csv_open(&r_, bytes, len, cls, line);
  }
  int read() { return csv_read(&r_); }
  std::string_view text() const { return r_.text; }
  bool quoted() const { return r_.quoted; }
  size_t rec() const { return r_.fline; }
  size_t fld() const { return r_.fld; }
  size_t line() const { return r_.line; }
  size_t offset() const { return static_cast<size_t>(reinterpret_cast<const char *>(r_.next) - base_); }
  std::string error(int code) const {
    if (code == CSV_UNCLOSED) return "the double quote that opens this field is never closed";
    return "'" + shown(std::string_view(reinterpret_cast<const char *>(r_.next), 1)) +
           "' after the closing double quote (a double quote inside a quoted field is written twice)";
  }

 private:
  CSVREAD r_;
  const char *base_ = nullptr;
};

// The record just begun with this field is one empty field: an empty line,
// or one of blanks (or null-value characters) only.
template <class Source>
bool blank(const Source &src, int r) {
  return r == 1 && src.fld() == 1 && src.text().empty() && !src.quoted();
}

// --- Reading records -------------------------------------------------------

// What each column of the file is for.
enum { ROWNAMES = -2, OVER = -1 };  // else the index of a candidate column

struct Layout {
  const char *name;            // the input in messages
  int ncols = 0;               // columns of the file
  std::vector<int> role;       // per column: ROWNAMES, OVER (read over) or a candidate
  int ncand = 0;               // candidate columns: those that may be used
  std::vector<std::string> cand_name;  // per candidate: its name
  bool chosen = false;         // the candidates were chosen: a text in one is an error
  bool csv = false;            // NA and NaN are null
  const int *cls = nullptr;    // class words of the format
  size_t header = 0;           // fields of the header (0: the columns are numbered)
};

// A place in the file and the text there.
struct Spot {
  size_t rec = 0, fld = 0;  // rec 0: none
  std::string text;
};

std::string where(const char *name, size_t rec, size_t fld) {
  return std::string(name) + ":" + std::to_string(rec) + "(" + std::to_string(fld) + "): ";
}

// What one segment read: its rows over the candidates (NaN for a null or a
// value that is no number), per row its row name and the place it began,
// per candidate the first value that is no number, and the first error.
struct Segment {
  size_t begin = 0, end = 0;  // bytes of the input
  size_t seps = 0;            // record separators in it
  size_t rec = 1;             // line (record number) it begins in
  size_t rows = 0;
  std::vector<double> vals;   // rows of ncand
  std::vector<std::string> rownames;
  std::vector<size_t> recno;
  std::vector<Spot> bad;      // per candidate
  int err = 0;                // 0, UD_NOMEM or UD_INPUT
  std::string msg;            // the message of err
  bool clean = false;         // it ended at the start of a record
  bool unclosed = false;      // it ended inside a quoted field
  size_t first = 0;           // index of its first row among all rows
  const char *name = nullptr; // the input in messages
};

// The value of a field's text by the viewer's rule for a real value (the
// whole text a number in C notation within the single range); false when
// it is none.
bool number(std::string_view t, double *out) {
  char small[64];
  std::string big;
  const char *s = small;
  if (t.size() < sizeof small) {
    std::memcpy(small, t.data(), t.size());
    small[t.size()] = '\0';
  } else {
    big.assign(t);
    s = big.c_str();
  }
  char *end;
  const double v = num_strtod(s, &end);
  if (end == s || end != s + t.size()) return false;  // also a zero byte inside
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) return false;  // also NaN
  *out = v;
  return true;
}

// R's and pandas' texts of a missing value.
bool na_text(std::string_view t) { return t == "NA" || t == "NaN"; }

// Outside CSV such a text is none: said where it makes a value invalid.
std::string na_hint(const Layout &L, std::string_view t) {
  return !L.csv && na_text(t) ? "; --csv reads " + std::string(t) + " as a null value" : "";
}

// The reader's error r as the segment's.
template <class Source>
void fail(const Source &src, int r, Segment &sg) {
  sg.err = UD_INPUT;
  sg.msg = where(sg.name, src.rec(), src.fld()) + src.error(r);
  sg.unclosed = r == CSV_UNCLOSED;
}

// Reads the next record from src into sg (a blank one is skipped): 1 a
// record was read, 0 the input ended before one began, -1 an error (in
// sg.err and sg.msg).  sg.bad must hold an entry per candidate.
template <class Source>
int read_record(Source &src, const Layout &L, Segment &sg) {
  const size_t nc = static_cast<size_t>(L.ncand);
  std::string_view t;
  int r;
  do {
    r = src.read();
    if (r == -1) {
      sg.clean = true;
      return 0;
    }
    if (r < -1) {
      fail(src, r, sg);
      return -1;
    }
  } while (blank(src, r));
  sg.recno.push_back(src.rec());
  sg.vals.resize(sg.vals.size() + nc, NAN);
  double *row = sg.vals.data() + sg.rows * nc;
  sg.rows++;
  int i = 0;
  for (;; i++) {
    if (i > 0) {
      r = src.read();
      if (r < -1) {
        fail(src, r, sg);
        return -1;
      }
    }
    // The end of the input behind a field separator (r -1) is one more,
    // empty field.
    const int role = L.role[static_cast<size_t>(i)];
    if (role == ROWNAMES) {
      sg.rownames.emplace_back(src.text());
    } else if (role >= 0) {
      t = src.text();
      if (src.quoted()) {  // the number in quotes, blanks around it dropped
        while (!t.empty() && (L.cls[static_cast<unsigned char>(t.front())] & TRD_BLANK)) t.remove_prefix(1);
        while (!t.empty() && (L.cls[static_cast<unsigned char>(t.back())] & TRD_BLANK)) t.remove_suffix(1);
      }
      double v;
      if (t.empty() || (L.csv && na_text(t))) {
        // a null: NaN stays
      } else if (number(t, &v)) {
        row[role] = v;
      } else {
        Spot &b = sg.bad[static_cast<size_t>(role)];
        if (L.chosen) {
          sg.err = UD_INPUT;
          sg.msg = where(L.name, src.rec(), src.fld()) + "invalid attribute value '" + shown(t) +
                   "' (column '" + L.cand_name[static_cast<size_t>(role)] + "' must be numeric" + na_hint(L, t) +
                   ")";
          return -1;
        }
        if (b.rec == 0) b = Spot{src.rec(), src.fld(), shown(t)};
      }
    }
    if (r != 0 || i >= L.ncols - 1) break;
  }
  // Fewer fields than columns, or more: counted to the record's end.
  if (i < L.ncols - 1 || r == 0) {
    std::string msg = where(L.name, src.rec(), src.fld()) + "wrong number of fields/columns";
    size_t fields = static_cast<size_t>(i) + 1;
    while (r == 0 && (r = src.read()) >= -1) fields++;
    if (r >= -1)
      msg += " (" + std::to_string(fields) + (fields == 1 ? " field" : " fields") + " where the " +
             (L.header ? "header has " : "first record has ") + std::to_string(L.ncols) + ")";
    sg.err = UD_INPUT;
    sg.msg = std::move(msg);
    return -1;
  }
  return 1;
}

// Reads the records from src into sg, to the end of its input or the first
// error.
template <class Source>
void read_rows(Source &src, const Layout &L, Segment &sg) {
  sg.bad.assign(static_cast<size_t>(L.ncand), Spot{});
  while (read_record(src, L, sg) > 0) {
  }
}

// Reads the records from src into sg up to the last one that ends before
// its input does (a record that reaches the end may be cut: the chunked
// reading leaves it for the next chunk), or to the first error before
// that.  sg.end becomes where the records read end.
template <class Source>
void read_complete(Source &src, const Layout &L, Segment &sg) {
  sg.bad.assign(static_cast<size_t>(L.ncand), Spot{});
  const size_t len = sg.end - sg.begin;
  for (;;) {
    const size_t at = src.offset(), rows = sg.rows, names = sg.rownames.size();
    const int r = read_record(src, L, sg);
    if (src.offset() >= len) {
      sg.rows = rows;
      sg.vals.resize(rows * static_cast<size_t>(L.ncand));
      sg.rownames.resize(names);
      sg.recno.resize(rows);
      sg.err = 0;
      sg.msg.clear();
      sg.unclosed = false;
      sg.end = sg.begin + at;
      return;
    }
    if (r <= 0) return;
  }
}

// The format the first lines of data can only mean, when they are
// comma-separated values that the viewer's default format would read
// otherwise: why (for the note), or "".  *cut (when given) says whether
// the data may end too early to tell: a reader ran to its end.
std::string detect_csv(std::string_view data, bool *cut = nullptr) {
  if (cut) *cut = false;
  auto reached = [&](size_t at) {
    if (cut && at >= data.size()) *cut = true;
  };
  int cls[256];
  if (!classes_of(opt_csv_format(), cls)) return "";
  struct Rec {
    std::vector<std::string> fields;
    bool quoted = false;
  };
  // The first two records that are not empty, as CSV and as the default
  // format splits them.
  Rec csv[2];
  CsvSource c;
  c.open(data.data(), data.size(), cls, 1);
  for (Rec &rec : csv) {
    for (int r; (r = c.read()) != -1;) {
      if (r < -1) {
        reached(data.size());
        return "";
      }
      if (rec.fields.empty() && blank(c, r)) continue;
      rec.fields.emplace_back(c.text());
      rec.quoted |= c.quoted();
      if (r != 0) break;
    }
  }
  reached(c.offset());
  size_t plain[2] = {0, 0};
  TrdSource d;
  if (!d.open(data.data(), data.size(), DATAFMT{}, "", 1)) return "";
  for (size_t &count : plain) {
    for (int r; (r = d.read()) >= 0;) {
      if (count == 0 && blank(d, r)) continue;
      count++;
      if (r != 0) break;
    }
  }
  reached(d.offset());
  const std::vector<std::string> &head = csv[0].fields;
  if (head.empty() || head[0].rfind('#', 0) == 0) return "";
  if (csv[0].quoted || csv[1].quoted) return "its fields in double quotes";
  if (head.size() > 1 && head[0].empty()) return "its header's empty first name: row names";
  bool blanks = false;
  for (const Rec &rec : csv)
    for (const std::string &f : rec.fields) blanks |= f.find_first_of(" \t") != std::string::npos;
  if (blanks && csv[1].fields.size() == head.size() && plain[0] != plain[1]) return "fields with blanks between commas";
  return "";
}

struct Reader {
  const UDREQUEST &req;
  USERDATA *ud;
  std::string *msg;
  std::string_view data;            // the whole input (its byte order mark left out), in one of:
  std::unique_ptr<char[]> file;     //   a regular file's bytes
  std::string grown;                //   the text of a stream
  std::string name;                 // the input's name in messages
  DATAFMT fmt;                      // the format read with
  int cls[256] = {};                // its class words
  Layout L;
  std::vector<std::string> colname; // per column of the file: its name ("" for the row names)
  size_t start = 0, start_rec = 1;  // where the data records begin, and the line there
  std::vector<Segment> segs;
  std::vector<int> cand_col;        // per candidate: its column
  std::vector<Spot> bad;            // per candidate: its first value that is no number
  std::vector<std::pair<int, std::string>> skip;  // column -> why it is left out

  Reader(const UDREQUEST &s, USERDATA *u, std::string *m) : req(s), ud(u), msg(m) {}

  int input(std::string m) {
    *msg = std::move(m);
    return UD_INPUT;
  }

  FILE *input_file(std::unique_ptr<FILE, FILE_CLOSE> *own);
  bool read_file(FILE *f);
  int open();
  int format();
  int read_header(size_t *end);
  template <class Source>
  int header(Source &src);
  int columns();
  int choose(const std::vector<int> &cols);
  template <class Source>
  void read_segment(Segment &sg, bool complete = false);
  bool splittable() const;
  void plan(size_t from, size_t to, size_t rec, bool split);
  void read(Segment &sg, bool complete = false);
  void read_all();
  int records();
  void bad_columns();
  int finish();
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

// The input's name in messages, and its stream (opened into own unless it
// is the standard input); null after a message.
FILE *Reader::input_file(std::unique_ptr<FILE, FILE_CLOSE> *own) {
  const bool std_in = req.path.empty() || req.path == "-";
  name = std_in ? "<stdin>" : req.path;
  L.name = name.c_str();
  own->reset(std_in ? nullptr : std::fopen(req.path.c_str(), "rb"));
  FILE *f = std_in ? stdin : own->get();
  if (!f) input("cannot open file " + req.path + ": " + std::strerror(errno));
  return f;
}

// The input into memory, and the format it is read in.
int Reader::open() {
  std::unique_ptr<FILE, FILE_CLOSE> own;
  FILE *f = input_file(&own);
  if (!f) return UD_INPUT;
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
  if (data.substr(0, BOM.size()) == BOM) data.remove_prefix(BOM.size());
  return format();
}

// The format, from the first bytes of the data (its byte order mark left
// out).
int Reader::format() {
  fmt = req.fmt;
  L.csv = req.csv;
  if (!L.csv && req.detect) {
    std::string why = detect_csv(data);
    if (!why.empty()) {
      ud->notes.push_back(name + ": read as CSV, as with --csv (" + why + ")");
      fmt = opt_csv_format();
      L.csv = true;
    }
  }
  ud->csv = L.csv;
  if (!classes_of(fmt, cls)) return UD_NOMEM;
  if (L.csv) cls[static_cast<unsigned char>('"')] = 0;  // it quotes, and is in no class (cli/csvread.h)
  L.cls = cls;
  return UD_OK;
}

// The header from the start of the data; *end receives the bytes its
// reader took.
int Reader::read_header(size_t *end) {
  if (L.csv) {
    CsvSource src;
    src.open(data.data(), data.size(), cls, 1);
    const int e = header(src);
    *end = src.offset();
    return e;
  }
  TrdSource src;
  if (!src.open(data.data(), data.size(), fmt, L.name, 1)) return UD_NOMEM;
  const int e = header(src);
  *end = src.offset();
  return e;
}

// The columns, from the first record that is not empty: the header's
// names, or with numbered columns that record's number of fields (it is
// then read again as data).
template <class Source>
int Reader::header(Source &src) {
  const bool names = fmt.names != 0;
  std::vector<std::string> texts;
  std::vector<size_t> recs, fields;  // per name: its place
  for (;;) {
    const size_t at = src.offset(), line = src.line();
    int r = src.read();
    if (r == -1) return input(name + ": no data");
    if (r < -1) return input(where(L.name, src.rec(), src.fld()) + src.error(r));
    if (blank(src, r)) continue;
    start = at;
    start_rec = line;
    for (;;) {
      texts.emplace_back(names ? src.text() : std::string_view());
      recs.push_back(src.rec());
      fields.push_back(src.fld());
      if (r != 0) break;
      r = src.read();
      if (r < -1) return input(where(L.name, src.rec(), src.fld()) + src.error(r));
    }
    break;
  }
  L.ncols = static_cast<int>(texts.size());
  if (!names) {
    for (size_t i = 0; i < texts.size(); i++) colname.push_back(std::to_string(i + 1));
    return UD_OK;
  }
  L.header = texts.size();
  start = src.offset();
  start_rec = src.line();
  // An empty first name is the row-name column's; any other name must be
  // there, and once.
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < texts.size(); i++) {
    if (texts[i].empty() && i > 0)
      return input(where(L.name, recs[i], fields[i]) +
                   "field/column is empty (a column without a name: only the first may have none, for row names)");
    if (!texts[i].empty() && !seen.emplace(texts[i], i).second)
      return input(where(L.name, recs[i], fields[i]) + "duplicate attribute '" + shown(texts[i]) + "'");
    colname.push_back(texts[i]);
  }
  return UD_OK;
}

// The candidates: every column but the row names, or those chosen.
int Reader::columns() {
  L.role.assign(static_cast<size_t>(L.ncols), OVER);
  if (L.header && colname[0].empty()) L.role[0] = ROWNAMES;
  std::vector<int> cols;
  if (req.columns.empty()) {
    for (int i = 0; i < L.ncols; i++)
      if (L.role[static_cast<size_t>(i)] != ROWNAMES) cols.push_back(i);
    return choose(cols);
  }
  L.chosen = true;
  std::vector<std::string> known;
  for (const std::string &c : colname)
    if (!c.empty()) known.push_back(c);
  for (const std::string &want : req.columns) {
    // The header text, else the one column written under that name.
    int col = -1;
    std::vector<int> written;
    for (int i = 0; i < L.ncols; i++) {
      const std::string &c = colname[static_cast<size_t>(i)];
      if (c.empty()) continue;
      if (c == want) col = i;
      if (cn_written(c) == want) written.push_back(i);
    }
    if (col < 0 && written.size() == 1) col = written[0];
    if (col < 0 && written.size() > 1) {
      std::vector<std::string> which;
      for (int i : written) which.push_back("'" + colname[static_cast<size_t>(i)] + "'");
      return input(name + ": '" + want + "' is the written name of " + cn_list(which) +
                   "; give one of them as the header writes it");
    }
    if (col < 0) return input(name + ": no column '" + want + "'; the columns are " + cn_list(known));
    if (std::find(cols.begin(), cols.end(), col) != cols.end())
      return input(name + ": --columns names column '" + colname[static_cast<size_t>(col)] + "' twice");
    cols.push_back(col);
  }
  const int e = choose(cols);
  for (int i = 0; i < L.ncols; i++)
    if (L.role[static_cast<size_t>(i)] == OVER) ud->unused.push_back(colname[static_cast<size_t>(i)]);
  return e;
}

int Reader::choose(const std::vector<int> &cols) {
  cand_col = cols;
  for (int i : cols) {
    L.role[static_cast<size_t>(i)] = L.ncand++;
    L.cand_name.push_back(colname[static_cast<size_t>(i)]);
  }
  return UD_OK;
}

template <class Source>
void Reader::read_segment(Segment &sg, bool complete) {
  sg.rows = 0;
  sg.vals.clear();
  sg.rownames.clear();
  sg.recno.clear();
  sg.err = 0;
  sg.msg.clear();
  sg.clean = sg.unclosed = false;
  sg.name = L.name;
  Source src;
  if constexpr (std::is_same_v<Source, CsvSource>) {
    src.open(data.data() + sg.begin, sg.end - sg.begin, cls, sg.rec);
  } else if (!src.open(data.data() + sg.begin, sg.end - sg.begin, fmt, L.name, sg.rec)) {
    sg.err = UD_NOMEM;
    return;
  }
  try {
    if (complete) read_complete(src, L, sg);
    else read_rows(src, L, sg);
  } catch (const std::bad_alloc &) {
    sg.err = UD_NOMEM;
  }
}

// Whether the data can be split into segments: its record separators are
// nothing else.
bool Reader::splittable() const {
  for (int c = 0; c < 256; c++)
    if ((cls[c] & TRD_RECSEP) && (cls[c] & ~TRD_RECSEP)) return false;
  return true;
}

// The segments of the bytes from .. size-1 of the data, which begin a
// record on line rec: one, or (split) of about SEGMENT bytes each.
void Reader::plan(size_t from, size_t size, size_t rec, bool split) {
  POOL *pool = pool_shared();
  auto recsep = [&](size_t i) { return (cls[static_cast<unsigned char>(data[i])] & TRD_RECSEP) != 0; };
  // Double quotes per piece of SEGMENT bytes from the start, for the
  // parity at each piece's start.
  const size_t pieces = split && size > from ? (size - from + SEGMENT - 1) / SEGMENT : 1;
  std::vector<size_t> quotes(pieces, 0);
  if (L.csv && pieces > 1)
    pool_run(pool, static_cast<int>(pieces), [&](int k, int) {
      const size_t lo = from + static_cast<size_t>(k) * SEGMENT, hi = std::min(size, lo + SEGMENT);
      quotes[static_cast<size_t>(k)] = static_cast<size_t>(std::count(data.begin() + lo, data.begin() + hi, '"'));
    });
  std::vector<size_t> bounds{from};
  bool odd = false;
  for (size_t k = 1; k < pieces; k++) {
    odd ^= (quotes[k - 1] & 1) != 0;
    size_t at = from + k * SEGMENT;
    if (at < bounds.back()) continue;
    for (bool o = odd; at < size;) {
      const bool q = data[at] == '"';
      const bool sep = recsep(at);
      at++;
      if (L.csv && q) o = !o;
      if (sep && !o) break;
    }
    if (at >= size) break;
    bounds.push_back(at);
  }
  bounds.push_back(size);
  segs.clear();
  for (size_t k = 0; k + 1 < bounds.size(); k++) {
    Segment sg;
    sg.begin = bounds[k];
    sg.end = std::max(bounds[k], bounds[k + 1]);
    segs.push_back(std::move(sg));
  }
  // Every record separator counts a line, so a segment's first line
  // follows from the separators before it.
  pool_run(pool, static_cast<int>(segs.size()), [&](int k, int) {
    Segment &sg = segs[static_cast<size_t>(k)];
    size_t seps = 0;
    for (size_t i = sg.begin; i < sg.end; i++) seps += recsep(i) ? 1 : 0;
    sg.seps = seps;
  });
  for (Segment &sg : segs) {
    sg.rec = rec;
    rec += sg.seps;
  }
}

void Reader::read(Segment &sg, bool complete) {
  if (L.csv)
    read_segment<CsvSource>(sg, complete);
  else
    read_segment<TrdSource>(sg, complete);
}

// Every segment planned, over the pool.
void Reader::read_all() {
  if (segs.size() > 1)
    pool_run(pool_shared(), static_cast<int>(segs.size()), [&](int k, int) { read(segs[static_cast<size_t>(k)]); });
  else
    read(segs[0]);
}

// The data records, in segments over the pool.  Splitting needs record
// separators that are nothing else; otherwise the data is one segment.
int Reader::records() {
  const size_t size = data.size();
  plan(start, size, start_rec, splittable());
  read_all();
  // A segment that begins where one reading from the start begins a record
  // reads as that reading does up to its end; only a quoted field that its
  // end cuts (the split was misled) can tell it apart.  From there on, the
  // rest is one segment.  The first error ends the reading, and the
  // segments behind it are not looked at.
  for (size_t k = 0; k < segs.size(); k++) {
    Segment &sg = segs[k];
    if (sg.unclosed && k + 1 < segs.size()) {
      sg.end = size;
      segs.resize(k + 1);
      read(sg);
    }
    if (sg.err) {
      segs.resize(k + 1);
      return sg.err == UD_NOMEM ? UD_NOMEM : input(sg.msg);
    }
  }
  return UD_OK;
}

// The candidates with a value that is no number, at the first such value,
// into skip.
void Reader::bad_columns() {
  const size_t nc = static_cast<size_t>(L.ncand);
  bad.assign(nc, Spot{});
  for (const Segment &sg : segs)
    for (size_t k = 0; k < nc && k < sg.bad.size(); k++)
      if (bad[k].rec == 0 && sg.bad[k].rec != 0) bad[k] = sg.bad[k];
  for (size_t k = 0; k < nc; k++)
    if (bad[k].rec)
      skip.emplace_back(cand_col[k], where(L.name, bad[k].rec, bad[k].fld) + "invalid attribute value '" +
                                         bad[k].text + "'" + na_hint(L, bad[k].text));
}

// The columns used, the records dropped, the values in place.
int Reader::finish() {
  // A candidate with a value that is no number is left out; one without a
  // single value too, unless chosen.
  const size_t nc = static_cast<size_t>(L.ncand);
  bad_columns();
  size_t total = 0;
  for (Segment &sg : segs) {
    sg.first = total;
    total += sg.rows;
  }
  if (total == 0) return input(name + ": no records");
  std::vector<size_t> used;  // candidates
  for (size_t k = 0; k < nc; k++) {
    if (bad[k].rec) continue;
    bool any = false;
    for (const Segment &sg : segs)
      for (size_t j = 0; j < sg.rows && !any; j++) any = !std::isnan(sg.vals[j * nc + k]);
    if (!any && !L.chosen) {
      skip.emplace_back(cand_col[k], name + ": no values");
      continue;
    }
    used.push_back(k);
  }
  if (used.empty()) return input(name + ": no numeric column");
  // Records with a null value in a used column.
  ud->gone.assign(total, 0);
  std::vector<size_t> nulls(used.size(), 0), first(used.size(), SIZE_MAX);
  for (const Segment &sg : segs)
    for (size_t j = 0; j < sg.rows; j++)
      for (size_t u = 0; u < used.size(); u++)
        if (std::isnan(sg.vals[j * nc + used[u]])) {
          if (!nulls[u]++) first[u] = sg.first + j;
          ud->gone[sg.first + j] = 1;
        }
  if (!req.drop_nulls) {
    std::string lines;
    for (size_t u = 0; u < used.size(); u++) {
      if (!nulls[u]) continue;
      const Segment *sg = &segs[0];
      for (const Segment &s : segs)
        if (s.first <= first[u]) sg = &s;
      const size_t rec = sg->recno[first[u] - sg->first];
      const int col = cand_col[used[u]];
      if (!lines.empty()) lines += '\n';
      lines += where(L.name, rec, static_cast<size_t>(col) + 1) + "null value in column '" + colname[static_cast<size_t>(col)] +
               "'" + (nulls[u] > 1 ? ", the first of " + std::to_string(nulls[u]) : "") +
               " (--drop-nulls drops such records)";
    }
    if (!lines.empty()) {
      ud->gone.assign(total, 0);
      return input(lines);
    }
  }
  ud->dropped = static_cast<size_t>(std::count(ud->gone.begin(), ud->gone.end(), 1));
  ud->n = total - ud->dropped;
  if (ud->n == 0)
    return input(name + ": no records (" + std::to_string(ud->dropped) + " dropped with a null value)");
  for (size_t k : used) ud->names.push_back(L.cand_name[k]);
  // The rows kept, each segment's into its place, over the pool.
  const size_t p = used.size();
  std::vector<size_t> out(segs.size() + 1, 0);
  for (size_t k = 0; k < segs.size(); k++) {
    size_t kept = 0;
    for (size_t j = 0; j < segs[k].rows; j++) kept += !ud->gone[segs[k].first + j];
    out[k + 1] = out[k] + kept;
  }
  ud->values = std::make_unique_for_overwrite<double[]>(ud->n * p);
  double *v = ud->values.get();
  pool_run(pool_shared(), static_cast<int>(segs.size()), [&](int k, int) {
    Segment &sg = segs[static_cast<size_t>(k)];
    double *to = v + out[static_cast<size_t>(k)] * p;
    for (size_t j = 0; j < sg.rows; j++) {
      if (ud->gone[sg.first + j]) continue;
      for (size_t u = 0; u < p; u++) *to++ = sg.vals[j * nc + used[u]];
    }
    std::vector<double>().swap(sg.vals);
  });
  if (L.header && L.role[0] == ROWNAMES) {
    ud->rownames.reserve(total);
    for (Segment &sg : segs)
      for (std::string &s : sg.rownames) ud->rownames.push_back(std::move(s));
  }
  return UD_OK;
}

}  // namespace

std::string ud_id(const USERDATA &ud, size_t i) {
  assert(i < ud.gone.size());
  return ud.rownames.empty() ? std::to_string(i + 1) : ud.rownames[i];
}

int ud_read(const UDREQUEST &req, USERDATA *ud, std::string *msg) {
  Reader rd{req, ud, msg};
  int e = rd.open();
  size_t end;
  if (!e) e = rd.read_header(&end);
  if (!e) e = rd.columns();
  if (!e) {
    e = rd.records();
    if (!e)
      e = rd.finish();
    else if (e == UD_INPUT)
      rd.bad_columns();  // the columns found to hold a text before the failing place are said too
  }
  std::sort(rd.skip.begin(), rd.skip.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  if (!rd.L.chosen)
    for (auto &[col, why] : rd.skip) ud->notes.push_back("skipping column '" + rd.colname[static_cast<size_t>(col)] + "' (" + why + ")");
  return e;
}

// --- Reading in chunks ---
//
// The input comes into a buffer of about a chunk of bytes, the window being
// the bytes read but not yet taken.  The window always begins at the start
// of a record (as one reading from the start would begin it), so a chunk is
// read as ud_read reads its records: in segments over the pool, up to the
// last record separator of the window that an even number of double quotes
// from its start (CSV) puts outside quotes.  The quote count can be misled
// only by a double quote inside a field that does not begin with one, and
// then a segment (its reader began at a record) ends inside a quoted field:
// from that segment on, the window is read by one reader, record by record,
// and the record that reaches the end of the window is read again with the
// next chunk.  Where record separators are more than that (no split), every
// chunk is read so.

namespace {

constexpr size_t CHUNK = 8 << 20;  // the default of UDREQUEST::chunk

}  // namespace

struct UDSTREAM {
  UDREQUEST req;
  USERDATA head;  // what the reader says of the header
  std::string msg;
  Reader rd{req, &head, &msg};
  std::unique_ptr<FILE, FILE_CLOSE> own;
  FILE *f = nullptr;
  std::vector<char> buf;
  size_t wbeg = 0, wend = 0;  // the window
  bool eof = false;
  bool split = true;
  size_t line = 1;            // the line the window begins in
  size_t before = 0;          // input records before the window
  size_t taken = 0;           // bytes of the input before the window
  size_t size = 0;            // the input's size, 0 when not known
  bool failed = false;

  size_t chunk = CHUNK;

  size_t window() const { return wend - wbeg; }
  void look() { rd.data = std::string_view(buf.data() + wbeg, window()); }

  // Reads until the window holds `want` bytes or the input has ended.
  int fill(size_t want) {
    if (wbeg > 0) {
      std::memmove(buf.data(), buf.data() + wbeg, window());
      wend -= wbeg;
      wbeg = 0;
    }
    if (buf.size() < want) buf.resize(want);
    while (!eof && wend < want) {
      const size_t n = std::fread(buf.data() + wend, 1, want - wend, f);
      wend += n;
      if (n == 0) {
        if (std::ferror(f)) return rd.input("read error on file " + rd.name + ": " + std::strerror(errno));
        eof = true;
      }
    }
    look();
    return UD_OK;
  }

  // Reads at least a chunk more, unless the input ends first.
  int grow() { return fill(window() + std::max(window(), chunk)); }

  // Takes the first `bytes` of the window; the next record begins on line
  // `next`.
  void take(size_t bytes, size_t next) {
    wbeg += bytes;
    taken += bytes;
    line = next;
    look();
  }

  // The record separators of the window's bytes from .. to-1.
  size_t lines(size_t from, size_t to) const {
    size_t n = 0;
    for (size_t i = from; i < to; i++) n += (rd.cls[static_cast<unsigned char>(rd.data[i])] & TRD_RECSEP) != 0;
    return n;
  }

  // The end of the window's last record by the quote count: behind its
  // last record separator after an even number of double quotes; 0 for
  // none.
  size_t last_break() const {
    const std::string_view w = rd.data;
    size_t quotes = rd.L.csv ? static_cast<size_t>(std::count(w.begin(), w.end(), '"')) : 0;
    for (size_t i = w.size(); i-- > 0;) {
      if (w[i] == '"') quotes--;
      else if ((rd.cls[static_cast<unsigned char>(w[i])] & TRD_RECSEP) && !rd.L.csv) return i + 1;
      else if ((rd.cls[static_cast<unsigned char>(w[i])] & TRD_RECSEP) && quotes % 2 == 0) return i + 1;
    }
    return 0;
  }
};


std::string ud_chunkid(const UDCHUNK &c, size_t i) {
  assert(i < c.n);
  return c.rownames.empty() ? std::to_string(c.first + i + 1) : c.rownames[i];
}

int ud_open(const UDREQUEST &req, USERDATA *ud, UDSTREAM **out, std::string *msg) {
  assert(!req.columns.empty());
  *out = nullptr;
  std::unique_ptr<UDSTREAM> s;
  int e = UD_OK;
  try {
    s = std::make_unique<UDSTREAM>();
    s->req = req;
    if (req.chunk) s->chunk = req.chunk;
    Reader &rd = s->rd;
    s->f = rd.input_file(&s->own);
    if (!s->f) e = UD_INPUT;
    if (!e) {
      struct stat st;
      const off_t at = lseek(fileno(s->f), 0, SEEK_CUR);
      if (fstat(fileno(s->f), &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at)
        s->size = static_cast<size_t>(st.st_size - at);
      e = s->fill(s->chunk);
    }
    if (!e && s->window() < BOM.size()) e = s->fill(BOM.size());
    if (!e && s->rd.data.substr(0, BOM.size()) == BOM) {
      s->wbeg += BOM.size();
      s->taken += BOM.size();
      s->look();
    }
    // The first records must be whole to tell the format by them.
    for (bool cut = true; !e && cut && !s->eof && !req.csv && req.detect;) {
      detect_csv(rd.data, &cut);
      if (cut) e = s->grow();
    }
    if (!e) e = rd.format();
    // The header, read again from a larger window while its reader runs to
    // the window's end (it may be cut there).
    for (size_t end; !e;) {
      rd.colname.clear();
      e = rd.read_header(&end);
      if (s->eof || end < s->window()) break;
      e = s->grow();
    }
    if (!e) e = rd.columns();
    if (!e) {
      s->split = rd.splittable();
      s->take(rd.start, rd.start_rec);
    }
  } catch (const std::bad_alloc &) {
    e = UD_NOMEM;
  }
  if (s) {
    ud->names = s->rd.L.cand_name;
    ud->csv = s->head.csv;
    ud->notes = s->head.notes;
    ud->unused = s->head.unused;
    *msg = s->msg;
  }
  if (e) return e;
  *out = s.release();
  return UD_OK;
}

int ud_next(UDSTREAM *s, UDCHUNK *c, std::string *msg) {
  Reader &rd = s->rd;
  c->first = s->before;
  c->n = 0;
  c->values.clear();
  c->rownames.clear();
  if (s->failed) return UD_INPUT;
  auto fail = [&](int e) {
    s->failed = true;
    if (e == UD_INPUT) *msg = s->msg;
    return e;
  };
  try {
    std::vector<Segment> &segs = rd.segs;
    // Until a chunk holds a record: one may hold only blank and comment lines.
    while (c->n == 0) {
      if (s->window() < s->chunk && !s->eof)
        if (int e = s->fill(s->chunk)) return fail(e);
      if (s->window() == 0) return UD_OK;
      size_t used, next;  // bytes of the window the chunk takes, and the line behind them
      if (s->eof) {
        // The rest, as ud_read reads it.
        rd.plan(0, s->window(), s->line, s->split);
        rd.read_all();
        for (size_t k = 0; k < segs.size(); k++) {
          if (segs[k].unclosed && k + 1 < segs.size()) {
            segs[k].end = s->window();
            segs.resize(k + 1);
            rd.read(segs[k]);
          }
          if (segs[k].err) return fail(segs[k].err == UD_NOMEM ? UD_NOMEM : rd.input(segs[k].msg));
        }
        used = s->window();
        next = s->line;
      } else {
        const size_t cut = s->split ? s->last_break() : 0;
        if (s->split && cut == 0) {  // no record ends in the window
          if (int e = s->grow()) return fail(e);
          continue;
        }
        // The segments up to the cut, but from the first one cut inside
        // quotes (the count was misled) on, record by record.
        size_t k = 0;
        if (s->split) {
          rd.plan(0, cut, s->line, true);
          rd.read_all();
          for (; k < segs.size() && !segs[k].unclosed; k++)
            if (segs[k].err) return fail(segs[k].err == UD_NOMEM ? UD_NOMEM : rd.input(segs[k].msg));
        } else {
          segs.assign(1, Segment{});
          segs[0].rec = s->line;
        }
        if (k == segs.size()) {
          used = cut;
          next = segs.back().rec + segs.back().seps;
        } else {
          Segment &sg = segs[k];
          segs.resize(k + 1);
          sg.end = s->window();
          rd.read(sg, true);
          if (sg.err) return fail(sg.err == UD_NOMEM ? UD_NOMEM : rd.input(sg.msg));
          if (sg.end == 0) {  // not one whole record in the window
            if (int e = s->grow()) return fail(e);
            continue;
          }
          used = sg.end;
          next = sg.rec + s->lines(sg.begin, sg.end);
        }
      }
      // Each segment's rows into their place, over the pool.
      const size_t nc = static_cast<size_t>(rd.L.ncand);
      std::vector<size_t> row0(segs.size() + 1, 0);
      for (size_t k = 0; k < segs.size(); k++) row0[k + 1] = row0[k] + segs[k].rows;
      c->n = row0.back();
      const bool names = rd.L.header && rd.L.role[0] == ROWNAMES;
      c->values.resize(c->n * nc);
      if (names) c->rownames.resize(c->n);
      pool_run(pool_shared(), static_cast<int>(segs.size()), [&](int k, int) {
        Segment &sg = segs[static_cast<size_t>(k)];
        std::copy(sg.vals.begin(), sg.vals.end(), c->values.begin() + static_cast<std::ptrdiff_t>(row0[k] * nc));
        if (names) std::move(sg.rownames.begin(), sg.rownames.end(), c->rownames.begin() + static_cast<std::ptrdiff_t>(row0[k]));
        std::vector<double>().swap(sg.vals);
      });
      s->before += c->n;
      s->take(used, next);
    }
  } catch (const std::bad_alloc &) {
    return fail(UD_NOMEM);
  }
  return UD_OK;
}

void ud_progress(const UDSTREAM *s, size_t *done, size_t *total) {
  *done = s->taken;
  *total = s->size;
}

void ud_close(UDSTREAM *s) { delete s; }
