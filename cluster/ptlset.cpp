// Prototype-less fuzzy cluster sets: parsing their description and
// computing the membership degrees of a new point.

#include "cluster/ptlset.h"

#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "util/grow.h"
#include "util/msgtab.h"
#include "util/numconv.h"

namespace {

constexpr auto ptl_msgs = msg_table<1 - PTL_ROWLEN>({
    {PTL_ROWLEN, "#wrong number of membership degrees"},
});

// Capacity step of the degree store (then it grows by half).
constexpr size_t DEG_STEP = 16;

// The parse in progress.  Every helper returns 0 or the negative code it has
// already reported through scn_error.
struct Parser {
  SCANNER *scn;
  PTLSET *ps;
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
  // Reads a TK_NUM and converts the whole token to a 64-bit real in C
  // notation.  The scanner's number tokens always convert whole; should one
  // not, the result would be a cut value, so that is the invalid-number
  // error.  Out of range gives +-HUGE_VAL or the underflowed value, as
  // strtod has it.
  int expect_real(double *v) {
    int t, r = next(&t);
    if (r) return r;
    if (t != TK_NUM) return fail(SCN_NUMBER);
    char *end = nullptr;
    double d = num_strtod(scn->text, &end);
    if (end == scn->text || *end != '\0') return fail(SCN_BADNUM);
    *v = d;
    return 0;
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

// The rows of degrees, from the "{" of the first row up to the token after
// the last row's "}".
int Parser::rows() {
  int r, t;
  size_t c = 0;
  for (bool first = true;; first = false) {
    if ((r = expect_char('{'))) return r;
    size_t len = 0;
    do {
      double d = 0;
      if ((r = expect_real(&d))) return r;
      if (d < 0 || d > 1) return fail(SCN_BADNUM);
      if ((r = store(d))) return r;
      len++;
      if ((r = next(&t))) return r;
    } while (t == ',');
    if (t != '}') return fail(SCN_CHAR, '}');
    if (first) {
      if (len > static_cast<size_t>(INT_MAX)) return fail(SCN_NOMEM);
      c = len;
    } else if (len != c) {
      return fail(PTL_ROWLEN);
    }
    if ((r = next(&t))) return r;
    if (t != ',') break;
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

PTLSET *ptl_parse(SCANNER *scn) {
  scn_setmsgs(scn, ptl_msgs.data(), static_cast<int>(ptl_msgs.size()));
  auto *ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
  if (!ps) {
    scn_error(scn, SCN_NOMEM);
    return nullptr;
  }
  Parser p{scn, ps};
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
