#include "cli/descwrite.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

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
// The errno of the first write that failed is kept, whichever thread made
// it, and is errno again when done() reports the failure.
struct Out {
  FILE *f;
  bool ok = true;
  int err = 0;
  size_t used = 0;
  char buf[1 << 16];

  void write(const char *p, size_t n) {
    if (ok && std::fwrite(p, 1, n, f) != n) {
      ok = false;
      err = errno ? errno : EIO;
    }
  }
  void room(size_t n) {
    if (used + n > sizeof buf) flush();
  }
  void put(std::string_view s) {
    if (s.size() > sizeof buf) {
      flush();
      write(s.data(), s.size());
      return;
    }
    room(s.size());
    std::memcpy(buf + used, s.data(), s.size());
    used += s.size();
  }
  void flush() {
    write(buf, used);
    used = 0;
  }
  bool done() {
    flush();
    if (ok && std::ferror(f)) ok = false, err = EIO;
    if (!ok) errno = err;
    return ok;
  }
};

// Room for one number's text: to_chars writes at most 24 characters for a
// double (a sign, 17 digits, the point and "e-308"), and a float's text is
// shorter or that double's.
constexpr size_t NUM_ROOM = 32;

char *put_text(char *at, std::string_view s) {
  std::memcpy(at, s.data(), s.size());
  return at + s.size();
}

// Rows 0 .. n-1, each written by row(j, at) at `at` in at most `bound`
// bytes and returning its end.  Chunks of rows are formatted over the pool
// into slots of one block, a batch of chunks at a time, while a writer
// thread writes every chunk out in order as soon as it is done: the
// writing overlaps the formatting.  The block has two halves of a batch
// each, so a batch is formatted while the one before it is still being
// written out; only pages that text lands on are ever touched.  When no
// thread can be started, each batch is written out after it is formatted.
template <class Row>
void write_rows(Out &o, size_t n, size_t bound, POOL *pool, const Row &row) {
  if (!n) return;
  // About half a megabyte per chunk (2048 rows at most, fewer when rows
  // are long), so that long rows do not make the block huge.
  constexpr size_t CHUNK_BYTES = size_t{1} << 19, BATCH = 64;
  const size_t rows = std::clamp<size_t>(CHUNK_BYTES / bound, 1, 2048);
  const size_t chunks = (n + rows - 1) / rows, slot = rows * bound;
  const size_t slots = std::min(chunks, 2 * BATCH);
  // Allocated here rather than by the workers: a worker's first large
  // allocation would set up an arena of its own, whose growth stalls
  // every thread's page faults.  Not zeroed: no byte is read before it
  // is written.
  std::unique_ptr<char[]> block(new char[slots * slot]);
  std::vector<size_t> len(chunks);
  std::vector<char> ready(chunks, 0);
  size_t written = 0;  // chunks written out, in order
  bool quit = false;   // the formatting ended early (an exception): the writer stops
  std::mutex mu;
  std::condition_variable cv;
  o.flush();
  auto write_out = [&](size_t k) { o.write(block.get() + (k % slots) * slot, len[k]); };
  std::thread writer;
  // Whatever ends this function, the writer has ended before what it uses.
  struct Join {
    std::thread &t;
    std::mutex &mu;
    std::condition_variable &cv;
    bool &quit;
    ~Join() {
      if (!t.joinable()) return;
      {
        std::lock_guard lk(mu);
        quit = true;
      }
      cv.notify_all();
      t.join();
    }
  } join{writer, mu, cv, quit};
  try {
    writer = std::thread([&] {
      for (size_t k = 0; k < chunks; k++) {
        {
          std::unique_lock lk(mu);
          cv.wait(lk, [&] { return ready[k] != 0 || quit; });
          if (!ready[k]) return;
        }
        write_out(k);
        std::lock_guard lk(mu);
        written = k + 1;
        cv.notify_all();
      }
    });
  } catch (const std::system_error &) {
    // No thread: the caller writes each batch itself.
  }
  for (size_t b0 = 0; b0 < chunks; b0 += BATCH) {
    // This batch's half of the block held the batch before the last one.
    if (writer.joinable() && b0 >= slots) {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return written >= b0 + BATCH - slots; });
    }
    const int nb = static_cast<int>(std::min(BATCH, chunks - b0));
    auto task = [&](int i, int) {
      const size_t k = b0 + static_cast<size_t>(i);
      char *const start = block.get() + (k % slots) * slot;
      char *at = start;
      for (size_t j = k * rows; j < std::min(n, (k + 1) * rows); j++) at = row(j, at);
      std::lock_guard lk(mu);
      len[k] = static_cast<size_t>(at - start);
      ready[k] = 1;
      cv.notify_all();
    };
    if (pool && nb > 1)
      pool_run(pool, nb, task);
    else
      for (int i = 0; i < nb; i++) task(i, 0);
    if (!writer.joinable())
      for (size_t k = b0; k < b0 + static_cast<size_t>(nb); k++) write_out(k);
  }
  // The writer ends by itself after the last chunk; join waits for it.
}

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
  write_rows(o, n, 12 + c * (NUM_ROOM + 2), pool, [&](size_t j, char *at) {
    at = put_text(at, "    { ");
    for (size_t q = 0; q < c; q++) {
      if (q) at = put_text(at, ", ");
      at = std::to_chars(at, at + NUM_ROOM, u[j * c + q]).ptr;
    }
    return put_text(at, j + 1 < n ? " },\n" : " } };\n");
  });
  o.put("};\n");
  return o.done();
}

