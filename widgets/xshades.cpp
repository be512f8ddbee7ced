// Colour shade tables: hues spaced around a colour circle or taken from a
// fixed palette (or one grey ramp), each shaded from black or from white,
// allocated in an X colormap.
#include "widgets/xshades.h"

#include <cstdlib>

ShdAllocFn shd_alloc_color = XAllocColor;
ShdFreeFn shd_free_colors = XFreeColors;

namespace {

// Frees every pixel of rows 0 .. full-1 (one call per row) and the pixels
// from index `from` to the end of row `full`, the part of that row that was
// allocated before a failure (k runs downwards).
void free_allocated(SHADES *shd, int full, int from) {
  for (int i = 0; i < full; i++) shd_free_colors(shd->display, shd->colormap, shd->rows[i], shd->shdcnt, 0);
  int partial = shd->shdcnt - from;
  if (partial > 0) shd_free_colors(shd->display, shd->colormap, shd->rows[full] + from, partial, 0);
}

}  // namespace

SHADES *shd_create(Display *display, Colormap colormap, int colcnt, int white, int shdcnt, double angle) {
  return shd_pcreate(display, colormap, SHD_CIRCLE, colcnt, white, shdcnt, angle);
}

SHADES *shd_pcreate(Display *display, Colormap colormap, int palette, int colcnt, int white, int shdcnt,
                    double angle) {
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
  shd->palette = palette;
  shd->colcnt = colcnt;
  shd->white = white ? 1 : 0;
  shd->shdcnt = n;
  shd->rows = reinterpret_cast<unsigned long **>(shd + 1);
  for (int i = 0; i < nrows; i++) {
    shd->rows[i] = block + static_cast<size_t>(i) * static_cast<size_t>(n);
    for (int k = n - 1; k >= 0; k--) {  // the full colour first
      unsigned short rgb[3];
      shd_prgb(palette, colcnt, shd->white, n, shd->angle, i, k, rgb);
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
