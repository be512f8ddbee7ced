// The warning symbol and the logos, drawn as one-bit images.

#include "widgets/logos.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace {

// One-bit images in X bitmap layout: rows padded to whole bytes, the least
// significant bit of a byte leftmost.
template <int W, int H>
struct Bitmap {
  static constexpr int kStride = (W + 7) / 8;
  std::array<unsigned char, kStride * H> bits{};
  void set(int x, int y) { bits[static_cast<size_t>(y * kStride + x / 8)] |= 1u << (x % 8); }
  template <class Inside>
  void paint(Inside inside) {
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
        if (inside(x + 0.5, y + 0.5)) set(x, y);
  }
};

// Each logo's size and colour; the images below take their sizes from here.
constexpr DBLOGO kLogos[] = {
    {100, 100, false, 0x2f00, 0xa500, 0x6800},
    {100, 101, true, 0, 0, 0},
    {101, 100, false, 0x0000, 0x9700, 0xd800},
};

template <int I>
using LogoBitmap = Bitmap<kLogos[I].width, kLogos[I].height>;

// The warning symbol: an exclamation mark in a triangle standing on its base.
Bitmap<DB_WARNWIDTH, DB_WARNHEIGHT> make_warning() {
  Bitmap<DB_WARNWIDTH, DB_WARNHEIGHT> b;
  b.paint([](double x, double y) {
    constexpr double cx = 20.0, top = 1.0, base = 31.0, half = 19.5;
    if (y < top || y > base) return false;
    double hw = (y - top) * half / (base - top);  // half width at this row
    double dx = std::fabs(x - cx);
    if (dx > hw) return false;
    if (y > base - 2.5 || dx > hw - 3.0) return true;  // the outline
    bool bar = dx < 2.0 && y > 10.0 && y < 22.0;
    bool dot = dx < 2.0 && y > 24.0 && y < 27.5;
    return bar || dot;
  });
  return b;
}

double dist(double x, double y, double px, double py) { return std::hypot(x - px, y - py); }

// Logo 0: contour rings around three cluster centres, each pixel belonging
// to its nearest centre, so the rings meet at the cluster borders.
LogoBitmap<0> make_logo0() {
  LogoBitmap<0> b;
  b.paint([](double x, double y) {
    if (x < 2 || y < 2 || x > 98 || y > 98) return true;  // frame
    double d = std::fmin(dist(x, y, 34, 36),
                         std::fmin(dist(x, y, 67, 40), dist(x, y, 48, 70)));
    return d < 32 && std::fmod(d, 7.0) < 2.5;
  });
  return b;
}

// Logo 1: a halftone ramp of dots that grow from left to right.
LogoBitmap<1> make_logo1() {
  LogoBitmap<1> b;
  b.paint([](double x, double y) {
    constexpr double cell = 10.0;
    double r = 0.8 + 4.2 * x / 100.0;
    double fx = std::fmod(x, cell) - cell / 2, fy = std::fmod(y, cell) - cell / 2;
    return std::hypot(fx, fy) < r;
  });
  return b;
}

// Logo 2: concentric rings crossed by a diagonal band.
LogoBitmap<2> make_logo2() {
  LogoBitmap<2> b;
  b.paint([](double x, double y) {
    double d = dist(x, y, 50.5, 50.0);
    if (d > 48) return false;
    bool ring = std::fmod(d, 9.0) < 3.5;
    bool band = std::fabs((x - 50.5) - (y - 50.0)) < 6.0;
    return ring != band;
  });
  return b;
}

int logo_index(int logo) { return logo == 1 || logo == 2 ? logo : 0; }

// A bitmap of the image on w's screen: drawn on w's window once it has one,
// else on the root window.
template <int W, int H>
Pixmap to_pixmap(Widget w, const Bitmap<W, H> &bm) {
  Drawable d = XtIsRealized(w) ? XtWindow(w) : RootWindowOfScreen(XtScreen(w));
  return XCreateBitmapFromData(XtDisplay(w), d, reinterpret_cast<const char *>(bm.bits.data()), W, H);
}

}  // namespace

const DBLOGO &db_logo(int logo) { return kLogos[logo_index(logo)]; }

Pixmap db_warnbitmap(Widget w) {
  static const auto bm = make_warning();
  return to_pixmap(w, bm);
}

Pixmap db_logobitmap(Widget w, int logo) {
  switch (logo_index(logo)) {
    case 1: {
      static const auto bm = make_logo1();
      return to_pixmap(w, bm);
    }
    case 2: {
      static const auto bm = make_logo2();
      return to_pixmap(w, bm);
    }
    default: {
      static const auto bm = make_logo0();
      return to_pixmap(w, bm);
    }
  }
}
