// Circles and lines drawn into an image against the same requests made of
// the X server, pixel for pixel, so that markers and graph lines in image
// files sit exactly where the viewer's window shows them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <random>
#include <string>

#include "picture/image.h"

namespace {

constexpr int W = 160, H = 120;

class DrawLikeX : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display";
    ASSERT_EQ(DefaultDepth(dpy, DefaultScreen(dpy)), 24);
    pm = XCreatePixmap(dpy, DefaultRootWindow(dpy), W, H, 24);
    gc = XCreateGC(dpy, pm, 0, nullptr);
  }
  void TearDown() override {
    if (!dpy) return;
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    XCloseDisplay(dpy);
  }
  void clear() {
    XSetForeground(dpy, gc, 0);
    XFillRectangle(dpy, pm, gc, 0, 0, W, H);
    XSetForeground(dpy, gc, 0xffffff);
    img_init(&img, W, H, IMG_BLACK);
  }
  // The pixels where the server's picture and the image differ, as
  // "x,y" pairs (at most a few, for the failure message).
  std::string differences() {
    XImage *xi = XGetImage(dpy, pm, 0, 0, W, H, AllPlanes, ZPixmap);
    std::string out;
    int n = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        bool server = XGetPixel(xi, x, y) != 0, ours = img_get(&img, x, y) == IMG_WHITE;
        if (server != ours && n++ < 6) out += std::to_string(x) + "," + std::to_string(y) + (server ? "+ " : "- ");
      }
    XDestroyImage(xi);
    return out;
  }
  // The circle in the d x d box at (x, y), filled and outlined, as the
  // server and the image draw it.
  void expect_circle(int x, int y, int d) {
    SCOPED_TRACE(testing::Message() << "d " << d << " at " << x << "," << y);
    clear();
    XFillArc(dpy, pm, gc, x, y, d, d, 0, 360 * 64);
    img_fillcircle(&img, x, y, d, IMG_WHITE);
    EXPECT_EQ(differences(), "") << "filled";
    clear();
    XDrawArc(dpy, pm, gc, x, y, d, d, 0, 360 * 64);
    img_drawcircle(&img, x, y, d, IMG_WHITE);
    EXPECT_EQ(differences(), "") << "outline";
  }
  Display *dpy = nullptr;
  Pixmap pm = 0;
  GC gc = nullptr;
  IMAGE img;
};

TEST_F(DrawLikeX, FilledAndOutlinedCirclesOfEverySize) {
  // Every diameter up to past the image's size, at corners on and off the
  // image (a box hanging over the top left, one over the bottom right).
  const int corners[][2] = {{20, 10}, {-7, -5}, {101, 63}};
  for (int d = 0; d <= 130; d++)
    for (auto [x, y] : corners) expect_circle(x, y, d);
}

TEST_F(DrawLikeX, LargeCirclesWhereTheirEdgeCrossesTheImage) {
  // Diameters far past the image, placed so that the flat top, the steep
  // left side and the diagonal of the edge each pass through it.
  for (int d : {131, 200, 255, 256, 257, 511, 1000, 1001, 4095, 10000, 32766, 32767}) {
    const int r = d / 2, diag = static_cast<int>(r * 0.7071);
    const int corners[][2] = {{W / 2 - r, -3}, {-3, H / 2 - r}, {W / 2 - r - diag, H / 2 - r - diag},
                              {W / 2 - r + diag, H / 2 - r + diag}};
    for (auto [x, y] : corners) expect_circle(x, y, d);
  }
}

TEST_F(DrawLikeX, LinesInEveryDirectionAndFromFarOutside) {
  std::mt19937 rng(16);
  auto near = [&] { return static_cast<int>(rng() % 220) - 30; };
  auto far = [&] { return static_cast<int>(rng() % 64000) - 32000; };
  auto huge = [&] { return static_cast<int>(rng() % 4000000) - 2000000; };
  for (int n = 0; n < 1500; n++) {
    int x0 = near(), y0 = near(), x1 = near(), y1 = near();
    switch (n % 5) {
      case 0:  // short: every octant and the ties between them
        x1 = x0 + static_cast<int>(rng() % 9) - 4;
        y1 = y0 + static_cast<int>(rng() % 9) - 4;
        break;
      case 1: x1 = far(); break;
      case 2: x0 = far(), y0 = far(); break;
      case 3: x1 = huge(), y1 = huge(); break;  // clipped to 16 bits first, as the viewer does
      default: break;
    }
    SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " to " << x1 << "," << y1);
    clear();
    img_line(&img, x0, y0, x1, y1, IMG_WHITE);
    // The viewer moves an end beyond 16 bits back along the line to the
    // last point inside (truncated), and so does img_line; here only the
    // far end can be outside.
    double dx = static_cast<double>(x1) - x0, dy = static_cast<double>(y1) - y0, t = 1;
    if (dx > 0) t = std::min(t, (32767.0 - x0) / dx);
    if (dx < 0) t = std::min(t, (-32768.0 - x0) / dx);
    if (dy > 0) t = std::min(t, (32767.0 - y0) / dy);
    if (dy < 0) t = std::min(t, (-32768.0 - y0) / dy);
    XDrawLine(dpy, pm, gc, x0, y0, static_cast<int>(x0 + t * dx), static_cast<int>(y0 + t * dy));
    ASSERT_EQ(differences(), "");
  }
}

}  // namespace
