// What single precision does to a column: the counts of the fast sort
// against those of a literal one (a set of doubles, a set of floats), over
// columns made to hold the hard cases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "cli/precision.h"

namespace {

// Feeds generated columns to prec_column and checks its result against slow but obvious counts
// made with std::set and a plain maximum; a second test checks the text prec_note makes from such
// a result. The first test draws its random columns from one seeded generator, so a change to one
// of them also changes the values of those built after it. The centred counts take q.centre as
// given and check what follows from it.
TEST(Precision, CountsOfTheLiteralDefinition) {
  std::mt19937_64 gen(22);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  struct Column {
    const char *what;
    std::vector<double> v;
  };
  std::vector<Column> columns;
  auto make = [&](const char *what, size_t n, auto value) {
    Column c{what, {}};
    for (size_t i = 0; i < n; i++) c.v.push_back(value(i));
    columns.push_back(c);
  };
  make("timestamps a second apart", 5000, [&](size_t) { return 1735171263.0 + static_cast<double>(gen() % 20000); });
  make("signs, zeros of both signs, repeats", 4000, [&](size_t i) {
    // Two rows in three come from this table, which holds five distinct values, not six: 0.0 and
    // -0.0 compare equal, so the set keeps one of them.
    const double z[] = {0.0, -0.0, 1e-30, -1e-30, 0.5, -0.5};
    return i % 3 ? z[gen() % 6] : unit(gen);
  });
  make("differences below a float's step", 3000, [&](size_t) { return 0.5 + 1e-12 * static_cast<double>(gen() % 100); });
  // The exponent runs from -125 to 124 and the factor is at most 1 in size, so no value overflows
  // a float, while the smallest ones can fall among the subnormal floats.
  make("the whole single range", 3000, [&](size_t) { return std::ldexp(unit(gen), static_cast<int>(gen() % 250) - 125); });
  make("one value", 10, [](size_t) { return 3.25; });
  make("one record", 1, [](size_t) { return -7.0; });
  for (const Column &c : columns) {
    SCOPED_TRACE(c.what);
    // With a stride: the column is every third value.
    std::vector<double> rows;
    for (double x : c.v) rows.insert(rows.end(), {x, 1.0, 2.0});
    // The 1.0 and 2.0 between the values would show up in lo, hi and the counts if the stride were
    // not honoured.
    const PRECISION q = prec_column(rows.data(), c.v.size(), 3);
    std::set<double> distinct(c.v.begin(), c.v.end());
    std::set<float> floats, centred;
    double moved = 0.0, moved_centred = 0.0;
    for (double x : distinct) {
      floats.insert(static_cast<float>(x));
      centred.insert(static_cast<float>(x - q.centre));
    }
    for (double x : c.v) {
      moved = std::max(moved, std::fabs(x - static_cast<float>(x)));
      moved_centred = std::max(moved_centred, std::fabs((x - q.centre) - static_cast<float>(x - q.centre)));
    }
    EXPECT_EQ(q.lo, *distinct.begin());
    EXPECT_EQ(q.hi, *distinct.rbegin());
    EXPECT_EQ(q.distinct, distinct.size());
    EXPECT_EQ(q.kept, floats.size());
    EXPECT_EQ(q.kept_centred, centred.size());
    EXPECT_EQ(q.moved, moved);
    EXPECT_EQ(q.moved_centred, moved_centred);
  }
}

TEST(Precision, TheNoteAndItsAdvice) {
  struct Case {
    const char *what;
    std::vector<double> v;
    std::string note;
  };
  // Near 1735171263 neighbouring floats are 128 apart: that value becomes 1735171200, a move of
  // 63, and the two others both become 1735171328. The range is 128, and 63 / 128 gives the 0.49
  // of the note.
  const Case cases[] = {
      {"nothing lost that matters", {1.1, 2.2, 3.3}, ""},
      {"a constant column", {1735171263.0, 1735171263.0}, ""},
      {"far from zero: centring helps",
       {1735171263, 1735171390, 1735171391},
       "column 't' in the written table (single precision): values move by up to 63 (0.49 of the range), 3 distinct "
       "values become 2; clustered as read; subtracting 1735171300 from the column in the data file avoids that"},
      {"closer than single precision anywhere",
       {0.0, 0.5, 0.5 + 1e-12, 1.0},
       "column 't' in the written table (single precision): 4 distinct values become 3; clustered as read; the map "
       "shows the merged values as one"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(prec_note("t", prec_column(k.v.data(), k.v.size(), 1)), k.note);
  }
}

}  // namespace
