// Prototype-less fuzzy cluster sets: parsing their description and
// computing the membership degrees of a new point.

#include "cluster/ptlset.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "cluster/owners.h"
#include "util/grow.h"
#include "util/msgtab.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace {

constexpr auto ptl_msgs = msg_table<1 - PTL_ROWLEN>({
    {PTL_ROWLEN, "#wrong number of membership degrees"},
});

// Capacity step of the degree store (then it grows by half).
constexpr size_t DEG_STEP = 16;

// The whole token text as a 64-bit real in C notation.  The scanner's
// number tokens always convert whole; should one not, the result would be
// a cut value, so that is an invalid number.  Out of range gives +-HUGE_VAL
// or the underflowed value, as strtod has it.
bool whole_real(const char *text, double *v) {
  char *end = nullptr;
  double d = num_strtod(text, &end);
  if (end == text || *end != '\0') return false;
  *v = d;
  return true;
}

inline bool is_degree(double d) { return !(d < 0 || d > 1); }

// The parse in progress.  Every helper returns 0 or the negative code it has
// already reported through scn_error.
struct Parser {
  SCANNER *scn;
  PTLSET *ps;
  const PIECES *pcs;  // how the rows may be read in pieces, or null
  size_t cap = 0;   // capacity of ps->degrees
  size_t cnt = 0;   // degrees stored

  int fail(int code) { return scn_error(scn, code); }
  int fail(int code, int ch) { return scn_error(scn, code, ch); }
  int fail(int code, const char *word) { return scn_error(scn, code, word); }

  // Scans the next token; a scan failure is reported with its own code.
  int next(int *tok) {
    *tok = scn_next(scn);
    return *tok < 0 ? fail(*tok) : 0;
  }
  int expect_char(int ch) {
    int t, r = next(&t);
    if (r) return r;
    return t == ch ? 0 : fail(SCN_CHAR, ch);
  }
  bool is_word(const char *word) const { return scn->token == TK_ID && std::strcmp(scn->text, word) == 0; }
  int expect_word(const char *word) {
    int t, r = next(&t);
    if (r) return r;
    return is_word(word) ? 0 : fail(SCN_WORD, word);
  }
  // Reads a TK_NUM as a real (whole_real).
  int expect_real(double *v) {
    int t, r = next(&t);
    if (r) return r;
    if (t != TK_NUM) return fail(SCN_NUMBER);
    return whole_real(scn->text, v) ? 0 : fail(SCN_BADNUM);
  }
  // Reads a TK_NUM as the neighbour count, by a rule of its own that is
  // meant so: the longest prefix of the token that forms an integer, with
  // base 0 so that a leading 0 means octal ("010" is 8, "1.5" is 1, "09" is
  // 0); the rest of the token is ignored.  The magnitude is what counts,
  // saturated at INT_MAX.
  int expect_count(int *v) {
    int t, r = next(&t);
    if (r) return r;
    if (t != TK_NUM) return fail(SCN_NUMBER);
    long n = num_strtol(scn->text, nullptr, 0);
    if (n < 0) n = n < -static_cast<long>(INT_MAX) ? INT_MAX : -n;
    *v = n > INT_MAX ? INT_MAX : static_cast<int>(n);
    return 0;
  }

  int store(double d) {
    if (grow_array(&ps->degrees, &cap, cnt + 1, DEG_STEP) != 0) return fail(SCN_NOMEM);
    ps->degrees[cnt++] = d;
    return 0;
  }

  int params();
  int row(size_t *c, bool first);
  int rows_in_pieces(size_t c);
  int rows();
  int parse();
};

int Parser::params() {
  int r, t;
  if ((r = expect_real(&ps->msexp))) return r;
  if (!(ps->msexp > 0)) return fail(SCN_BADNUM);
  if ((r = expect_char(','))) return r;
  if ((r = expect_real(&ps->msoff))) return r;
  if ((r = expect_char(','))) return r;
  if ((r = expect_real(&ps->trexp))) return r;
  if (ps->trexp < 0) return fail(SCN_BADNUM);
  if ((r = expect_char(','))) return r;
  if ((r = expect_count(&ps->neighbours))) return r;
  if ((r = next(&t))) return r;
  if (t == ',') {
    if ((r = expect_word("normalized"))) return r;
    ps->normalized = 1;
    if ((r = next(&t))) return r;
  }
  return t == ';' ? 0 : fail(SCN_CHAR, ';');
}

