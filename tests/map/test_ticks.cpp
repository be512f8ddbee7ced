// The tick rule of the axes: which round values an interval gets, where they
// sit in pixels and how they are written, for ordinary, reversed, tiny,
// huge and degenerate intervals; and where a label goes along its axis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "map/render.h"
#include "map/ticks.h"
#include "util/numconv.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The viewer's horizontal axis: a 7-pixel fixed font, ticks 50 pixels
// apart at least, 8 pixels between labels.
int text_width(std::string_view s) { return 7 * static_cast<int>(s.size()); }
TCKAXIS horizontal(double first, double last, int len = 400) { return tck_axis(first, last, len, 50, 8, text_width); }

struct Expected {
  const char *what;
  double first, last;
  int len;
  double step;
  std::vector<std::string> labels;  // ascending values
  std::vector<int> pos;
};

TEST(Ticks, RoundValuesWhereMarkersOfThoseValuesWouldBe) {
  const Expected cases[] = {
      {"ordinary", 0, 10, 400, 2, {"0", "2", "4", "6", "8", "10"}, {0, 80, 160, 239, 319, 399}},
      {"reversed", 10, 0, 400, 2, {"0", "2", "4", "6", "8", "10"}, {399, 319, 239, 160, 80, 0}},
      {"negative", -3.7, -1.2, 400, 0.5, {"-3.5", "-3", "-2.5", "-2", "-1.5"}, {32, 112, 192, 271, 351}},
      {"tiny", 0.0001, 0.0002, 400, 2e-5,
       {"0.0001", "0.00012", "0.00014", "0.00016", "0.00018", "0.0002"}, {0, 80, 160, 239, 319, 399}},
      {"huge, wider than the double range", -1e308, 1e308, 400, 5e307,
       {"-1e+308", "-5e+307", "0", "5e+307", "1e+308"}, {0, 100, 200, 299, 399}},
      {"whole numbers in full", 0, 40000, 400, 10000, {"0", "10000", "20000", "30000", "40000"},
       {0, 100, 200, 299, 399}},
      {"a short axis takes fewer", 0, 10, 100, 10, {"0", "10"}, {0, 99}},
      {"one value", 5, 5, 400, 0, {"5"}, {199}},
      {"one value, all its digits", 1e9 + 1, 1e9 + 1, 400, 0, {"1000000001"}, {199}},
      // Labels too wide for two ticks: one, the multiple of the next step.
      {"labels wider than the axis", 1, 1.000001, 60, 2e-6, {"1"}, {0}},
      // ... or, with no multiple of it inside, the middle tick of the last.
      {"no multiple of the next step", 1.9, 4.1, 40, 2, {"2"}, {2}},
      // 16 apart at 1e17: only multiples of 50 are distinct there.
      {"too narrow for its magnitude", 1e17, 1e17 + 16, 400, 50, {"1e+17"}, {0}},
  };
  for (const Expected &c : cases) {
    SCOPED_TRACE(c.what);
    TCKAXIS a = horizontal(c.first, c.last, c.len);
    EXPECT_DOUBLE_EQ(a.step, c.step);
    std::vector<std::string> labels;
    std::vector<int> pos;
    for (const TCKMARK &t : a.marks) {
      labels.push_back(t.label);
      pos.push_back(t.pos);
    }
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(pos, c.pos);
  }
}

// Intervals the map cannot show, and axes without room: no ticks, no hang.
TEST(Ticks, NothingForWhatCannotBeShown) {
  const struct {
    const char *what;
    double first, last;
    int len;
  } cases[] = {
      {"infinite end", 0, kInf, 400},          {"infinite ends", -kInf, kInf, 400},
      {"NaN end", kNaN, 1, 400},               {"NaN ends", kNaN, kNaN, 400},
      {"one pixel", 0, 1, 1},                  {"no pixels", 0, 1, 0},
      {"negative length", 0, 1, -5},           {"denormal interval", 0, 1e-320, 400},
  };
  for (const auto &c : cases) {
    TCKAXIS a = horizontal(c.first, c.last, c.len);
    EXPECT_TRUE(a.marks.empty()) << c.what;
  }
}

