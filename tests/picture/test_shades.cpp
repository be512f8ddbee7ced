// The colours of map images: the 8-bit reduction of the shade table, the
// colour-blind-safe palette and its ramps, and the viewer's choice of row
// and shade for a pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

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
  const std::pair<const char *, int> names[] = {
      {"default", SHD_CIRCLE}, {"okabe-ito", SHD_OKABE_ITO}, {"krzywinski", SHD_KRZYWINSKI}};
  for (auto [name, p] : names) {
    EXPECT_EQ(shd_palette(name), p) << name;
    EXPECT_STREQ(shd_palette_name(p), name);
  }
  EXPECT_STREQ(shd_palette_names(), "default, okabe-ito or krzywinski");
  EXPECT_EQ(shd_palette_name(-1), nullptr);
  EXPECT_EQ(shd_palette_name(SHD_PALETTES), nullptr);
  for (const char *bad : {"Okabe-Ito", "okabe", "", "default ", "circle", static_cast<const char *>(nullptr)})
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

// The colours as their authors publish them, and the order in which the
// clusters take them (positions in the published list).
struct Published {
  int palette;
  std::vector<Rgb> colours;
  std::vector<int> order;
};

Rgb hex(unsigned v) { return {v >> 16, (v >> 8) & 0xff, v & 0xff}; }

std::vector<Published> published() {
  return {
      // Okabe and Ito, with the values of Wong (Nature Methods 8, 441).
      {SHD_OKABE_ITO,
       {{0, 0, 0}, {230, 159, 0}, {86, 180, 233}, {0, 158, 115}, {240, 228, 66}, {0, 114, 178}, {213, 94, 0},
        {204, 121, 167}},
       {1, 2, 3, 4, 5, 6, 7, 0}},
      // Krzywinski's 15 colours for protanopia and deuteranopia.
      {SHD_KRZYWINSKI,
       {hex(0x000000), hex(0x004949), hex(0x009292), hex(0xff6db6), hex(0xffb6db), hex(0x490092), hex(0x006ddb),
        hex(0xb66dff), hex(0x6db6ff), hex(0xb6dbff), hex(0x920000), hex(0x924900), hex(0xdb6d00), hex(0x24ff24),
        hex(0xffff6d)},
       {6, 12, 2, 10, 7, 13, 5, 3, 1, 11, 8, 14, 4, 9, 0}},
  };
}

// The 8-bit colour of cluster i's last shade, as the display shows it.
Rgb full8(int palette, int colcnt, int white, int i, double angle = 0) {
  Rgb c = prgb(palette, colcnt, white, 32, i, 31, angle);
  for (unsigned &v : c) v = shd_channel8(static_cast<unsigned short>(v));
  return c;
}

TEST(Palette, FixedPalettesRampFromTheBaseToThePublishedColours) {
  for (const Published &p : published()) {
    SCOPED_TRACE(shd_palette_name(p.palette));
    ASSERT_EQ(p.order.size(), p.colours.size());
    ASSERT_EQ(p.colours[p.order.back()], (Rgb{0, 0, 0})) << "black comes last";
    for (int white : {0, 1}) {
      SCOPED_TRACE(white ? "from white" : "from black");
      const int n = 9, count = static_cast<int>(p.colours.size()) - (white ? 0 : 1);
      for (int i = 0; i < count; i++) {
        const Rgb &set = p.colours[p.order[i]];
        EXPECT_EQ(full8(p.palette, 20, white, i), set) << i;
        Rgb base = prgb(p.palette, 20, white, n, i, 0), full = prgb(p.palette, 20, white, n, i, n - 1);
        EXPECT_EQ(base, white ? (Rgb{65535, 65535, 65535}) : (Rgb{0, 0, 0})) << i;
        // Each shade moves its share of the way from the base to the colour.
        for (int c = 0; c < 3; c++)
          for (int k = 0; k < n; k++) {
            unsigned got = shd_channel8(static_cast<unsigned short>(prgb(p.palette, 20, white, n, i, k)[c]));
            double from = white ? 255 : 0, want = from + (set[c] - from) * k / (n - 1);
            EXPECT_NEAR(got, want, 1.0) << i << " shade " << k;
          }
        // The ramp of a single shade is the full colour; the angle does
        // not move a fixed palette.
        EXPECT_EQ(prgb(p.palette, 20, white, 1, i, 0), full);
        EXPECT_EQ(prgb(p.palette, 20, white, n, i, 4, 200), prgb(p.palette, 20, white, n, i, 4, 0));
      }
    }
  }
  // From white, black is the grey ramp: the same shading as the circle's.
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
  // Grey mode is the one grey ramp whatever the palette.
  for (int p = 0; p < SHD_PALETTES; p++)
    for (int k = 0; k < 4; k++) EXPECT_EQ(prgb(p, 0, 1, 4, 3, k), prgb(SHD_CIRCLE, 0, 1, 4, 0, k));
}