// One row "{ d, d, ... }", up to its "}"; the first row sets the row
// length c, every later one must have it.
int Parser::row(size_t *c, bool first) {
  int r, t;
  if ((r = expect_char('{'))) return r;
  size_t len = 0;
  do {
    double d = 0;
    if ((r = expect_real(&d))) return r;
    if (!is_degree(d)) return fail(SCN_BADNUM);
    if ((r = store(d))) return r;
    len++;
    if ((r = next(&t))) return r;
  } while (t == ',');
  if (t != '}') return fail(SCN_CHAR, '}');
  if (first) {
    if (len > static_cast<size_t>(INT_MAX)) return fail(SCN_NOMEM);
    *c = len;
  } else if (len != *c) {
    return fail(PTL_ROWLEN);
  }
  return 0;
}

// The rows of degrees, from the "{" of the first row up to the token after
// the last row's "}".  Behind the first row's comma the rest of a large
// file is read in pieces (rows_in_pieces) as far as that goes, then row
// by row from there.
int Parser::rows() {
  int r, t;
  size_t c = 0;
  if ((r = row(&c, true))) return r;
  for (bool pieces = pcs != nullptr;; pieces = false) {
    if ((r = next(&t))) return r;
    if (t != ',') break;
    if (pieces && (r = rows_in_pieces(c))) return r;
    if ((r = row(&c, false))) return r;
  }
  size_t n = cnt / c;
  if (n > static_cast<size_t>(INT_MAX)) return fail(SCN_NOMEM);
  ps->clusters = static_cast<int>(c);
  ps->objects = static_cast<int>(n);
  if (cap > cnt) {  // trim; a failed shrink keeps the larger store
    if (void *p = std::realloc(ps->degrees, cnt * sizeof(double))) ps->degrees = static_cast<double *>(p);
  }
  ps->rows = static_cast<double **>(std::malloc(n * sizeof(double *)));
  if (!ps->rows) return fail(SCN_NOMEM);
  for (size_t i = 0; i < n; i++) ps->rows[i] = ps->degrees + i * c;
  return 0;
}

// Rows read in pieces.  A piece begins behind a line feed and is scanned
// from a fresh start as rows "{ d, ... }," of length c, the state behind
// a row's comma.  It reads cleanly when the scan ends at the end of the
// piece in that state with no error: then the scanner is between tokens
// there with nothing pending (a line feed ends a line comment and no
// token, an open string or block comment would have failed at the end),
// so the next piece begins where the sequential scan would be in the same
// state, and by induction from the first piece (which begins right behind
// the first row's comma) every piece read cleanly is read exactly as the
// sequential scan reads it.  The first piece that does not read cleanly
// (an error, the end of the rows, a row across its end) is left to the
// sequential scan, which reports what there is to report.
struct RowPiece {
  int worker = 0;      // whose scratch holds its degrees
  size_t at = 0, n = 0;  // where there, and how many
  size_t lines = 0;    // line feeds in the piece
  size_t cmtline = 0;  // line in the piece of the last block comment opened, or 0
  bool ok = false;
};

class RowReader final : public PCS_READER {
 public:
  // The scanners are made here, on the calling thread (see Worker).
  RowReader(Parser &p, size_t c, POOL *pool)
      : p_(p), c_(c), pool_(pool), workers_(static_cast<size_t>(pool_size(pool))) {
    for (Worker &w : workers_) w.scn.reset(scn_create());
  }

  void begin(size_t pieces) override {
    pieces_.assign(pieces, RowPiece{});
    for (Worker &w : workers_) w.degrees.clear();
  }

  void read(size_t k, const char *data, size_t len, int worker) override {
    Worker &w = workers_[static_cast<size_t>(worker)];
    if (!w.scn) return;
    RowPiece &rp = pieces_[k];
    rp.worker = worker;
    rp.at = w.degrees.size();
    try {
      rp.ok = scan(w.scn.get(), data, len, &w.degrees, &rp);
    } catch (const std::bad_alloc &) {
      rp.ok = false;
    }
    rp.n = w.degrees.size() - rp.at;
  }

