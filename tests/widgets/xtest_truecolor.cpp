// The 8-bit colour a 24-bit TrueColor server shows for the 16-bit channels
// it is asked for, read back from the server and compared with the
// display-free reduction the command-line renderer uses; the viewer's shade
// tables drawn and read back against the renderer's colours.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <vector>

#include "picture/image.h"
#include "widgets/xshades.h"

namespace {

struct Rgb8 {
  unsigned r, g, b;
  bool operator==(const Rgb8 &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Rgb8 &c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

class TrueColorDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr) << "no X display";
    int scr = DefaultScreen(dpy);
    visual = DefaultVisual(dpy, scr);
    cmap = DefaultColormap(dpy, scr);
    ASSERT_EQ(visual->c_class, TrueColor);
    ASSERT_EQ(DefaultDepth(dpy, scr), 24);
    ASSERT_EQ(visual->bits_per_rgb, 8);
  }
  void TearDown() override {
    if (dpy) XCloseDisplay(dpy);
  }
  static unsigned field(unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (!(mask & 1)) mask >>= 1, shift++;
    return static_cast<unsigned>((pixel >> shift) & mask);
  }
  // The 8-bit channels of a pixel of the default visual.
  Rgb8 shown(unsigned long pixel) const {
    return {field(pixel, visual->red_mask), field(pixel, visual->green_mask), field(pixel, visual->blue_mask)};
  }
  static Rgb8 reduced(const unsigned short rgb[3]) {
    return {shd_channel8(rgb[0]), shd_channel8(rgb[1]), shd_channel8(rgb[2])};
  }
  Display *dpy = nullptr;
  Visual *visual = nullptr;
  Colormap cmap = 0;
};

TEST_F(TrueColorDisplay, ServerKeepsTheTopEightBitsOfEachChannel) {
  // Around every 8-bit step: the values that tell truncation, rounding
  // (v + 128) >> 8 and scaling v * 255 / 65535 apart, in all three channels.
  std::vector<unsigned short> values;
  for (unsigned level = 0; level < 256; level++)
    for (unsigned low : {0u, 1u, 127u, 128u, 129u, 255u, level})  // level * 257 is the exact 8-bit colour
      values.push_back(static_cast<unsigned short>(level * 256 + low));
  size_t n = values.size();
  for (size_t j = 0; j < n; j++) {
    // Each channel runs through the table from a different place.
    unsigned short rgb[3] = {values[j], values[(j + n / 3) % n], values[(j + 2 * n / 3) % n]};
    XColor xc{};
    xc.red = rgb[0];
    xc.green = rgb[1];
    xc.blue = rgb[2];
    xc.flags = DoRed | DoGreen | DoBlue;
    ASSERT_TRUE(XAllocColor(dpy, cmap, &xc));
    ASSERT_EQ(shown(xc.pixel), reduced(rgb)) << rgb[0] << " " << rgb[1] << " " << rgb[2];
  }
}

TEST_F(TrueColorDisplay, DrawnShadeTableIsTheReducedTable) {
  struct Table {
    int palette, colcnt, white, shdcnt;
    double angle;
  };
  // Every palette, from both bases, beyond their lengths.
  const Table tables[] = {{SHD_CIRCLE, 3, 1, 256, 0},     {SHD_CIRCLE, 7, 0, 100, 45},
                          {SHD_CIRCLE, 0, 1, 256, 0},     {SHD_CIRCLE, 0, 0, 17, 0},
                          {SHD_OKABE_ITO, 12, 1, 32, 30}, {SHD_OKABE_ITO, 12, 0, 9, 0},
                          {SHD_KRZYWINSKI, 18, 1, 64, 0}, {SHD_KRZYWINSKI, 18, 0, 5, 0},
                          {SHD_KRZYWINSKI, 0, 1, 8, 0}};
  for (const Table &t : tables) {
    SCOPED_TRACE(testing::Message() << "palette " << t.palette << ", " << t.colcnt << " hues, white " << t.white
                                    << ", " << t.shdcnt << " shades");
    SHADES *shd = t.palette == SHD_CIRCLE ? shd_create(dpy, cmap, t.colcnt, t.white, t.shdcnt, t.angle)
                                          : shd_pcreate(dpy, cmap, t.palette, t.colcnt, t.white, t.shdcnt, t.angle);
    ASSERT_NE(shd, nullptr);
    IMGSHADES want;  // the renderer's colours
    ASSERT_EQ(img_shades(&want, t.palette, t.colcnt, t.white, t.shdcnt, t.angle), 0);
    int rows = t.colcnt > 0 ? t.colcnt : 1;
    // Paint every entry as one pixel and read the picture back.
    Pixmap pm = XCreatePixmap(dpy, DefaultRootWindow(dpy), shd->shdcnt, rows, 24);
    GC gc = XCreateGC(dpy, pm, 0, nullptr);
    for (int i = 0; i < rows; i++)
      for (int k = 0; k < shd->shdcnt; k++) {
        XSetForeground(dpy, gc, shd->rows[i][k]);
        XDrawPoint(dpy, pm, gc, k, i);
      }
    XImage *img = XGetImage(dpy, pm, 0, 0, shd->shdcnt, rows, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    for (int i = 0; i < rows; i++)
      for (int k = 0; k < shd->shdcnt; k++) {
        IMGRGB c = img_shade(&want, {i, k});
        ASSERT_EQ(shown(XGetPixel(img, k, i)), (Rgb8{c.r, c.g, c.b})) << "colour " << i << " shade " << k;
      }
    XDestroyImage(img);
    XFreeGC(dpy, gc);
    XFreePixmap(dpy, pm);
    shd_delete(shd);
  }
}

}  // namespace
