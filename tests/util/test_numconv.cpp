// Locale-free number conversions: in the "C" locale they give exactly what
// the C library gives (value, end pointer, errno, printed text), and under a
// locale that writes a decimal comma they still give those same results.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/util/comma_locale.h"
#include "util/numconv.h"

namespace {

// The forms a reader meets: plain, signed, exponents, white space, partial
// numbers, hexadecimal, inf and nan, overflow and underflow, a comma.
constexpr const char *kReals[] = {
    "0.25", "1e-5", "-0", "7.016805942311948e-05", "1,5", "0.25x", "1e999", "-1e999", "1e-400",
    "4.9e-324", " \t\n-2.5E+3 ", "+.5", "5.", ".", "-", "", "abc", "1e", "1e+", "0x1.8p1", "0X10",
    "0x", "inf", "-INFINITY", "infinit", "nan", "NAN(123)", "nan(", "1.7976931348623157e308",
    "1.7976931348623159e308", "0.1e-2147483650", "123456789012345678901234567890",
    // Where the fast decimal route hands over to the C library: the edge
    // of the normal range, zeros, hexadecimal behind a sign, halfway cases.
    "2.2250738585072014e-308", "2.2250738585072011e-308", "-2.2250738585072011e-308", "5e-324", "2e-324",
    "0.000", "-0.0e5", "-.5", "-0x10", "00.5", "1.5.3", "9007199254740993", "9007199254740995e-16",
    "1e-5x", "3.14e", "-x", "-.", ".e5", "1e310", "0e999999999999"};

struct Real {
  double v;
  ptrdiff_t used;  // characters consumed
  int err;
};

Real read_real(double (*fn)(const char *, char **), const char *text) {
  char *end = nullptr;
  errno = 0;
  double v = fn(text, &end);
  return {v, end - text, errno};
}

// Bit for bit: the sign of a zero and the payload of a NaN count.
bool same(const Real &a, const Real &b) {
  return std::memcmp(&a.v, &b.v, sizeof a.v) == 0 && a.used == b.used && a.err == b.err;
}

std::string show(const Real &r) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%a used %td errno %d", r.v, r.used, r.err);
  return buf;
}

struct IntCase {
  const char *text;
  int base;
};
constexpr IntCase kInts[] = {{"010", 0},  {"010", 10}, {"0x1f", 0},   {"0x1f", 16}, {"1.5", 0},
                             {"-12abc", 10}, {" +7", 10}, {"", 10},    {"-", 10},    {"z", 36},
                             {"99999999999999999999", 10}, {"-99999999999999999999", 0},
                             {"9223372036854775807", 10}, {"08", 0},   {"1,5", 10}};

struct Int {
  long long v;
  ptrdiff_t used;
  int err;
  bool operator==(const Int &) const = default;
};

template <class T>
Int read_int(T (*fn)(const char *, char **, int), const IntCase &c) {
  char *end = nullptr;
  errno = 0;
  long long v = fn(c.text, &end, c.base);
  return {v, end - c.text, errno};
}

struct FmtCase {
  const char *fmt;
  double v;
};
constexpr FmtCase kFormats[] = {{"%g", 0.5},     {"%g", 0.25},    {"%g", 1e-5},  {"%g", 7.016805942311948e-05},
                                {"%g", -0.0},    {"%g", 1234567}, {"%g", 123456}, {"%g", 0.1 + 0.2},
                                {"%g", 1e300},   {"%g", HUGE_VAL}, {"%g", -NAN}, {"%.16g", 0.1},
                                {"%.16g", 2.0 / 3}, {"%.3f", 2.5}, {"%.2f", -1234.005}, {"%e", 1.5}};

std::string format(int (*fn)(char *, size_t, const char *, ...), const FmtCase &c) {
  char buf[64];
  fn(buf, sizeof buf, c.fmt, c.v);
  return buf;
}

// Everything the helper gives for the tables above, in order.
struct Results {
  std::vector<Real> reals;
  std::vector<Int> longs, llongs;
  std::vector<std::string> texts;
};

Results helper_results() {
  Results r;
  for (const char *t : kReals) r.reals.push_back(read_real(num_strtod, t));
  for (const IntCase &c : kInts) r.longs.push_back(read_int(num_strtol, c));
  for (const IntCase &c : kInts) r.llongs.push_back(read_int(num_strtoll, c));
  for (const FmtCase &c : kFormats) r.texts.push_back(format(num_snprintf, c));
  return r;
}

