#include "cli/descwrite.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>

#include "map/model.h"
#include "table/owners.h"
#include "table/tabread.h"
#include "util/pool.h"

namespace {

std::string chars(const char *b, const char *e) { return std::string(b, e); }

// The double a text of to_chars stands for, when it has at most 15 digits
// and a decimal exponent within 22: then the digits and the power of ten
// are exact doubles and their one product or quotient is the correctly
// rounded value, as a full conversion gives it.  False otherwise.
bool exact_double(const char *b, const char *end, double *out) {
  static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char *p = b;
  bool neg = p < end && *p == '-';
  p += neg;
  int64_t digits = 0;
  int ndig = 0, exp = 0;
  bool point = false;
  for (; p < end && *p != 'e'; p++) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') return false;
    if (digits || *p != '0') ndig++;
    digits = digits * 10 + (*p - '0');
    exp -= point;
    if (ndig > 15) return false;
  }
  if (p < end) {  // e, a sign, digits
    int x = 0;
    bool eneg = ++p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) p++;
    for (; p < end; p++) x = x * 10 + (*p - '0');
    exp += eneg ? -x : x;
  }
  if (exp < -22 || exp > 22) return false;
  double d = static_cast<double>(digits);
  d = exp >= 0 ? d * pow10[exp] : d / pow10[-exp];
  *out = neg ? -d : d;
  return true;
}

// The shortest text of a float that the viewer's reading (a double
// conversion within the float range, then single precision) turns back
// into v, written at b; the end of the text.  The shortest float text could
// in principle land on a tie of the second rounding, so the text is
// checked, and the double's own shortest text (exact for the float) serves
// otherwise.  The check reads the text back exactly (from_chars rounds as
// strtod does in the C locale), most texts without a full conversion.
char *float_text(char *b, char *e, float v) {
  char *end = std::to_chars(b, e, v).ptr;
  double back = 0.0;
  if (!exact_double(b, end, &back)) std::from_chars(b, end, back);
  if (back >= -FLT_MAX && back <= FLT_MAX && static_cast<float>(back) == v) return end;
  return std::to_chars(b, e, static_cast<double>(v)).ptr;
}

// Text collected in a block and written out whenever the block is full.
struct Out {
  FILE *f;
  bool ok = true;
  size_t used = 0;
  char buf[1 << 16];

  void room(size_t n) {
    if (used + n > sizeof buf) flush();
  }
  void put(std::string_view s) {
    if (s.size() > sizeof buf) {
      flush();
      ok = ok && std::fwrite(s.data(), 1, s.size(), f) == s.size();
      return;
    }
    room(s.size());
    std::memcpy(buf + used, s.data(), s.size());
    used += s.size();
  }
  void flush() {
    ok = ok && std::fwrite(buf, 1, used, f) == used;
    used = 0;
  }
  bool done() {
    flush();
    return ok && !std::ferror(f);
  }
};

void add(std::string &t, double v) {
  char b[32];
  t.append(b, std::to_chars(b, b + sizeof b, v).ptr);
}

void add(std::string &t, float v) {
  char b[64];
  t.append(b, float_text(b, b + sizeof b, v));
}

// Rows 0 .. n-1 as row() formats them: chunks of rows formatted over the
// pool, a batch at a time, and written in their order.
void write_rows(Out &o, size_t n, POOL *pool, const std::function<void(size_t, std::string &)> &row) {
  constexpr size_t ROWS = 2048, BATCH = 64;
  const size_t chunks = (n + ROWS - 1) / ROWS;
  std::vector<std::string> text(BATCH);
  // Room for a chunk at once, from the length of the first row: a string
  // growing step by step would reallocate, and every reallocation of a
  // large block maps fresh pages, which all threads pay for.
  std::string first;
  if (n) row(0, first);
  const size_t room = (first.size() + first.size() / 4 + 8) * ROWS;
  for (size_t b0 = 0; b0 < chunks; b0 += BATCH) {
    const int nb = static_cast<int>(std::min(BATCH, chunks - b0));
    // Reserved here rather than by the workers: a worker's first large
    // allocation would set up an arena of its own, whose growth stalls
    // every thread's page faults.
    for (int k = 0; k < nb; k++) {
      text[static_cast<size_t>(k)].clear();
      text[static_cast<size_t>(k)].reserve(room);
    }
    auto task = [&](int k, int) {
      std::string &t = text[static_cast<size_t>(k)];
      size_t lo = (b0 + static_cast<size_t>(k)) * ROWS, hi = std::min(n, lo + ROWS);
      for (size_t j = lo; j < hi; j++) row(j, t);
    };
    if (pool && nb > 1)
      pool_run(pool, nb, task);
    else
      for (int k = 0; k < nb; k++) task(k, 0);
    for (int k = 0; k < nb; k++) o.put(text[static_cast<size_t>(k)]);
  }
}

