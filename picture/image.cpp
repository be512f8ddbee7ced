// Drawing into RGB images with the pixel rules of the X server the viewer
// draws on (raster.h).
#include "picture/image.h"

#include <algorithm>
#include <exception>

#include "picture/raster.h"
#include "widgets/shades.h"

namespace {

// Pixels x0 .. x1 of row y, clipped.
void span(IMAGE *img, long long x0, long long x1, long long y, IMGRGB c) {
  if (y < 0 || y >= img->height) return;
  x0 = std::max(x0, 0LL);
  x1 = std::min(x1, static_cast<long long>(img->width) - 1);
  // Also catches spans wholly to one side: at width 10, columns 12 .. 15 are clipped to 12 .. 9, a
  // reversed range that std::fill must not get.
  if (x0 > x1) return;
  IMGRGB *row = img->pix.data() + static_cast<size_t>(y) * img->width;
  std::fill(row + x0, row + x1 + 1, c);
}

// The image as a target of the pixel rules (raster.h), in one colour.
struct ImageTarget {
  // The bounds are inclusive, so an image of width 0 has x1 = -1 and no column lies within them.
  long long x0 = 0, y0 = 0, x1, y1;
  IMAGE *img;
  IMGRGB c;
  ImageTarget(IMAGE *i, IMGRGB colour) : x1(i->width - 1LL), y1(i->height - 1LL), img(i), c(colour) {}
  void span(long long xa, long long xb, long long y) { ::span(img, xa, xb, y, c); }
  // Unlike span, this does not clip: the coordinates must already lie within x0 .. x1 and y0 ..
  // y1, or the write lands outside the row or the buffer.
  void point(long long x, long long y) {
    img->pix[static_cast<size_t>(y) * img->width + static_cast<size_t>(x)] = c;
  }
};

}  // namespace

int img_init(IMAGE *img, int w, int h, IMGRGB c) {
  // The size stays 0 x 0 until the pixels exist, so width and height never promise more than pix
  // holds, even after a failure.
  img->width = img->height = 0;
  img->pix.clear();
  if (w < 0 || h < 0) return -1;
  try {
    // Each factor is widened before multiplying; 65536 x 65536 would overflow an int.
    img->pix.assign(static_cast<size_t>(w) * static_cast<size_t>(h), c);
  } catch (const std::exception &) {  // out of memory, or more than a vector holds
    return -1;
  }
  img->width = w;
  img->height = h;
  return 0;
}

void img_point(IMAGE *img, long long x, long long y, IMGRGB c) {
  if (x < 0 || y < 0 || x >= img->width || y >= img->height) return;
  img->pix[static_cast<size_t>(y) * img->width + static_cast<size_t>(x)] = c;
}

void img_paste(IMAGE *img, int x, int y, const IMAGE *src) {
  for (int r = 0; r < src->height; r++)
    for (int c = 0; c < src->width; c++)
      img_point(img, static_cast<long long>(x) + c, static_cast<long long>(y) + r, img_get(src, c, r));
}

int img_shades(IMGSHADES *t, int palette, int colcnt, int white, int shdcnt, double angle) {
  // Zero hues still need one row of storage, the grey ramp.
  if (colcnt < 0) colcnt = 0;
  int rows = colcnt > 0 ? colcnt : 1;
  int n = shd_count(shdcnt);
  // As in img_init, the counts are set last, so a failed call leaves an empty table, which
  // img_shade must not be given.
  t->colcnt = t->shdcnt = 0;
  t->rgb.clear();
  try {
    t->rgb.resize(static_cast<size_t>(rows) * n);
  } catch (const std::exception &) {
    return -1;
  }
  for (int i = 0; i < rows; i++)
    for (int k = 0; k < n; k++) {
      unsigned short rgb[3];
      // Takes colcnt, not rows: grey mode (0) and a single hue (1) both fill one row and differ
      // only in this argument.
      shd_prgb(palette, colcnt, white, n, angle, i, k, rgb);
      t->rgb[static_cast<size_t>(i) * n + k] = {shd_channel8(rgb[0]), shd_channel8(rgb[1]), shd_channel8(rgb[2])};
    }
  t->colcnt = colcnt;
  t->shdcnt = n;
  return 0;
}

IMGRGB img_shade(const IMGSHADES *t, RNDPIX p) {
  int row = t->colcnt > 0 && p.cluster >= 0 && p.cluster < t->colcnt ? p.cluster : 0;
  // Needs shdcnt of at least 1, since std::clamp is undefined when its upper bound is below its
  // lower one.
  int k = std::clamp(p.shade, 0, t->shdcnt - 1);
  return t->rgb[static_cast<size_t>(row) * t->shdcnt + k];
}

// The stride of map is a.w even where part of the area falls outside the image, so clipped pixels
// are still stepped over in the input.
void img_map(IMAGE *img, RNDRECT a, const RNDPIX *map, const IMGSHADES *t) {
  for (int r = 0; r < a.h; r++)
    for (int c = 0; c < a.w; c++)
      img_point(img, static_cast<long long>(a.x) + c, static_cast<long long>(a.y) + r,
                img_shade(t, map[static_cast<size_t>(r) * a.w + c]));
}

void img_rect(IMAGE *img, RNDRECT r, IMGRGB c) {
  // A width of 0 or less puts the end before the start, and span then draws nothing.
  for (long long row = 0; row < r.h; row++) span(img, r.x, static_cast<long long>(r.x) + r.w - 1, r.y + row, c);
}

void img_fillcircle(IMAGE *img, int x, int y, int d, IMGRGB c) {
  ImageTarget t(img, c);
  ras_fillcircle(t, x, y, d);
}

void img_drawcircle(IMAGE *img, int x, int y, int d, IMGRGB c) {
  ImageTarget t(img, c);
  ras_drawcircle(t, x, y, d);
}

void img_line(IMAGE *img, int x0, int y0, int x1, int y1, IMGRGB c) {
  ImageTarget t(img, c);
  ras_line(t, x0, y0, x1, y1);
}

namespace {

template <class FILL>
void markers(IMAGE *img, const int *xs, const int *ys, int n, int size, FILL fill, IMGRGB border) {
  // Later drawing covers earlier, so where markers overlap, the lowest record number ends up on
  // top.
  for (int j = n - 1; j >= 0; j--) {
    int bx, by, d;
    if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], size, &bx, &by, &d)) continue;
    // The fill goes first so that it cannot cover the border, and each marker is finished before
    // the next, so a marker on top hides the borders beneath it.
    img_fillcircle(img, bx, by, d, fill(j));
    img_drawcircle(img, bx, by, d, border);
  }
}

}  // namespace

void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, IMGRGB fill, IMGRGB border) {
  markers(img, xs, ys, n, size, [fill](int) { return fill; }, border);
}

// The array is indexed by record number, hidden records included, so it needs n entries even when
// few markers are drawn.
void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, const IMGRGB *fills, IMGRGB border) {
  markers(img, xs, ys, n, size, [fills](int j) { return fills[j]; }, border);
}
