// The colours of map images: the 8-bit reduction of the shade table, the
// colour-blind-safe palette and its ramps, and the viewer's choice of row
// and shade for a pixel.
#include <gtest/gtest.h>

#include <array>

#include "picture/image.h"
#include "widgets/shades.h"

namespace {

using Rgb = std::array<unsigned, 3>;

Rgb prgb(int palette, int colcnt, int white, int shdcnt, int i, int k, double angle = 0) {
  unsigned short c[3];
  shd_prgb(palette, colcnt, white, shdcnt, angle, i, k, c);
  return {c[0], c[1], c[2]};
}

Rgb rgb8(IMGRGB c) { return {c.r, c.g, c.b}; }

TEST(Channel8, KeepsTheTopEightBits) {
  const std::pair<unsigned, unsigned> cases[] = {
      {0, 0}, {255, 0}, {256, 1}, {32767, 127}, {32768, 128}, {65279, 254}, {65280, 255}, {65535, 255}};
  for (auto [in, out] : cases) EXPECT_EQ(shd_channel8(static_cast<unsigned short>(in)), out) << in;
  for (unsigned v = 0; v < 256; v++) EXPECT_EQ(shd_channel8(static_cast<unsigned short>(v * 257)), v);
}

TEST(Palette, NamesAndTheDefaultIsTheViewersCircle) {
  EXPECT_EQ(shd_palette("default"), SHD_CIRCLE);
  EXPECT_EQ(shd_palette("okabe-ito"), SHD_OKABE_ITO);
  for (const char *bad : {"Okabe-Ito", "okabe", "", "default ", static_cast<const char *>(nullptr)})
    EXPECT_EQ(shd_palette(bad), -1) << (bad ? bad : "null");
  // The circle is shd_rgb itself, for any table.
  for (int colcnt : {-1, 0, 1, 5, 33})
    for (int white : {0, 1})
      for (int shdcnt : {1, 7, 256})
        for (int i = 0; i < 5; i++)
          for (int k : {0, shdcnt / 2, shdcnt - 1}) {
            unsigned short want[3];
            shd_rgb(colcnt, white, shdcnt, 75, i, k, want);
            EXPECT_EQ(prgb(SHD_CIRCLE, colcnt, white, shdcnt, i, k, 75), (Rgb{want[0], want[1], want[2]}));
          }
}

TEST(Palette, OkabeItoRampsRunFromTheBaseToTheSetsColours) {
  const Rgb set[8] = {{230, 159, 0}, {86, 180, 233}, {0, 158, 115}, {240, 228, 66},
                      {0, 114, 178}, {213, 94, 0},   {204, 121, 167}, {0, 0, 0}};
  for (int white : {0, 1}) {
    SCOPED_TRACE(white ? "from white" : "from black");
    const int n = 9;
    for (int i = 0; i < (white ? 8 : 7); i++) {
      Rgb base = prgb(SHD_OKABE_ITO, 8, white, n, i, 0), full = prgb(SHD_OKABE_ITO, 8, white, n, i, n - 1);
      EXPECT_EQ(base, white ? (Rgb{65535, 65535, 65535}) : (Rgb{0, 0, 0})) << i;
      for (int c = 0; c < 3; c++) {
        EXPECT_EQ(shd_channel8(static_cast<unsigned short>(full[c])), set[i][c]) << i;
        // Each shade moves its share of the way from the base to the colour.
        for (int k = 0; k < n; k++) {
          unsigned got = shd_channel8(static_cast<unsigned short>(prgb(SHD_OKABE_ITO, 8, white, n, i, k)[c]));
          double from = white ? 255 : 0, want = from + (set[i][c] - from) * k / (n - 1);
          EXPECT_NEAR(got, want, 1.0) << i << " shade " << k;
        }
      }
      // The ramp of a single shade is the full colour.
      EXPECT_EQ(prgb(SHD_OKABE_ITO, 8, white, 1, i, 0), full);
    }
  }
  // From white, black is the grey ramp; the same shading as the circle's.
  for (int k = 0; k < 256; k++) {
    unsigned short g[3];
    shd_rgb(0, 1, 256, 0, 0, k, g);
    EXPECT_EQ(prgb(SHD_OKABE_ITO, 8, 1, 256, 7, k), (Rgb{g[0], g[1], g[2]})) << k;
  }
  // A channel the colour lacks ramps exactly like one the circle's red
  // lacks: orange has no blue, red no green.
  for (int white : {0, 1})
    for (int k = 0; k < 256; k++) {
      unsigned short red[3];
      shd_rgb(3, white, 256, 0, 0, k, red);
      EXPECT_EQ(prgb(SHD_OKABE_ITO, 3, white, 256, 0, k)[2], red[1]) << k;
    }
}

TEST(Palette, OkabeItoCyclesAndSkipsBlackFromBlack) {
  for (int k : {0, 3, 5}) {
    for (int i = 0; i < 8; i++) {
      EXPECT_EQ(prgb(SHD_OKABE_ITO, 20, 1, 6, i + 8, k), prgb(SHD_OKABE_ITO, 20, 1, 6, i, k));
      EXPECT_EQ(prgb(SHD_OKABE_ITO, 20, 0, 6, i + 7, k), prgb(SHD_OKABE_ITO, 20, 0, 6, i, k));
    }
    // The eighth colour from black is orange again, not black.
    EXPECT_EQ(prgb(SHD_OKABE_ITO, 20, 0, 6, 7, k), prgb(SHD_OKABE_ITO, 20, 0, 6, 0, k));
  }
  EXPECT_NE(prgb(SHD_OKABE_ITO, 20, 0, 6, 6, 5), (Rgb{0, 0, 0}));
  // Grey mode is the one grey ramp whatever the palette; the angle does
  // not move a fixed palette.
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(prgb(SHD_OKABE_ITO, 0, 1, 4, 0, k), prgb(SHD_CIRCLE, 0, 1, 4, 0, k));
    EXPECT_EQ(prgb(SHD_OKABE_ITO, 5, 1, 4, 2, k, 200), prgb(SHD_OKABE_ITO, 5, 1, 4, 2, k, 0));
  }
}