// Beyond the colours taken once, round r moves every channel the fraction
// 1 - 2^-r of its way to black (from white) or white (from black), black
// left out.
TEST(Palette, RoundsBeyondThePaletteAreDarkerFromWhiteAndLighterFromBlack) {
  for (const Published &p : published()) {
    SCOPED_TRACE(shd_palette_name(p.palette));
    const int len = static_cast<int>(p.colours.size());
    for (int white : {0, 1}) {
      SCOPED_TRACE(white ? "from white" : "from black");
      const int first = white ? len : len - 1;
      for (int i = first; i < first + 3 * (len - 1); i++) {
        int round = 1 + (i - first) / (len - 1);
        const Rgb &set = p.colours[p.order[(i - first) % (len - 1)]];
        Rgb got = full8(p.palette, 60, white, i);
        for (int c = 0; c < 3; c++) {
          double keep = 1.0 / (1 << round);
          double want = white ? set[c] * keep : 255 - (255 - set[c]) * keep;
          EXPECT_NEAR(got[c], want, 1.0) << "cluster " << i << " channel " << c;
        }
      }
    }
  }
  // Okabe-Ito from white: cluster 8 is orange at half its channels, cluster
  // 15 orange at a quarter; from black cluster 7 is orange halfway to white.
  EXPECT_EQ(full8(SHD_OKABE_ITO, 20, 1, 8), (Rgb{115, 79, 0}));
  EXPECT_EQ(full8(SHD_OKABE_ITO, 20, 1, 15), (Rgb{57, 39, 0}));
  EXPECT_EQ(full8(SHD_OKABE_ITO, 20, 0, 7), (Rgb{243, 207, 127}));
}

// Up to 12 clusters never share a colour, in any palette, from either
// base, at any hue angle of the circle; no cluster has the base's own
// colour, which would leave it without a ramp.
TEST(Palette, NoTwoOfTwelveClustersShareAColour) {
  for (int p = 0; p < SHD_PALETTES; p++)
    for (int white : {0, 1})
      for (double angle : {0.0, 37.5, 120.0, 300.0, -45.0})
        for (int c = 1; c <= 12; c++) {
          SCOPED_TRACE(testing::Message() << shd_palette_name(p) << " white " << white << " angle " << angle
                                          << " c " << c);
          std::vector<Rgb> seen;
          for (int i = 0; i < c; i++) {
            Rgb col = full8(p, c, white, i, angle);
            EXPECT_NE(col, white ? (Rgb{255, 255, 255}) : (Rgb{0, 0, 0})) << i;
            EXPECT_EQ(std::count(seen.begin(), seen.end(), col), 0) << "cluster " << i;
            seen.push_back(col);
          }
        }
}

TEST(ImageShades, TableOfReducedColoursAndTheViewersRowChoice) {
  struct Case {
    int palette, colcnt, white, shdcnt;
    int rows, shades;
  };
  const Case cases[] = {
      {SHD_CIRCLE, 3, 1, 4, 3, 4},     {SHD_CIRCLE, 0, 0, 1000, 1, 256}, {SHD_CIRCLE, -2, 1, 0, 1, 1},
      {SHD_OKABE_ITO, 10, 0, 17, 10, 17}, {SHD_OKABE_ITO, 1, 1, 256, 1, 256}, {SHD_KRZYWINSKI, 20, 1, 5, 20, 5},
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