// The pixel of a tick is the marker's pixel for that value, on both axes:
// the horizontal one from hmin, the vertical one from vmax at the top.
TEST(Ticks, PositionsAreTheMarkersOfTheirValues) {
  RNDAXES ax{0, 1, -2.5, 7.25, -0.3, 0.9};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 333, 271, nullptr);
  auto lines = [](std::string_view) { return 13; };
  TCKAXIS h = tck_axis(ax.hmin, ax.hmax, 333, 50, 8, text_width);
  TCKAXIS v = tck_axis(ax.vmax, ax.vmin, 271, 40, 4, lines);
  ASSERT_GE(h.marks.size(), 4u);
  ASSERT_GE(v.marks.size(), 4u);
  for (const TCKMARK &t : h.marks)
    EXPECT_EQ(t.pos, static_cast<int>((t.value - g.hmin) / g.sx + 0.5)) << t.label;
  for (const TCKMARK &t : v.marks)
    EXPECT_EQ(t.pos, static_cast<int>((g.vmax - t.value) / g.sy + 0.5)) << t.label;
}

// Over many intervals of every magnitude and sign, and both directions:
// round steps, few ticks far enough apart inside the axis, in order,
// labels that are distinct and read back as their values.
TEST(Ticks, RuleHoldsOverSeededIntervals) {
  std::mt19937_64 rng(2112);
  std::uniform_real_distribution<double> mant(-1, 1), expo(-12, 12);
  std::uniform_int_distribution<int> lens(2, 900);
  int at_default = 0, four_or_more = 0;
  for (int i = 0; i < 20000; i++) {
    double scale = std::pow(10.0, expo(rng));
    double a = mant(rng) * scale, b = a + mant(rng) * scale * std::pow(10.0, -std::fabs(expo(rng)) / 3);
    int len = i % 4 == 0 ? 400 : lens(rng);
    TCKAXIS t = horizontal(a, b, len);
    SCOPED_TRACE(std::to_string(a) + " .. " + std::to_string(b) + " on " + std::to_string(len));
    ASSERT_LE(t.marks.size(), static_cast<size_t>(TCK_MAX));
    if (a == b) continue;
    if (t.marks.size() >= 2) {
      double m = t.step / std::pow(10.0, std::floor(std::log10(t.step) + 1e-12));
      EXPECT_TRUE(std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9) << t.step;
    }
    std::set<std::string> seen;
    int widest = 0;
    for (const TCKMARK &k : t.marks) widest = std::max(widest, text_width(k.label));
    for (size_t j = 0; j < t.marks.size(); j++) {
      const TCKMARK &k = t.marks[j];
      EXPECT_GE(k.pos, 0);
      EXPECT_LT(k.pos, len);
      EXPECT_GE(k.value, std::min(a, b) - std::fabs(t.step) * 1e-6);
      EXPECT_LE(k.value, std::max(a, b) + std::fabs(t.step) * 1e-6);
      EXPECT_TRUE(seen.insert(k.label).second) << "label " << k.label << " twice";
      EXPECT_NEAR(num_strtod(k.label.c_str(), nullptr), k.value, std::fabs(t.step) * 1e-6) << k.label;
      if (j > 0) {
        EXPECT_GT(k.value, t.marks[j - 1].value);
        EXPECT_GE(std::abs(k.pos - t.marks[j - 1].pos), std::max(50, widest + 8));
      }
    }
    double top = std::max(std::fabs(a), std::fabs(b));
    if (len == 400 && top > 1e-2 && top < 1e4 && top / std::fabs(b - a) < 10) {
      // Labels of a few digits: between 3 and 8 ticks, 4 or more mostly.
      at_default++;
      EXPECT_GE(t.marks.size(), 3u);
      if (t.marks.size() >= 4) four_or_more++;
    }
  }
  ASSERT_GT(at_default, 200);
  EXPECT_GT(four_or_more, at_default * 3 / 4);
}

TEST(Ticks, LabelsAreCentredOnTheirTickAndKeptInsideTheAxis) {
  const struct {
    int pos, extent, len, start;
  } cases[] = {
      {200, 21, 400, 190},  // centred, the odd pixel to the right
      {200, 20, 400, 190},  {3, 20, 400, 0},      // moved right at the start
      {398, 20, 400, 380},  // moved left at the end
      {10, 500, 400, 0},    // longer than the axis: from its start
      {0, 400, 400, 0},
  };
  for (const auto &c : cases) EXPECT_EQ(tck_place(c.pos, c.extent, c.len), c.start) << c.pos << " " << c.extent;
}

}  // namespace