TEST(ImageShades, TableOfReducedColoursAndTheViewersRowChoice) {
  struct Case {
    int palette, colcnt, white, shdcnt;
    int rows, shades;
  };
  const Case cases[] = {
      {SHD_CIRCLE, 3, 1, 4, 3, 4},     {SHD_CIRCLE, 0, 0, 1000, 1, 256}, {SHD_CIRCLE, -2, 1, 0, 1, 1},
      {SHD_OKABE_ITO, 10, 0, 17, 10, 17}, {SHD_OKABE_ITO, 1, 1, 256, 1, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.palette << " " << c.colcnt << " " << c.white << " " << c.shdcnt);
    IMGSHADES t;
    ASSERT_EQ(img_shades(&t, c.palette, c.colcnt, c.white, c.shdcnt, 30), 0);
    EXPECT_EQ(t.colcnt, c.colcnt > 0 ? c.colcnt : 0);
    EXPECT_EQ(t.shdcnt, c.shades);
    ASSERT_EQ(t.rgb.size(), static_cast<size_t>(c.rows * c.shades));
    for (int i = 0; i < c.rows; i++)
      for (int k = 0; k < c.shades; k++) {
        Rgb want = prgb(c.palette, c.colcnt, c.white, c.shdcnt, i, k, 30);
        for (unsigned &v : want) v >>= 8;
        EXPECT_EQ(rgb8(img_shade(&t, {i, k})), want) << i << " " << k;
      }
  }
  // Winners beyond the table and grey tables take row 0; shades are kept
  // inside the row.
  IMGSHADES t;
  ASSERT_EQ(img_shades(&t, SHD_CIRCLE, 2, 0, 3, 0), 0);
  EXPECT_EQ(img_shade(&t, {5, 1}), img_shade(&t, {0, 1}));
  EXPECT_EQ(img_shade(&t, {-1, 1}), img_shade(&t, {0, 1}));
  EXPECT_EQ(img_shade(&t, {1, 7}), img_shade(&t, {1, 2}));
  EXPECT_EQ(img_shade(&t, {1, -3}), img_shade(&t, {1, 0}));
  EXPECT_NE(img_shade(&t, {1, 2}), img_shade(&t, {0, 2}));
  IMGSHADES grey;
  ASSERT_EQ(img_shades(&grey, SHD_CIRCLE, 0, 1, 3, 0), 0);
  EXPECT_EQ(img_shade(&grey, {2, 1}), (IMGRGB{128, 128, 128}));
}

}  // namespace