void expect_same(const Results &got, const Results &want, const char *where) {
  for (size_t i = 0; i < std::size(kReals); i++)
    EXPECT_TRUE(same(got.reals[i], want.reals[i]))
        << where << " '" << kReals[i] << "': " << show(got.reals[i]) << " not " << show(want.reals[i]);
  for (size_t i = 0; i < std::size(kInts); i++) {
    EXPECT_EQ(got.longs[i], want.longs[i]) << where << " strtol '" << kInts[i].text << "' base " << kInts[i].base;
    EXPECT_EQ(got.llongs[i], want.llongs[i]) << where << " strtoll '" << kInts[i].text << "' base " << kInts[i].base;
  }
  for (size_t i = 0; i < std::size(kFormats); i++)
    EXPECT_EQ(got.texts[i], want.texts[i]) << where << " " << kFormats[i].fmt;
}

// The C library's own results; the test process runs in the "C" locale.
Results library_results() {
  Results r;
  for (const char *t : kReals) r.reals.push_back(read_real(std::strtod, t));
  for (const IntCase &c : kInts) r.longs.push_back(read_int(std::strtol, c));
  for (const IntCase &c : kInts) r.llongs.push_back(read_int(std::strtoll, c));
  for (const FmtCase &c : kFormats) r.texts.push_back(format(std::snprintf, c));
  return r;
}

TEST(NumConv, AsTheCLibraryInTheCLocale) {
  expect_same(helper_results(), library_results(), "C locale");
  // A few by name, so that the table itself is known to mean what it says.
  char *end;
  EXPECT_EQ(num_strtod("0.25x", &end), 0.25);
  EXPECT_STREQ(end, "x");
  errno = 0;
  EXPECT_EQ(num_strtod("1e999", &end), HUGE_VAL);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(num_strtol("010", &end, 0), 8);
  char buf[32];
  num_snprintf(buf, sizeof buf, "%g", 7.016805942311948e-05);
  EXPECT_STREQ(buf, "7.01681e-05");
}

// Seeded decimal texts of every shape a table holds, against strtod.
TEST(NumConv, DecimalTextsAsTheCLibrary) {
  uint32_t state = 2024u;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  for (int i = 0; i < 20000; i++) {
    std::string t;
    if (next(4) == 0) t += '-';
    for (uint32_t k = next(20); k > 0; k--) t += static_cast<char>('0' + next(10));
    if (next(2)) {
      t += '.';
      for (uint32_t k = next(20); k > 0; k--) t += static_cast<char>('0' + next(10));
    }
    if (next(3) == 0) {
      t += next(2) ? 'e' : 'E';
      if (next(2)) t += next(2) ? '-' : '+';
      t += std::to_string(next(700));
    }
    if (next(8) == 0) t += "x";
    Real got = read_real(num_strtod, t.c_str()), want = read_real(std::strtod, t.c_str());
    ASSERT_TRUE(same(got, want)) << "'" << t << "': " << show(got) << " not " << show(want);
  }
}

TEST(NumConv, TheSameUnderACommaLocale) {
  const Results want = library_results();
  test_locale::CommaLocaleScope comma;
  ASSERT_TRUE(comma.ok()) << comma.why();
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", 0.5);
  ASSERT_STREQ(buf, "0,5") << "the locale prints no decimal comma";

  expect_same(helper_results(), want, "comma locale");
  num_snprintf(buf, sizeof buf, "%g", 0.5);
  EXPECT_STREQ(buf, "0.5");

  // The formatting helpers leave the thread in the locale it was in.
  std::snprintf(buf, sizeof buf, "%g", 0.5);
  EXPECT_STREQ(buf, "0,5");

  FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(num_fprintf(f, "%.3f\t%g\n", 1.5, 0.25), 11);
  std::rewind(f);
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(buf, "1.500\t0.25\n");
  std::snprintf(buf, sizeof buf, "%g", 0.5);
  EXPECT_STREQ(buf, "0,5");

  // The shortest texts that read back exactly, with a point.
  EXPECT_EQ(num_shortest(0.1f), "0.1");
  EXPECT_EQ(num_shortest(0.1), "0.1");
  EXPECT_EQ(num_shortest(static_cast<float>(2.0 / 3)), "0.6666667");
  EXPECT_EQ(num_shortest(-1e300), "-1e+300");
  EXPECT_EQ(num_shortest(3.4028235e38f), "3.4028235e+38");
}

// Threads that convert at once (run alone, the helper's very first
// conversions are among them) all see the "C" locale and none changes
// another's.
TEST(NumConv, ThreadsConvertAtOnce) {
  const Results want = library_results();
  test_locale::CommaLocaleScope comma;
  ASSERT_TRUE(comma.ok()) << comma.why();
  std::vector<Results> got(8);
  std::vector<std::thread> threads;
  for (auto &g : got)
    threads.emplace_back([&g] {
      for (int i = 0; i < 50; i++) g = helper_results();
    });
  for (auto &t : threads) t.join();
  for (const auto &g : got) expect_same(g, want, "threads");
}

}  // namespace
