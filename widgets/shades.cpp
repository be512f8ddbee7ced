// Shade colours: hues spaced around a colour circle or taken from a fixed
// palette (or one grey ramp), each shaded from black or from white.
#include "widgets/shades.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr int kMaxShades = 256;
// Scales a shade parameter t in [0, 1] to a 16-bit channel; slightly below
// 65536 so that t = 1 rounds down to 65535 and the steps stay even.
constexpr double kChannelScale = 65535.99;

// The rising edge, plateau and falling edge of one primary's share along the
// hue position s (three sectors of width 1: red, green, blue).
double trapezoid(double s) {
  if (s <= 0) return 0;
  if (s < 0.5) return 2 * s;
  if (s <= 1.5) return 1;
  if (s < 2) return 4 - 2 * s;
  return 0;
}

// Red, green and blue components in [0, 1] of hue position h (0 red, 1 green,
// 2 blue).  The cubic easing 2f^3 - 3f^2 + 2f moves fastest near the pure
// primaries and slowest near the mixed colours between them.
void hue_components(double h, double comp[3]) {
  double F = std::floor(h);
  double f = h - F;
  double x = std::fmod(F, 3.0) + ((2 * f - 3) * f + 2) * f;
  comp[0] = (x < 2) ? trapezoid(x + 1) : trapezoid(x - 2);
  comp[1] = trapezoid(x);
  comp[2] = trapezoid(x - 1);
}

unsigned short channel(double component, double v, int white) {
  if (white) return static_cast<unsigned short>(65535 - static_cast<int>(std::floor((1 - component) * v)));
  return static_cast<unsigned short>(static_cast<int>(std::floor(component * v)));
}

// The shade parameter v of shade k among the limited count of shdcnt.
double shade_scale(int shdcnt, int k) {
  int n = shd_count(shdcnt);
  double t = (n > 1) ? static_cast<double>(k) / (n - 1) : 1.0;
  return t * kChannelScale;
}

struct RGB8 {
  unsigned char r, g, b;
};

// The Okabe-Ito colours in 8-bit sRGB (M. Okabe and K. Ito, "Color
// Universal Design", 2002; the values as B. Wong lists them in "Points of
// view: Color blindness", Nature Methods 8, 441, 2011), black moved from
// the first place to the last so that fewer than eight clusters never get
// it.
constexpr RGB8 kOkabeIto[] = {
    {230, 159, 0},    // orange
    {86, 180, 233},   // sky blue
    {0, 158, 115},    // bluish green
    {240, 228, 66},   // yellow
    {0, 114, 178},    // blue
    {213, 94, 0},     // vermillion
    {204, 121, 167},  // reddish purple
    {0, 0, 0},        // black
};

// M. Krzywinski's 15-colour palette for protanopia and deuteranopia
// ("Color palettes for color blindness", Genome Sciences Centre,
// Vancouver), each channel one of 0x00, 0x24, 0x49, 0x6d, 0x92,
// 0xb6, 0xdb, 0xff.  Published in the order 000000 004949 009292 ff6db6
// ffb6db 490092 006ddb b66dff 6db6ff b6dbff 920000 924900 db6d00 24ff24
// ffff6d; taken here so that the first clusters get the most distinct
// colours and the palest (the weakest ramps from white) come late, black
// last as in the Okabe-Ito set.
constexpr RGB8 kKrzywinski[] = {
    {0x00, 0x6d, 0xdb},  // blue
    {0xdb, 0x6d, 0x00},  // orange
    {0x00, 0x92, 0x92},  // teal
    {0x92, 0x00, 0x00},  // dark red
    {0xb6, 0x6d, 0xff},  // lilac
    {0x24, 0xff, 0x24},  // green
    {0x49, 0x00, 0x92},  // purple
    {0xff, 0x6d, 0xb6},  // pink
    {0x00, 0x49, 0x49},  // dark teal
    {0x92, 0x49, 0x00},  // brown
    {0x6d, 0xb6, 0xff},  // light blue
    {0xff, 0xff, 0x6d},  // yellow
    {0xff, 0xb6, 0xdb},  // light pink
    {0xb6, 0xdb, 0xff},  // pale blue
    {0x00, 0x00, 0x00},  // black
};