  // The degrees of the pieces that read cleanly go behind those stored,
  // copied on the pool.
  size_t take(size_t pieces) override {
    std::vector<size_t> at;
    size_t n = p_.cnt;
    for (size_t k = 0; k < pieces && pieces_[k].ok; k++) {
      at.push_back(n);
      n += pieces_[k].n;
    }
    if (grow_array(&p_.ps->degrees, &p_.cap, n, DEG_STEP) != 0) return 0;
    double *to = p_.ps->degrees;
    pool_run(pool_, static_cast<int>(at.size()), [&](int task, int) {
      const RowPiece &rp = pieces_[static_cast<size_t>(task)];
      const double *from = workers_[static_cast<size_t>(rp.worker)].degrees.data() + rp.at;
      if (rp.n) std::memcpy(to + at[static_cast<size_t>(task)], from, rp.n * sizeof(double));
    });
    p_.cnt = n;
    for (size_t k = 0; k < at.size(); k++) {
      const RowPiece &rp = pieces_[k];
      if (rp.cmtline) cmtline = p_.scn->line + lines + rp.cmtline - 1;
      lines += rp.lines;
    }
    return at.size();
  }

  size_t lines = 0;    // line feeds in the pieces taken
  size_t cmtline = 0;  // line of the last block comment they opened, or 0

 private:
  // Scans one piece, its degrees appended to out; true when it reads
  // cleanly.
  bool scan(SCANNER *s, const char *data, size_t len, PCS_STORE<double> *out, RowPiece *rp) const {
    scn_openmem(s, data, len, p_.scn->name);
    for (int t; (t = scn_next(s)) != TK_EOF;) {
      if (t != '{') return false;
      size_t n = 0;
      do {
        double d;
        if (scn_next(s) != TK_NUM || !whole_real(s->text, &d) || !is_degree(d)) return false;
        out->push_back(d);
        n++;
      } while ((t = scn_next(s)) == ',');
      if (t != '}' || n != c_ || scn_next(s) != ',') return false;
    }
    rp->lines = s->line - 1;
    rp->cmtline = s->cmtline;
    return true;
  }

  // A worker's scanner and the degrees of the pieces it read in the
  // current window.  Nothing the workers keep comes from their own heaps
  // (see PCS_STORE).
  struct Worker {
    SCANNER_OWNER scn;
    PCS_STORE<double> degrees;
  };

  Parser &p_;
  size_t c_;
  POOL *pool_;
  std::vector<Worker> workers_;
  std::vector<RowPiece> pieces_;  // of the current window
};

constexpr PCS_SEPS line_feeds() {
  PCS_SEPS seps{};
  seps['\n'] = true;
  return seps;
}

// Reads what rows it can in pieces, the scanner standing behind a row's
// comma; then moves the scanner behind them.  0, or SCN_READ (reported)
// when the stream cannot be moved there.
int Parser::rows_in_pieces(size_t c) {
  const off_t from = scn_tell(scn);
  if (from < 0 || !pcs->pool || pool_size(pcs->pool) < 2) return 0;
  RowReader rd(*this, c, pcs->pool);
  const off_t to = pcs_read(fileno(scn->file), from, *pcs, line_feeds(), rd);
  if (to == from) return 0;
  if (scn_seek(scn, to) != 0) return fail(SCN_READ);
  scn->line += rd.lines;
  if (rd.cmtline) scn->cmtline = rd.cmtline;
  return 0;
}

int Parser::parse() {
  int r, t = scn_first(scn);
  if (t < 0) return fail(t);
  if (!is_word("ptlset")) return fail(SCN_WORD, "ptlset");
  if ((r = expect_char('=')) || (r = expect_char('{'))) return r;
  if ((r = expect_word("params")) || (r = expect_char('='))) return r;
  if ((r = params())) return r;
  if ((r = expect_word("msdegs")) || (r = expect_char('=')) || (r = expect_char('{'))) return r;
  if ((r = rows())) return r;
  if (scn->token != '}') return fail(SCN_CHAR, '}');
  for (int ch : {';', '}', ';'})
    if ((r = expect_char(ch))) return r;
  scn_next(scn);  // the caller checks what follows
  return 0;
}

// Powers of the degrees and of the inverted costs: the exponents 1 and 2 are
// computed exactly, without the general power function.
enum class Pow { one, two, any };
inline Pow pow_kind(double e) { return e == 1 ? Pow::one : e == 2 ? Pow::two : Pow::any; }

template <Pow K>
inline double power(double x, double e) {
  if constexpr (K == Pow::one) return x;
  else if constexpr (K == Pow::two) return x * x;
  else return std::pow(x, e);
}

// Adds (u[j][q]^alpha + beta) * d to the costs of every cluster q for the
// chosen objects; entries with d <= 0 take no part.  ids null: entry i is
// object i.  The exponent test is made once, outside the loops.  For up to
// MAXC clusters the costs are summed in locals of a fixed count C (so they
// stay in registers); each cost still receives its terms one by one in
// entry order, starting from 0, exactly as out[q] would.
constexpr int MAXC = 8;

