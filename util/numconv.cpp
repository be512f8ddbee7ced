// Number conversions against a "C" locale object, so that the process
// locale (which the toolkit sets from the environment) never matters.

#include "util/numconv.h"

#include <locale.h>
#include <stdlib.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace {

// The "C" locale, made once: a function-local static is initialised exactly
// once even when threads reach it together.  Null only when memory ran out
// at that moment; the conversions then use the process locale, the best
// that is left.
locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Puts the calling thread (and no other) into the "C" locale for its scope.
class CLocaleScope {
 public:
  CLocaleScope() : old_(c_locale() ? uselocale(c_locale()) : static_cast<locale_t>(0)) {}
  ~CLocaleScope() {
    if (old_) uselocale(old_);
  }
  CLocaleScope(const CLocaleScope &) = delete;
  CLocaleScope &operator=(const CLocaleScope &) = delete;

 private:
  locale_t old_;  // what the thread used before; 0 when nothing was switched
};

}  // namespace

// The plain decimal forms a data table is made of ("-12.5", "3e-2", ".5")
// go through std::from_chars, which is locale-free by definition, rounds
// exactly as strtod does and is several times faster; everything else
// (white space, '+', hexadecimal, inf and nan, and any result outside the
// normal range, where strtod also sets ERANGE) goes to the C library.
double num_strtod(const char *text, char **end) {
  const char *p = text + (text[0] == '-');
  const bool plain = (p[0] >= '0' && p[0] <= '9' && !(p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))) ||
                     (p[0] == '.' && p[1] >= '0' && p[1] <= '9');
  if (plain) {
    double v;
    auto r = std::from_chars(text, text + std::strlen(text), v);
    if (r.ec == std::errc() && (v == 0.0 || std::fabs(v) >= DBL_MIN)) {
      if (end) *end = const_cast<char *>(r.ptr);
      return v;
    }
  }
  locale_t c = c_locale();
  return c ? strtod_l(text, end, c) : strtod(text, end);
}

long num_strtol(const char *text, char **end, int base) {
  locale_t c = c_locale();
  return c ? strtol_l(text, end, base, c) : strtol(text, end, base);
}

long long num_strtoll(const char *text, char **end, int base) {
  locale_t c = c_locale();
  return c ? strtoll_l(text, end, base, c) : strtoll(text, end, base);
}

int num_snprintf(char *buf, size_t size, const char *fmt, ...) {
  CLocaleScope scope;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

int num_fprintf(FILE *f, const char *fmt, ...) {
  CLocaleScope scope;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vfprintf(f, fmt, ap);
  va_end(ap);
  return n;
}

namespace {

template <class T>
std::string shortest(T v) {
  char b[40];  // to_chars needs at most 24 for a double
  auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

}  // namespace

std::string num_shortest(double v) { return shortest(v); }
std::string num_shortest(float v) { return shortest(v); }
