// The clusters of markers filled with their cluster's colour: the objects'
// own highest degrees, and for a later table the winner of the pixel
// computation at each record's values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "map/markfill.h"
#include "map/render.h"
#include "tests/support/tempdir.h"

namespace {

// Three clusters over x and y; row j of the degrees given, k the neighbour
// count.
std::string cluster_set(const std::vector<std::vector<double>> &degs, bool normalized, int k = 0) {
  std::string s = "dom(x) = IR; dom(y) = IR;\nptlset = {\n  params = 2, 0, 1, " + std::to_string(k) +
                  (normalized ? ", normalized" : "") + ";\n  msdegs = {\n";
  for (size_t j = 0; j < degs.size(); j++) {
    s += "    {";
    for (size_t q = 0; q < degs[j].size(); q++) s += (q ? ", " : " ") + std::to_string(degs[j][q]);
    s += j + 1 < degs.size() ? " },\n" : " }\n";
  }
  return s + "  };\n};\n";
}

// Six objects: clear winners, a tie of the two last clusters, a tie of all
// three, all degrees 0.
const std::vector<std::vector<double>> kDegrees = {
    {0.7, 0.2, 0.1}, {0.1, 0.8, 0.1}, {0.2, 0.2, 0.6}, {0.1, 0.45, 0.45}, {0.25, 0.25, 0.25}, {0, 0, 0}};
const std::vector<int> kOwn = {0, 1, 2, 2, 2, 0};
const char *const kObjects = "x y\n0 0\n1 0\n0 1\n1 1\n0.5 0.5\n2 2\n";

struct Loaded {
  TempDir files;
  MODEL m;
  MODEL_GUARD guard{&m};
  DATAFMT fmt;
  MAPVIEW v;
  Loaded(bool normalized, int k = 0) {
    std::string cls = files.write("m.cls", cluster_set(kDegrees, normalized, k));
    EXPECT_EQ(mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr), MDL_OK);
    EXPECT_EQ(data(kObjects), MDL_OK);
    view_initial(&v, &m);
  }
  int data(const std::string &text) {
    std::string path = files.write("t.tab", text);
    return mdl_data(&m, nullptr, path.c_str(), &fmt, 0, 0, nullptr);
  }
};

TEST(MarkFill, ObjectsTakeTheirOwnHighestDegree) {
  for (bool normalized : {false, true}) {
    SCOPED_TRACE(normalized ? "normalised: the markers are the raw table" : "one table");
    Loaded l(normalized);
    EXPECT_TRUE(l.m.objects_shown);
    EXPECT_EQ(l.m.table == l.m.ptltab, !normalized);
    std::vector<int> got;
    ASSERT_EQ(mkf_clusters(&l.m, &l.v, &got), MDL_OK);
    EXPECT_EQ(got, kOwn);
    // Not the map's winner at their points: the axes and intervals play no part.
    l.v.hatt = 1, l.v.vatt = 0, l.v.hmin = 5, l.v.hmax = -5;
    ASSERT_EQ(mkf_clusters(&l.m, &l.v, &got), MDL_OK);
    EXPECT_EQ(got, kOwn);
  }
}

// The winner of the literal pixel at the record's values, as the test
// computes it: the values normalised like the objects' columns.
int winner_at(MODEL &m, const MAPVIEW &v, float x, float y) {
  int hatt = m.map_fwd[v.hatt], vatt = m.map_fwd[v.vatt];
  rnd_setmarks(m.attset, hatt, vatt);
  if (m.ptlset->normalized) {
    x = static_cast<float>(static_cast<double>(x) * m.scales[v.hatt] + m.offs[v.hatt]);
    y = static_cast<float>(static_cast<double>(y) * m.scales[v.vatt] + m.offs[v.vatt]);
  }
  const size_t n = static_cast<size_t>(m.ptlset->objects), c = static_cast<size_t>(m.ptlset->clusters);
  RNDCTX ctx{m.attset, m.ptlset, m.ptltab, hatt, vatt, v.nbcnt, v.shdcnt, {m.dists, n + c}, {m.nbids, n}};
  return rnd_pixel(&ctx, x, y).cluster;
}

TEST(MarkFill, LaterRecordsTakeTheClusterAtTheirPoint) {
  const char *later = "x y\n0 0\n0.9 0.1\n0.1 0.95\n?  1\n1.5 ?\n3 -1\n0.5 0.5\n";
  const float pts[][2] = {{0, 0}, {0.9f, 0.1f}, {0.1f, 0.95f}, {NAN, 1}, {1.5f, NAN}, {3, -1}, {0.5f, 0.5f}};
  for (bool normalized : {false, true})
    for (int k : {0, 2}) {
      SCOPED_TRACE(testing::Message() << (normalized ? "normalised" : "raw") << ", k " << k);
      Loaded l(normalized, k);
      ASSERT_EQ(l.data(later), MDL_OK);
      EXPECT_FALSE(l.m.objects_shown);
      std::vector<int> got;
      ASSERT_EQ(mkf_clusters(&l.m, &l.v, &got), MDL_OK);
      ASSERT_EQ(got.size(), 7u);
      std::vector<int> want;
      for (auto [x, y] : pts) want.push_back(std::isnan(x) || std::isnan(y) ? -1 : winner_at(l.m, l.v, x, y));
      EXPECT_EQ(got, want);
      // More than one cluster among them, so the test tells records apart.
      EXPECT_NE(std::count(want.begin(), want.end(), want[0]), 5);
      // The intervals and the size do not move a record's point; other axes do.
      MAPVIEW zoomed = l.v;
      zoomed.hmin = 0.2, zoomed.hmax = 0.3, zoomed.width = 17;
      std::vector<int> again;
      ASSERT_EQ(mkf_clusters(&l.m, &zoomed, &again), MDL_OK);
      EXPECT_EQ(again, got);
      MAPVIEW swapped = l.v;
      swapped.hatt = 1, swapped.vatt = 0;
      ASSERT_EQ(mkf_clusters(&l.m, &swapped, &again), MDL_OK);
      for (int j = 0; j < 7; j++)
        if (want[j] >= 0) {
          EXPECT_EQ(again[j], winner_at(l.m, swapped, pts[j][1], pts[j][0])) << j;
        }
    }
}

TEST(MarkFill, NoDisplayedTableAndTheFlagAfterAReleaseOrAFailedRead) {
  MODEL none;
  MAPVIEW v;
  std::vector<int> got{1, 2};
  EXPECT_EQ(mkf_clusters(&none, &v, &got), MDL_OK);
  EXPECT_TRUE(got.empty());
  Loaded l(false);
  EXPECT_NE(l.data("x y\n1 oops\n"), MDL_OK);  // a failed read keeps the objects shown
  EXPECT_TRUE(l.m.objects_shown);
  mdl_release(&l.m);
  EXPECT_FALSE(l.m.objects_shown);
}

}  // namespace