bool dw_table(FILE *f, const std::vector<std::string> &names, const double *values, size_t n, POOL *pool) {
  auto out = std::make_unique<Out>();
  Out &o = *out;
  o.f = f;
  for (size_t i = 0; i < names.size(); i++) {
    if (i) o.put("\t");
    o.put(names[i]);
  }
  o.put("\n");
  const size_t p = names.size();
  write_rows(o, n, p * (NUM_ROOM + 1) + 1, pool, [&](size_t j, char *at) {
    const double *row = values + j * p;
    for (size_t i = 0; i < p; i++) {
      assert(row[i] >= -FLT_MAX && row[i] <= FLT_MAX);
      if (i) *at++ = '\t';
      at = float_text(at, at + NUM_ROOM, static_cast<float>(row[i]));
    }
    *at++ = '\n';
    return at;
  });
  return o.done();
}

std::string dw_csvfield(const std::string &s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char ch : s) {
    if (ch == '"') q += '"';
    q += ch;
  }
  return q + "\"";
}

char *dw_csvnum(char *b, double v) { return std::to_chars(b, b + DW_CSVNUM, v, std::chars_format::general, 17).ptr; }

bool dw_memberships(FILE *f, const std::vector<DWRECORD> &recs, const std::vector<double> &degrees, int c,
                    POOL *pool) {
  auto out = std::make_unique<Out>();
  Out &o = *out;
  o.f = f;
  o.put("id");
  for (int q = 0; q < c; q++) o.put(",degree_" + std::to_string(q));
  o.put(",cluster\n");
  std::vector<std::string> ids(recs.size());
  size_t longest = 0;
  for (size_t j = 0; j < recs.size(); j++) longest = std::max(longest, (ids[j] = dw_csvfield(recs[j].id)).size());
  const size_t cc = static_cast<size_t>(c);
  write_rows(o, recs.size(), longest + (cc + 1) * (DW_CSVNUM + 1) + 1, pool, [&](size_t j, char *at) {
    at = put_text(at, ids[j]);
    if (recs[j].tuple < 0) {
      std::memset(at, ',', cc + 1);
      at += cc + 1;
    } else {
      const double *u = degrees.data() + static_cast<size_t>(recs[j].tuple) * cc;
      for (size_t q = 0; q < cc; q++) {
        *at++ = ',';
        at = dw_csvnum(at, u[q]);
      }
      *at++ = ',';
      at = std::to_chars(at, at + DW_CSVNUM, std::max_element(u, u + cc) - u).ptr;
    }
    *at++ = '\n';
    return at;
  });
  return o.done();
}
