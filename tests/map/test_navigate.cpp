// Zoom and pan: the intervals a rectangle, a scale about a point and a shift
// give, what is refused, Home, the history of views, and how a result is
// stored as the Attributes dialog stores what was typed.  Also the objects
// per cluster that the legend counts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "map/members.h"
#include "map/navigate.h"
#include "model_support.h"

namespace {

const NAVVIEW kView{0, 1, -2, 6, 10, 50};  // 400 x 400: 8/399 and 40/399 a pixel

TEST(Navigate, RectangleGivesTheValuesOfItsEdgePixels) {
  const double sx = 8.0 / 399, sy = 40.0 / 399;
  const struct {
    const char *what;
    NAVVIEW cur;
    int x0, y0, x1, y1;
    NAVVIEW want;
  } cases[] = {
      {"dragged down right", kView, 100, 50, 300, 250, {0, 1, -2 + 100 * sx, -2 + 300 * sx, 50 - 250 * sy, 50 - 50 * sy}},
      {"dragged up left", kView, 300, 250, 100, 50, {0, 1, -2 + 100 * sx, -2 + 300 * sx, 50 - 250 * sy, 50 - 50 * sy}},
      {"beyond the area", kView, -40, -7, 900, 399, {0, 1, -2, 6, 10, 50}},
      {"reversed axis stays reversed", {2, 2, 6, -2, 50, 10}, 0, 0, 199, 399,
       {2, 2, 6, 6 + 199 * -sx, 50, 10}},
  };
  for (const auto &c : cases) {
    NAVVIEW out;
    ASSERT_TRUE(nav_rect(c.cur, 400, 400, c.x0, c.y0, c.x1, c.y1, &out)) << c.what;
    EXPECT_EQ(out, c.want) << c.what;
  }
  NAVVIEW out = kView;
  EXPECT_FALSE(nav_rect(kView, 400, 400, 120, 40, 120, 300, &out)) << "no width";
  EXPECT_FALSE(nav_rect(kView, 400, 400, 10, 40, 300, 40, &out)) << "no height";
  EXPECT_FALSE(nav_rect(kView, 1, 400, 0, 0, 5, 5, &out)) << "no map";
  EXPECT_EQ(out, kView);
}

TEST(Navigate, ScaleKeepsThePointUnderThePixel) {
  NAVVIEW in, out;
  ASSERT_TRUE(nav_scale(kView, 400, 400, 100, 300, 0.5, &in));
  const double x = -2 + 100 * 8.0 / 399, y = 50 - 300 * 40.0 / 399;
  EXPECT_DOUBLE_EQ(in.hmin + 100 * (in.hmax - in.hmin) / 399, x);
  EXPECT_DOUBLE_EQ(in.vmax - 300 * (in.vmax - in.vmin) / 399, y);
  EXPECT_DOUBLE_EQ(in.hmax - in.hmin, 4);
  EXPECT_DOUBLE_EQ(in.vmax - in.vmin, 20);
  ASSERT_TRUE(nav_scale(in, 400, 400, 100, 300, 2, &out));
  EXPECT_NEAR(out.hmin, kView.hmin, 1e-12);
  EXPECT_NEAR(out.vmax, kView.vmax, 1e-12);
  // About the centre of the area, as the keys zoom.
  ASSERT_TRUE(nav_scale(kView, 400, 400, 199.5, 199.5, 0.5, &out));
  EXPECT_EQ(out, (NAVVIEW{0, 1, 0, 4, 20, 40}));
}

TEST(Navigate, ShiftMovesTheMapWithThePointer) {
  NAVVIEW out;
  ASSERT_TRUE(nav_shift(kView, 400, 400, 399, -399, &out));  // a whole area right and up
  EXPECT_EQ(out, (NAVVIEW{0, 1, -10, -2, -30, 10}));
  // What was at (50, 60) is now at (80, 20).
  ASSERT_TRUE(nav_shift(kView, 400, 400, 30, -40, &out));
  EXPECT_DOUBLE_EQ(out.hmin + 80 * (out.hmax - out.hmin) / 399, kView.hmin + 50 * (kView.hmax - kView.hmin) / 399);
  EXPECT_DOUBLE_EQ(out.vmax - 20 * (out.vmax - out.vmin) / 399, kView.vmax - 60 * (kView.vmax - kView.vmin) / 399);
}

// What the map could not show is refused and leaves *out as it was.
TEST(Navigate, RefusesIntervalsTheMapCannotShow) {
  const NAVVIEW nan{0, 1, std::numeric_limits<double>::quiet_NaN(), 1, 0, 1};
  const NAVVIEW wide{0, 1, -FLT_MAX / 2, FLT_MAX / 2, 0, 1};
  const NAVVIEW fine{0, 1, 1000, 1000 + 400 * 1000 * FLT_EPSILON, 0, 1};
  NAVVIEW out = kView;
  EXPECT_FALSE(nav_scale(kView, 400, 400, 0, 0, 0, &out)) << "factor 0";
  EXPECT_FALSE(nav_scale(kView, 400, 400, 0, 0, std::numeric_limits<double>::infinity(), &out));
  EXPECT_FALSE(nav_shift(nan, 400, 400, 1, 1, &out)) << "NaN end";
  EXPECT_FALSE(nav_scale(wide, 400, 400, 200, 200, 4, &out)) << "beyond the float range";
  EXPECT_FALSE(nav_scale(fine, 400, 400, 200, 200, 0.5, &out)) << "finer than a float step a pixel";
  EXPECT_FALSE(nav_rect(fine, 400, 400, 0, 0, 100, 399, &out)) << "finer than a float step a pixel";
  EXPECT_EQ(out, kView);
  // Out again from there is fine, as is an interval at the float range.
  EXPECT_TRUE(nav_scale(fine, 400, 400, 200, 200, 2, &out));
  EXPECT_TRUE(nav_shift(wide, 400, 400, 0, 10, &out));
}

TEST(Navigate, HomeTakesTheStoredIntervalsOfTheAxes) {
  const std::vector<AXRANGE> home = {{0, 1}, {2, 3}, {4, 5}};
  EXPECT_EQ(nav_home({2, 0, 9, 9, 9, 9}, home), (NAVVIEW{2, 0, 4, 5, 0, 1}));
  EXPECT_EQ(nav_home({1, 1, 9, 9, 9, 9}, home), (NAVVIEW{1, 1, 2, 3, 2, 3}));
}

TEST(Navigate, HistoryStepsBackAndForgetsTheOldest) {
  NAVHISTORY h;
  NAVVIEW out;
  EXPECT_FALSE(nav_pop(&h, &out));
  nav_push(&h, {0, 1, 0, 1, 0, 1});
  nav_push(&h, {0, 1, 0, 1, 0, 1});  // the same view once
  nav_push(&h, {0, 1, 0, 2, 0, 1});
  ASSERT_TRUE(nav_pop(&h, &out));
  EXPECT_EQ(out, (NAVVIEW{0, 1, 0, 2, 0, 1}));
  ASSERT_TRUE(nav_pop(&h, &out));
  EXPECT_EQ(out, (NAVVIEW{0, 1, 0, 1, 0, 1}));
  EXPECT_FALSE(nav_pop(&h, &out));

  for (size_t i = 0; i < NAV_DEPTH + 5; i++) nav_push(&h, {0, 1, 0, static_cast<double>(i + 1), 0, 1});
  EXPECT_EQ(h.views.size(), NAV_DEPTH);
  EXPECT_EQ(h.views.front().hmax, 6);
  EXPECT_EQ(h.views.back().hmax, static_cast<double>(NAV_DEPTH + 5));
}

// Stored as the Attributes dialog stores typed intervals: into the
// attributes' stored intervals, the vertical one last.
TEST(Navigate, AppliedAsTheAttributesDialogApplies) {
  TempDir files;
  MODEL m;
  MODEL_GUARD guard{&m};
  DATAFMT fmt;
  std::string cls = files.write("m.cls", description("dom(x) = IR; dom(y) = IR; dom(z) = IR;", 2));
  std::string tab = files.write("m.tab", "x y z\n0 0 0\n1 1 1\n");
  ASSERT_EQ(mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr), MDL_OK);
  ASSERT_EQ(mdl_data(&m, nullptr, tab.c_str(), &fmt, 0, 0, nullptr), MDL_OK);
  MAPVIEW v;
  view_initial(&v, &m);
  nav_apply(&v, &m, {2, 0, -1, 3, 5, 7});
  EXPECT_EQ(nav_of(&v), (NAVVIEW{2, 0, -1, 3, 5, 7}));
  EXPECT_EQ(m.ranges[2].min, -1);
  EXPECT_EQ(m.ranges[0].max, 7);
  nav_apply(&v, &m, {1, 1, 0, 9, 2, 4});  // one attribute on both axes
  EXPECT_EQ(nav_of(&v), (NAVVIEW{1, 1, 2, 4, 2, 4}));
}

// Each object counts for the cluster of its highest degree; among equal
// degrees the later cluster, with none above 0 cluster 0.
TEST(Members, ObjectsPerClusterAsTheMapBreaksTies) {
  double degrees[] = {0.7, 0.2, 0.1,  0.1, 0.1, 0.8,  0.4, 0.4, 0.2,  0, 0, 0,  0.3, 0.3, 0.3,  0.2, 0.5, 0.3};
  double *rows[6];
  for (int j = 0; j < 6; j++) rows[j] = degrees + 3 * j;
  PTLSET ps{3, 6, 0, 0, 2, 0, 1, rows, degrees};
  std::vector<long> counts;
  mbr_counts(&ps, &counts);
  EXPECT_EQ(counts, (std::vector<long>{2, 2, 2}));
}

}  // namespace
