// RGB images in memory, drawn the way the viewer draws its window: the map
// from a table of shade colours, markers as filled and outlined circles and
// the neighbourhood graph as lines, with the pixels a 24-bit TrueColor X
// server sets for the same requests (zero-width lines and arcs, no
// anti-aliasing).  Coordinates are pixels, x to the right and y down; the
// centre of pixel (x, y) is the point (x, y).  Anything outside the image is
// clipped.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "map/render.h"

struct IMGRGB {
  uint8_t r, g, b;
  bool operator==(const IMGRGB &) const = default;
};

constexpr IMGRGB IMG_BLACK{0, 0, 0};
constexpr IMGRGB IMG_WHITE{255, 255, 255};
// The X colour database's "grey", the viewer's marker fill.
constexpr IMGRGB IMG_GREY{190, 190, 190};

struct IMAGE {
  int width = 0, height = 0;
  std::vector<IMGRGB> pix;  // row after row, width * height
};

// Makes img a w x h image of colour c.  0, or -1 when a size is negative
// or memory runs out (img is then 0 x 0).
int img_init(IMAGE *img, int w, int h, IMGRGB c);

// The colour of pixel (x, y), which must lie inside.
inline IMGRGB img_get(const IMAGE *img, int x, int y) {
  assert(x >= 0 && x < img->width && y >= 0 && y < img->height);
  return img->pix[static_cast<size_t>(y) * img->width + x];
}

// Sets pixel (x, y) to c when it lies inside.
void img_point(IMAGE *img, long long x, long long y, IMGRGB c);

// Copies src into img with its top left corner at (x, y).
void img_paste(IMAGE *img, int x, int y, const IMAGE *src);

// The colours of a shade table as the viewer shows them: rows of shdcnt
// colours, one per hue (one in grey mode), entry 0 the base.
struct IMGSHADES {
  int colcnt = 0;  // hues, 0 in grey mode
  int shdcnt = 0;  // 1 .. 256
  std::vector<IMGRGB> rgb;  // row i at i * shdcnt
};

// The table of shd_create's arguments with the hues of palette (an
// SHDPALETTE), each 16-bit colour reduced as a 24-bit TrueColor display
// does.  0, or -1 when memory runs out.
int img_shades(IMGSHADES *t, int palette, int colcnt, int white, int shdcnt, double angle);

// The colour the viewer paints for a pixel: the winner's row (row 0 in
// grey mode or for a cluster beyond the table) at the pixel's shade, which
// is limited to the row.
IMGRGB img_shade(const IMGSHADES *t, RNDPIX p);

// Paints the a.w x a.h pixels of map (row-major, as rnd_area gives them)
// with their top left corner at (a.x, a.y).
void img_map(IMAGE *img, RNDRECT a, const RNDPIX *map, const IMGSHADES *t);

// The rectangle r, filled.
void img_rect(IMAGE *img, RNDRECT r, IMGRGB c);

// XFillArc and XDrawArc of a full circle in the d x d box with its top
// left corner at (x, y): the circle has its centre at (x + d/2, y + d/2)
// and diameter d.  A filled circle covers the pixels whose centres lie
// inside, those on the left half of its edge and its top point; the
// outline is one pixel wide and 8-connected.  Nothing for d <= 0.
void img_fillcircle(IMAGE *img, int x, int y, int d, IMGRGB c);
void img_drawcircle(IMAGE *img, int x, int y, int d, IMGRGB c);

// The zero-width line from (x0, y0) to (x1, y1), both ends included, as
// the viewer draws it: ends beyond the protocol's 16-bit coordinates are
// first moved along the line into that range.  Stepping along the longer
// axis, the other coordinate is the nearest pixel, halves away from
// (x0, y0).
void img_line(IMAGE *img, int x0, int y0, int x1, int y1, IMGRGB c);

// The viewer's markers of n records at xs, ys (xs[j] == RND_HIDDEN: not
// drawn): from the last record to the first, a circle of diameter size
// filled with fill and outlined with border, centred on the record.  A
// size beyond 32767 is drawn at 32767, and a circle whose box corner lies
// outside the 16-bit range is left out, as the viewer does.
void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, IMGRGB fill, IMGRGB border);
// The same with record j filled with fills[j].
void img_markers(IMAGE *img, const int *xs, const int *ys, int n, int size, const IMGRGB *fills, IMGRGB border);