struct PALETTE {
  const char *name;
  const RGB8 *colours;
  int count;  // the last colour is black
};

constexpr PALETTE kPalettes[SHD_PALETTES] = {
    {"default", nullptr, 0},
    {"okabe-ito", kOkabeIto, static_cast<int>(std::size(kOkabeIto))},
    {"krzywinski", kKrzywinski, static_cast<int>(std::size(kKrzywinski))},
};

}  // namespace

int shd_count(int shdcnt) {
  if (shdcnt > kMaxShades) shdcnt = kMaxShades;
  return (shdcnt < 1) ? 1 : shdcnt;
}

double shd_angle(double angle) {
  double a = std::fmod(angle, 360.0);
  if (a < 0) a += 360.0;
  // A tiny negative remainder plus 360 rounds to 360 itself, which is 0.
  if (!(a < 360.0)) a = 0;
  return a;
}

void shd_rgb(int colcnt, int white, int shdcnt, double angle, int i, int k, unsigned short rgb[3]) {
  double v = shade_scale(shdcnt, k);
  white = white ? 1 : 0;
  if (colcnt <= 0) {
    int level = static_cast<int>(std::floor(v));
    rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned short>(white ? 65535 - level : level);
    return;
  }
  double comp[3];
  hue_components(i * (3.0 / colcnt) + shd_angle(angle) / 120.0, comp);
  for (int c = 0; c < 3; c++) rgb[c] = channel(comp[c], v, white);
}

int shd_palette(const char *name) {
  if (!name) return -1;
  for (int p = 0; p < SHD_PALETTES; p++)
    if (std::strcmp(name, kPalettes[p].name) == 0) return p;
  return -1;
}

const char *shd_palette_name(int palette) {
  return palette >= 0 && palette < SHD_PALETTES ? kPalettes[palette].name : nullptr;
}

const char *shd_palette_names() {
  static const std::string list = [] {
    std::string l;
    for (int p = 0; p < SHD_PALETTES; p++)
      l += std::string(p == 0 ? "" : p + 1 == SHD_PALETTES ? " or " : ", ") + kPalettes[p].name;
    return l;
  }();
  return list.c_str();
}

void shd_pfull(int palette, int white, int i, double comp[3]) {
  assert(palette > SHD_CIRCLE && palette < SHD_PALETTES && i >= 0);
  const PALETTE &p = kPalettes[palette];
  const int others = p.count - 1;          // the colours but black
  const int first = white ? p.count : others;  // taken once, in order
  int round = 0, at = i;
  if (i >= first) {
    round = 1 + (i - first) / others;
    at = (i - first) % others;
  }
  const RGB8 &c = p.colours[at];
  const double rgb[3] = {c.r / 255.0, c.g / 255.0, c.b / 255.0};
  const double keep = std::ldexp(1.0, -round);  // 2^-r of the way is left
  for (int k = 0; k < 3; k++)
    comp[k] = round == 0 ? rgb[k] : white ? rgb[k] * keep : 1 - (1 - rgb[k]) * keep;
}

void shd_prgb(int palette, int colcnt, int white, int shdcnt, double angle, int i, int k,
              unsigned short rgb[3]) {
  if (palette <= SHD_CIRCLE || palette >= SHD_PALETTES || colcnt <= 0) {
    shd_rgb(colcnt, white, shdcnt, angle, i, k, rgb);
    return;
  }
  white = white ? 1 : 0;
  double comp[3];
  shd_pfull(palette, white, i, comp);
  double v = shade_scale(shdcnt, k);
  for (int c = 0; c < 3; c++) rgb[c] = channel(comp[c], v, white);
}

unsigned char shd_channel8(unsigned short channel) { return static_cast<unsigned char>(channel >> 8); }