// Character classes of the viewer's default data format.
struct DefaultClasses {
  int cls[256] = {};
  DefaultClasses() {
    TABREAD_OWNER trd(trd_create());
    if (!trd) return;
    DATAFMT f;
    trd_allchs(trd.get(), f.record, f.field, f.blank, f.null, f.comment);
    std::memcpy(cls, trd->cls, sizeof cls);
  }
};

}  // namespace

std::string dw_float(float v) {
  char b[64];
  return chars(b, float_text(b, b + sizeof b, v));
}

std::string dw_double(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v);
  return chars(b, r.ptr);
}

std::string dw_colname(const std::string &name) {
  static const DefaultClasses d;
  auto cls = [&](char c) { return d.cls[static_cast<unsigned char>(c)]; };
  std::string s = name;
  bool nulls_only = !s.empty();
  for (char &c : s) {
    if (!(cls(c) & TRD_NULLCH)) nulls_only = false;
    if (cls(c) & (TRD_RECSEP | TRD_FLDSEP | TRD_BLANK)) c = '_';
  }
  if (nulls_only) s.assign(s.size(), '_');
  if (!s.empty() && (cls(s[0]) & TRD_COMMENT)) s[0] = '_';
  return s;
}

std::string dw_token(const std::string &name) {
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  bool ident = !name.empty() && letter(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name) ident = ident && (letter(c) || (c >= '0' && c <= '9'));
  if (ident) return name;
  std::string s = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

bool dw_description(FILE *f, const DWMODEL &d, POOL *pool) {
  auto out = std::make_unique<Out>();
  Out &o = *out;
  o.f = f;
  for (const std::string &line : d.comment) o.put("// " + line + "\n");
  for (size_t i = 0; i < d.names.size(); i++)
    o.put("dom(" + dw_token(d.names[i]) + ") = IR [" + dw_float(d.lo[i]) + ", " + dw_float(d.hi[i]) + "];\n");
  o.put("ptlset = {\n  params = " + dw_double(d.m) + ", 0, " + dw_double(1.0 / (d.m - 1.0)) + ", " +
        std::to_string(d.neighbours) + (d.normalized ? ", normalized" : "") + ";\n  msdegs = {\n");
  const size_t c = static_cast<size_t>(d.clusters);
  const size_t n = c ? d.degrees->size() / c : 0;
  const double *u = d.degrees->data();
  write_rows(o, n, pool, [&](size_t j, std::string &t) {
    t += "    { ";
    for (size_t q = 0; q < c; q++) {
      if (q) t += ", ";
      add(t, u[j * c + q]);
    }
    t += j + 1 < n ? " },\n" : " } };\n";
  });
  o.put("};\n");
  return o.done();
}

bool dw_table(FILE *f, const std::vector<std::string> &names, const TABLE *tab, const std::vector<int> &cols,
              POOL *pool) {
  auto out = std::make_unique<Out>();
  Out &o = *out;
  o.f = f;
  for (size_t i = 0; i < names.size(); i++) {
    if (i) o.put("\t");
    o.put(names[i]);
  }
  o.put("\n");
  write_rows(o, static_cast<size_t>(tab->cnt), pool, [&](size_t j, std::string &t) {
    const TUPLE *tp = tab->tpls[j];
    for (size_t i = 0; i < cols.size(); i++) {
      if (i) t += '\t';
      add(t, tp->cols[cols[i]].f);
    }
    t += '\n';
  });
  return o.done();
}
