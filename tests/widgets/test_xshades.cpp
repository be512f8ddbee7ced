// Shade tables built against a recording stand-in for the X colour calls,
// so that the exact colours requested of the server can be checked.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <vector>

#include "widgets/xshades.h"

namespace {

using Rgb = std::array<unsigned, 3>;

struct FreeCall {
  std::vector<unsigned long> pixels;
  unsigned long planes;
};

struct Recorder {
  std::vector<XColor> requests;  // in the order they were made
  std::vector<FreeCall> frees;
  int fail_at = 0;  // 1-based number of the allocation that fails; 0: none
};

Recorder *rec = nullptr;

Status fake_alloc(Display *, Colormap, XColor *c) {
  if (rec->fail_at && static_cast<int>(rec->requests.size()) + 1 == rec->fail_at) return 0;
  c->pixel = 1000 + rec->requests.size();  // distinct, recognisable pixels
  rec->requests.push_back(*c);
  return 1;
}

int fake_free(Display *, Colormap, unsigned long *pixels, int n, unsigned long planes) {
  rec->frees.push_back({std::vector<unsigned long>(pixels, pixels + n), planes});
  return 1;
}

class Shades : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = &r;
    shd_alloc_color = fake_alloc;
    shd_free_colors = fake_free;
  }
  void TearDown() override {
    shd_alloc_color = XAllocColor;
    shd_free_colors = XFreeColors;
    rec = nullptr;
  }
  // The colour that was requested for the pixel stored at row i, shade k.
  Rgb stored(const SHADES *shd, int i, int k) {
    unsigned long px = shd->rows[i][k];
    EXPECT_GE(px, 1000u);
    const XColor &c = r.requests.at(px - 1000);
    EXPECT_EQ(c.flags, DoRed | DoGreen | DoBlue);
    return {c.red, c.green, c.blue};
  }
  Recorder r;
};

struct Example {
  const char *what;
  int colcnt, white, shdcnt;
  double angle;
  std::vector<std::vector<Rgb>> rows;  // rows[i][k]
};

const Rgb R{65535, 0, 0}, G{0, 65535, 0}, B{0, 0, 65535}, K{0, 0, 0}, W{65535, 65535, 65535};

TEST_F(Shades, RequestsTheColoursOfTheWorkedExamples) {
  const std::vector<Example> examples = {
      {"four hues from black", 4, 0, 1, 0,
       {{R}, {{45055, 65535, 0}}, {{0, 65535, 65535}}, {{45055, 0, 65535}}}},
      {"three hues from white, three shades", 3, 1, 3, 0,
       {{W, {65535, 32768, 32768}, R}, {W, {32768, 65535, 32768}, G}, {W, {32768, 32768, 65535}, B}}},
      {"angle -90", 2, 0, 2, -90, {{K, {45055, 0, 65535}}, {K, {45055, 65535, 0}}}},
      {"six hues at 30 degrees", 6, 0, 1, 30,
       {{{65535, 45055, 0}},
        {{45055, 65535, 0}},
        {{0, 65535, 45055}},
        {{0, 45055, 65535}},
        {{45055, 0, 65535}},
        {{65535, 0, 45055}}}},
      {"grey from white", 0, 1, 3, 0, {{W, {32768, 32768, 32768}, K}}},
      {"grey from black, one shade", 0, 0, 1, 0, {{W}}},
      // Steps of 65535.99 / 7: a scale of 65535 would give 37448 at shade 4,
      // one of 65536 would overflow the last shade.
      {"grey from black, eight shades", 0, 0, 8, 0,
       {{K,
         {9362, 9362, 9362},
         {18724, 18724, 18724},
         {28086, 28086, 28086},
         {37449, 37449, 37449},
         {46811, 46811, 46811},
         {56173, 56173, 56173},
         W}}},
      {"negative colour count is grey", -3, 0, 2, 0, {{K, W}}},
      {"any non-zero flag shades from white", 0, 7, 2, 0, {{W, K}}},
  };
  for (const Example &e : examples) {
    SCOPED_TRACE(e.what);
    r = Recorder{};
    SHADES *shd = shd_create(nullptr, 0, e.colcnt, e.white, e.shdcnt, e.angle);
    ASSERT_NE(shd, nullptr);
    EXPECT_EQ(shd->colcnt, e.colcnt > 0 ? e.colcnt : 0);
    EXPECT_EQ(shd->white, e.white ? 1 : 0);
    ASSERT_EQ(shd->shdcnt, static_cast<int>(e.rows[0].size()));
    EXPECT_EQ(r.requests.size(), e.rows.size() * e.rows[0].size());
    for (size_t i = 0; i < e.rows.size(); i++)
      for (size_t k = 0; k < e.rows[i].size(); k++) {
        EXPECT_EQ(stored(shd, i, k), e.rows[i][k]) << "colour " << i << " shade " << k;
        unsigned short rgb[3];
        shd_rgb(e.colcnt, e.white, e.shdcnt, e.angle, i, k, rgb);
        EXPECT_EQ((Rgb{rgb[0], rgb[1], rgb[2]}), e.rows[i][k]);
      }
    shd_delete(shd);
  }
}

