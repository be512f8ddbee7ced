// The legend: beside the map and never over it, everything in its strip
// without overlaps, ramps that show the map's shades from weak to clear,
// and numbers in C notation under any locale.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "picture/font.h"
#include "picture/legend.h"
#include "tests/util/comma_locale.h"
#include "widgets/shades.h"

namespace {

LGDINFO info_for(const IMGSHADES *t, int c) {
  LGDINFO in;
  in.shades = t;
  in.clusters = c;
  in.objects = 150;
  in.model = "examples/blobs.cls";
  in.data = "examples/blobs.tab";
  in.hname = "width";
  in.vname = "height";
  in.hmin = -0.25;
  in.hmax = 4.5;
  in.vmin = 1e-7;
  in.vmax = 12;
  in.msexp = 2;
  in.msoff = 0.5;
  in.trexp = 1;
  in.neighbours = 5;
  in.normalized = 1;
  return in;
}

bool overlap(const LGDBOX &a, const LGDBOX &b) {
  return a.w > 0 && b.w > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const LGDBOX &in, const LGDBOX &box) {
  return in.x >= box.x && in.y >= box.y && in.x + in.w <= box.x + box.w && in.y + in.h <= box.y + box.h;
}

// A ramp's frame is one pixel around its bar.
LGDBOX framed(const LGDBOX &b) { return {b.x - 1, b.y - 1, b.w + 2, b.h + 2}; }

TEST(Legend, LaidOutBesideTheMapWithoutOverlaps) {
  struct Case {
    int colcnt, clusters, map_w, map_h;
    int columns;        // of ramps
    bool taller;        // the image is taller than the map
  };
  const Case cases[] = {
      {1, 1, 400, 400, 1, false},  {3, 3, 400, 400, 1, false}, {33, 33, 400, 400, 2, false},
      {33, 33, 200, 1000, 1, false}, {33, 33, 30, 20, 4, true}, {0, 7, 400, 400, 1, false},
      {3, 3, 1, 1, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "c " << c.clusters << " hues " << c.colcnt << " map " << c.map_w << " x "
                                    << c.map_h);
    IMGSHADES t;
    ASSERT_EQ(img_shades(&t, SHD_CIRCLE, c.colcnt, 1, 16, 0), 0);
    LGDINFO in = info_for(&t, c.clusters);
    LGDLAYOUT lay;
    ASSERT_EQ(lgd_layout(&lay, &in, c.map_w, c.map_h), 0);
    EXPECT_EQ(lay.strip.x, c.map_w);
    EXPECT_EQ(lay.strip.y, 0);
    EXPECT_EQ(lay.strip.x + lay.strip.w, lay.width);
    EXPECT_EQ(lay.strip.h, lay.height);
    EXPECT_EQ(lay.height > c.map_h, c.taller);
    EXPECT_GE(lay.height, c.map_h);
    const LGDBOX map = {0, 0, c.map_w, c.map_h};
    // Everything in the strip, a margin off its edges, and apart.
    std::vector<LGDBOX> all = lay.text;
    for (const LGDBOX &b : lay.ramps) all.push_back(framed(b));
    all.insert(all.end(), lay.labels.begin(), lay.labels.end());
    const LGDBOX content = {lay.strip.x + 1, 1, lay.strip.w - 2, lay.strip.h - 2};
    for (size_t i = 0; i < all.size(); i++) {
      EXPECT_TRUE(inside(all[i], content)) << "box " << i;
      EXPECT_FALSE(overlap(all[i], map)) << "box " << i;
      for (size_t j = 0; j < i; j++) EXPECT_FALSE(overlap(all[i], all[j])) << "boxes " << j << " and " << i;
    }
    // One ramp per cluster (one in grey mode), its label the index, and
    // the columns the map's height allows.
    size_t nramps = c.colcnt > 0 ? c.clusters : 1;
    ASSERT_EQ(lay.ramps.size(), nramps);
    ASSERT_EQ(lay.names.size(), nramps);
    EXPECT_EQ(lay.names.back(), c.colcnt > 0 ? std::to_string(c.clusters - 1) : "all");
    std::set<int> xs;
    for (const LGDBOX &b : lay.ramps) xs.insert(b.x);
    EXPECT_EQ(xs.size(), static_cast<size_t>(c.columns));
    for (size_t i = 0; i < nramps; i++) {
      EXPECT_EQ(lay.labels[i].y, lay.ramps[i].y);
      EXPECT_LT(lay.labels[i].x + lay.labels[i].w, lay.ramps[i].x - 1);  // the label left of its frame
      EXPECT_EQ(lay.labels[i].w, fnt_width(lay.names[i]));
    }
    for (size_t i = 0; i < lay.lines.size(); i++) EXPECT_EQ(lay.text[i].w, fnt_width(lay.lines[i]));
  }
}

TEST(Legend, SaysWhatTheMapShows) {
  IMGSHADES t;
  ASSERT_EQ(img_shades(&t, SHD_CIRCLE, 3, 1, 16, 0), 0);
  LGDINFO in = info_for(&t, 3);
  in.data = "/a/very/long/path/that/does/not/fit/into/the/legend/strip/blobs.tab";
  LGDLAYOUT lay;
  ASSERT_EQ(lgd_layout(&lay, &in, 100, 100), 0);
  std::vector<std::string> want = {
      "cluster set: examples/blobs.cls",
      "data: ...not/fit/into/the/legend/strip/blobs.tab",
      "c = 3, n = 150",
      "membership exponent 2",
      "membership offset 0.5",
      "transformation exponent 1",
      "neighbours 5, normalized",
      "",
      "horizontal: width",
      "  [-0.25, 4.5]",
      "vertical: height",
      "  [1e-07, 12]",
      "",
      "dominance: weak to clear",
  };
  EXPECT_EQ(lay.lines, want);
  EXPECT_EQ(lay.lines[1].size(), 48u);
  in.neighbours = 0;
  in.normalized = 0;
  ASSERT_EQ(lgd_layout(&lay, &in, 100, 100), 0);
  EXPECT_EQ(lay.lines[6], "neighbours all");
  // The legend's numbers under a locale that writes a decimal comma.
  test_locale::CommaLocaleScope comma;
  ASSERT_TRUE(comma.ok()) << comma.why();
  EXPECT_EQ(lgd_number(0.5), "0.5");
  EXPECT_EQ(lgd_number(-1234567.0), "-1.23457e+06");
  EXPECT_EQ(lgd_number(-INFINITY), "-inf");
  ASSERT_EQ(lgd_layout(&lay, &in, 100, 100), 0);
  EXPECT_EQ(lay.lines[9], "  [-0.25, 4.5]");
}

TEST(Legend, ComposedImageKeepsTheMapAndShowsEachRamp) {
  for (int colcnt : {3, 0}) {
    SCOPED_TRACE(colcnt);
    IMGSHADES t;
    ASSERT_EQ(img_shades(&t, SHD_OKABE_ITO, colcnt, 0, 200, 0), 0);
    LGDINFO in = info_for(&t, 3);
    IMAGE map;
    ASSERT_EQ(img_init(&map, 90, 60, IMGRGB{7, 8, 9}), 0);
    map.pix[5] = IMG_WHITE;
    IMAGE out;
    ASSERT_EQ(lgd_compose(&out, &map, &in), 0);
    LGDLAYOUT lay;
    ASSERT_EQ(lgd_layout(&lay, &in, 90, 60), 0);
    ASSERT_EQ(out.width, lay.width);
    ASSERT_EQ(out.height, lay.height);
    for (int y = 0; y < 60; y++)
      for (int x = 0; x < 90; x++) ASSERT_EQ(img_get(&out, x, y), img_get(&map, x, y)) << x << "," << y;
    // Below the map (the image is taller here) stays white.
    for (int y = 60; y < out.height; y++) ASSERT_EQ(img_get(&out, 0, y), IMG_WHITE) << y;
    for (size_t i = 0; i < lay.ramps.size(); i++) {
      const LGDBOX &b = lay.ramps[i];
      int row = static_cast<int>(i);
      // Weakest shade at the left, full dominance at the right, never
      // going back; the frame around it.
      EXPECT_EQ(img_get(&out, b.x, b.y), img_shade(&t, {row, 0}));
      EXPECT_EQ(img_get(&out, b.x + b.w - 1, b.y + b.h - 1), img_shade(&t, {row, t.shdcnt - 1}));
      int last = 0;
      for (int x = b.x; x < b.x + b.w; x++) {
        IMGRGB c = img_get(&out, x, b.y + b.h / 2);
        int k = last;
        while (k < t.shdcnt && !(img_shade(&t, {row, k}) == c)) k++;
        ASSERT_LT(k, t.shdcnt) << "column " << x - b.x << " is no later shade of its row";
        last = k;
      }
      EXPECT_EQ(img_get(&out, b.x - 1, b.y), IMG_BLACK);
      EXPECT_EQ(img_get(&out, b.x + b.w, b.y + b.h), IMG_BLACK);
    }
    // Some text was drawn: each label has ink.
    for (const LGDBOX &l : lay.labels) {
      int ink = 0;
      for (int y = l.y; y < l.y + l.h; y++)
        for (int x = l.x; x < l.x + l.w; x++) ink += img_get(&out, x, y) == IMG_BLACK;
      EXPECT_GT(ink, 0);
    }
  }
}

}  // namespace
