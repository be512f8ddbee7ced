// Colour shade tables: hues spaced around a colour circle (or one grey
// ramp), each shaded from black or from white, allocated in an X colormap.
#include "widgets/xshades.h"

#include <cmath>
#include <cstdlib>

ShdAllocFn shd_alloc_color = XAllocColor;
ShdFreeFn shd_free_colors = XFreeColors;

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

// Frees every pixel of rows 0 .. full-1 (one call per row) and the pixels
// from index `from` to the end of row `full`, the part of that row that was
// allocated before a failure (k runs downwards).
void free_allocated(SHADES *shd, int full, int from) {
  for (int i = 0; i < full; i++) shd_free_colors(shd->display, shd->colormap, shd->rows[i], shd->shdcnt, 0);
  int partial = shd->shdcnt - from;
  if (partial > 0) shd_free_colors(shd->display, shd->colormap, shd->rows[full] + from, partial, 0);
}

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
  int n = shd_count(shdcnt);
  double t = (n > 1) ? static_cast<double>(k) / (n - 1) : 1.0;
  double v = t * kChannelScale;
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

SHADES *shd_create(Display *display, Colormap colormap, int colcnt, int white, int shdcnt, double angle) {
  if (colcnt < 0) colcnt = 0;
  int nrows = (colcnt > 0) ? colcnt : 1;
  int n = shd_count(shdcnt);
  // The record carries its row pointers behind it; the block of pixels is
  // owned by the first row pointer.
  auto *shd = static_cast<SHADES *>(std::calloc(1, sizeof(SHADES) + static_cast<size_t>(nrows) * sizeof(unsigned long *)));
  if (!shd) return nullptr;
  auto *block = static_cast<unsigned long *>(std::malloc(static_cast<size_t>(nrows) * static_cast<size_t>(n) * sizeof(unsigned long)));
  if (!block) {
    std::free(shd);
    return nullptr;
  }
  shd->display = display;
  shd->colormap = colormap;
  shd->angle = shd_angle(angle);
  shd->colcnt = colcnt;
  shd->white = white ? 1 : 0;
  shd->shdcnt = n;
  shd->rows = reinterpret_cast<unsigned long **>(shd + 1);
  for (int i = 0; i < nrows; i++) {
    shd->rows[i] = block + static_cast<size_t>(i) * static_cast<size_t>(n);
    for (int k = n - 1; k >= 0; k--) {  // the full colour first
      unsigned short rgb[3];
      shd_rgb(colcnt, shd->white, n, shd->angle, i, k, rgb);
      XColor xc{};
      xc.red = rgb[0];
      xc.green = rgb[1];
      xc.blue = rgb[2];
      xc.flags = DoRed | DoGreen | DoBlue;
      if (!shd_alloc_color(display, colormap, &xc)) {
        free_allocated(shd, i, k + 1);
        std::free(block);
        std::free(shd);
        return nullptr;
      }
      shd->rows[i][k] = xc.pixel;
    }
  }
  return shd;
}

void shd_delete(SHADES *shd) {
  if (!shd) return;
  int nrows = (shd->colcnt > 0) ? shd->colcnt : 1;
  for (int i = 0; i < nrows; i++) shd_free_colors(shd->display, shd->colormap, shd->rows[i], shd->shdcnt, 0);
  std::free(shd->rows[0]);
  std::free(shd);
}