TEST_F(Shades, AllocatesFromTheFullColourDownRowByRow) {
  SHADES *shd = shd_create(nullptr, 0, 2, 0, 3, 0);
  ASSERT_NE(shd, nullptr);
  // Pixels were handed out in request order: row 0 shades 2, 1, 0, then row 1.
  const std::vector<std::pair<int, int>> order = {{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}};
  for (size_t n = 0; n < order.size(); n++)
    EXPECT_EQ(shd->rows[order[n].first][order[n].second], 1000 + n);
  EXPECT_EQ(shd->rows[1], shd->rows[0] + 3);  // one block, row i at i * shdcnt
  shd_delete(shd);
  ASSERT_EQ(r.frees.size(), 2u);  // one call per row, all its pixels, no planes
  EXPECT_EQ(r.frees[0].pixels, (std::vector<unsigned long>{1002, 1001, 1000}));
  EXPECT_EQ(r.frees[1].pixels, (std::vector<unsigned long>{1005, 1004, 1003}));
  EXPECT_EQ(r.frees[0].planes, 0u);
  EXPECT_EQ(r.frees[1].planes, 0u);
}

TEST_F(Shades, LimitsTheShadeCountAndNormalisesTheAngle) {
  const std::vector<std::pair<int, int>> counts = {{1000, 256}, {256, 256}, {2, 2}, {1, 1}, {0, 1}, {-5, 1}};
  for (auto [asked, got] : counts) {
    r = Recorder{};
    SHADES *shd = shd_create(nullptr, 0, 1, 0, asked, 0);
    ASSERT_NE(shd, nullptr);
    EXPECT_EQ(shd->shdcnt, got) << asked;
    EXPECT_EQ(r.requests.size(), static_cast<size_t>(got));
    EXPECT_EQ(stored(shd, 0, got - 1), R) << asked;  // the last shade is the full colour
    shd_delete(shd);
  }
  const std::vector<std::pair<double, double>> angles = {
      {720, 0}, {-360, 0}, {-90, 270}, {390, 30}, {359.5, 359.5}, {-1e-30, 0}};
  for (auto [asked, got] : angles) {
    EXPECT_EQ(shd_angle(asked), got) << asked;
    for (int i = 0; i < 5; i++) {
      unsigned short a[3], b[3];
      shd_rgb(5, 1, 4, asked, i, 2, a);
      shd_rgb(5, 1, 4, got, i, 2, b);
      EXPECT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << asked << " colour " << i;
    }
  }
  SHADES *shd = shd_create(nullptr, 0, 3, 0, 1, 720);
  ASSERT_NE(shd, nullptr);
  EXPECT_EQ(shd->angle, 0.0);
  shd_delete(shd);
}

TEST_F(Shades, FailedAllocationFreesEveryAllocatedColourOnce) {
  // Three hues of four shades: 12 allocations.  Fail the first, one inside a
  // row, the first of a row, and the very last.
  for (int fail_at : {1, 2, 4, 5, 7, 12}) {
    SCOPED_TRACE(fail_at);
    r = Recorder{};
    r.fail_at = fail_at;
    EXPECT_EQ(shd_create(nullptr, 0, 3, 1, 4, 0), nullptr);
    std::map<unsigned long, int> freed;
    for (const FreeCall &f : r.frees) {
      EXPECT_EQ(f.planes, 0u);
      EXPECT_FALSE(f.pixels.empty());  // no empty calls
      for (unsigned long p : f.pixels) freed[p]++;
    }
    ASSERT_EQ(freed.size(), r.requests.size());
    for (size_t n = 0; n < r.requests.size(); n++) EXPECT_EQ(freed[1000 + n], 1) << "pixel " << 1000 + n;
    // One call per complete row plus one for the started row.
    size_t done = fail_at - 1;
    EXPECT_EQ(r.frees.size(), done / 4 + (done % 4 ? 1 : 0));
  }
}

}  // namespace