template <Pow K, int C>
void accumulate(const PTLSET *ps, const double *dists, const int *ids, int m, double *out) {
  const int c = C ? C : ps->clusters;
  const double alpha = ps->msexp, beta = ps->msoff;
  double local[C ? C : 1];
  double *acc = C ? local : out;
  double *const *rows = ps->rows;
#pragma GCC unroll 8
  for (int q = 0; q < c; q++) acc[q] = 0;
  for (int i = 0; i < m; i++) {
    double d = dists[i];
    if (d <= 0) continue;
    const double *u = rows[ids ? ids[i] : i];
#pragma GCC unroll 8
    for (int q = 0; q < c; q++) acc[q] += (power<K>(u[q], alpha) + beta) * d;
  }
  if constexpr (C != 0) {
#pragma GCC unroll 8
    for (int q = 0; q < C; q++) out[q] = acc[q];
  }
}

using AccumulateFn = void (*)(const PTLSET *, const double *, const int *, int, double *);

template <Pow K, int... Cs>
constexpr AccumulateFn pick(int c, std::integer_sequence<int, Cs...>) {
  AccumulateFn fn = accumulate<K, 0>;
  ((c == Cs + 1 ? (fn = accumulate<K, Cs + 1>, 0) : 0), ...);
  return fn;
}

template <Pow K>
constexpr AccumulateFn pick(int c) {
  return pick<K>(c, std::make_integer_sequence<int, MAXC>{});
}

AccumulateFn accumulator(double alpha, int c) {
  switch (pow_kind(alpha)) {
    case Pow::one: return pick<Pow::one>(c);
    case Pow::two: return pick<Pow::two>(c);
    default: return pick<Pow::any>(c);
  }
}

}  // namespace

PTLSET *ptl_parse(SCANNER *scn) { return ptl_pparse(scn, nullptr); }

PTLSET *ptl_pparse(SCANNER *scn, const PIECES *pcs) {
  scn_setmsgs(scn, ptl_msgs.data(), static_cast<int>(ptl_msgs.size()));
  auto *ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
  if (!ps) {
    scn_error(scn, SCN_NOMEM);
    return nullptr;
  }
  Parser p{scn, ps, pcs};
  if (p.parse() != 0) {
    ptl_delete(ps);
    return nullptr;
  }
  return ps;
}

void ptl_delete(PTLSET *ps) {
  if (!ps) return;
  std::free(ps->rows);
  std::free(ps->degrees);
  std::free(ps);
}

int ptl_exec(const PTLSET *ps, const double *dists, const int *ids, int k, double *out) {
  const int c = ps->clusters, n = ps->objects;
  assert(c >= 1 && n >= 1);
  assert(ids || k == 0 || std::labs(static_cast<long>(k)) >= n);
  for (int q = 0; q < c; q++) out[q] = 0;

  long m = std::labs(static_cast<long>(k));
  if (m == 0 || m >= n) {
    m = n;
    ids = nullptr;  // entry i stands for object i
  }
  accumulator(ps->msexp, c)(ps, dists, ids, static_cast<int>(m), out);
  return ptl_degrees(ps, out);
}

int ptl_degrees(const PTLSET *ps, double *out) {
  const int c = ps->clusters;
  assert(c >= 1);  // out[win] below exists
  // Invert; a cost below the threshold (or not a number) counts as tiny.
  int win = 0;
  for (int q = 0; q < c; q++) {
    out[q] = out[q] >= 1e-12 ? 1 / out[q] : 1e12;
    if (out[q] > out[win]) win = q;
  }

  const double gamma = ps->trexp;
  if (gamma <= 0) {  // crisp assignment
    for (int q = 0; q < c; q++) out[q] = 0;
    out[win] = 1;
    return win;
  }
  double sum = 0;
  switch (pow_kind(gamma)) {
    case Pow::one: for (int q = 0; q < c; q++) sum += out[q]; break;
    case Pow::two: for (int q = 0; q < c; q++) sum += out[q] = power<Pow::two>(out[q], gamma); break;
    case Pow::any: for (int q = 0; q < c; q++) sum += out[q] = power<Pow::any>(out[q], gamma); break;
  }
  if (sum > 0 && sum != 1) {
    double f = 1 / sum;
    for (int q = 0; q < c; q++) out[q] *= f;
  }
  for (int q = 0; q < c; q++)
    if (out[q] < 1e-12) out[q] = 0;
  return win;
}
