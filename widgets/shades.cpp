// Shade colours: hues spaced around a colour circle or taken from a fixed
// palette (or one grey ramp), each shaded from black or from white.
#include "widgets/shades.h"

#include <cmath>
#include <cstring>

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

// The Okabe-Ito colours in 8-bit sRGB, black last so that fewer than eight
// clusters never get it.
constexpr unsigned char kOkabeIto[8][3] = {
    {230, 159, 0},    // orange
    {86, 180, 233},   // sky blue
    {0, 158, 115},    // bluish green
    {240, 228, 66},   // yellow
    {0, 114, 178},    // blue
    {213, 94, 0},     // vermillion
    {204, 121, 167},  // reddish purple
    {0, 0, 0},        // black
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
  if (std::strcmp(name, "default") == 0) return SHD_CIRCLE;
  if (std::strcmp(name, "okabe-ito") == 0) return SHD_OKABE_ITO;
  return -1;
}

void shd_prgb(int palette, int colcnt, int white, int shdcnt, double angle, int i, int k,
              unsigned short rgb[3]) {
  if (palette != SHD_OKABE_ITO || colcnt <= 0) {
    shd_rgb(colcnt, white, shdcnt, angle, i, k, rgb);
    return;
  }
  white = white ? 1 : 0;
  int cycle = white ? 8 : 7;
  int m = i % cycle;
  if (m < 0) m += cycle;
  double v = shade_scale(shdcnt, k);
  for (int c = 0; c < 3; c++) rgb[c] = channel(kOkabeIto[m][c] / 255.0, v, white);
}

unsigned char shd_channel8(unsigned short channel) { return static_cast<unsigned char>(channel >> 8); }
