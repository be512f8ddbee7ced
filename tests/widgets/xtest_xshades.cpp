// A shade table allocated in, and freed from, a real X server.
#include <gtest/gtest.h>

#include "widgets/xshades.h"

namespace {

// Allocates shade tables in the default colormap of a real server, reads their pixels back and
// frees them, while an error handler counts the protocol errors the server reports. The count is
// checked last, after both tables are gone, so it covers allocation, queries and freeing alike.
int x_errors = 0;
int count_error(Display *, XErrorEvent *) {
  x_errors++;
  return 0;
}

TEST(ShadesOnDisplay, AllocatesAndFreesInTheDefaultColormap) {
  Display *dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr) << "no X display";
  XSetErrorHandler(count_error);
  int scr = DefaultScreen(dpy);
  Colormap cmap = DefaultColormap(dpy, scr);

  SHADES *shd = shd_create(dpy, cmap, 3, 0, 2, 0);
  ASSERT_NE(shd, nullptr);
  EXPECT_EQ(shd->display, dpy);
  EXPECT_EQ(shd->colormap, cmap);
  // Shade 0 is black for every hue; shade 1 the pure primaries.
  const unsigned short full[3][3] = {{65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}};
  for (int i = 0; i < 3; i++) {
    XColor c{};
    c.pixel = shd->rows[i][0];
    XQueryColor(dpy, cmap, &c);
    EXPECT_EQ(c.red | c.green | c.blue, 0) << "colour " << i;
    c.pixel = shd->rows[i][1];
    XQueryColor(dpy, cmap, &c);
    EXPECT_EQ(c.red, full[i][0]) << "colour " << i;
    EXPECT_EQ(c.green, full[i][1]) << "colour " << i;
    EXPECT_EQ(c.blue, full[i][2]) << "colour " << i;
  }
  shd_delete(shd);

  SHADES *grey = shd_create(dpy, cmap, 0, 1, 256, 0);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->rows[0][0], WhitePixel(dpy, scr));
  EXPECT_EQ(grey->rows[0][255], BlackPixel(dpy, scr));
  shd_delete(grey);

  // Xlib buffers requests and errors arrive later, so this waits for the server to let an error
  // from the last frees reach the handler before the count is read.
  XSync(dpy, False);
  EXPECT_EQ(x_errors, 0);
  XCloseDisplay(dpy);
}

}  // namespace
