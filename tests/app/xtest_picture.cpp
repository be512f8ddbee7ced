// The finished picture the viewer keeps, in-process: what it hands out (for
// saving it, say) is what its drawing area shows, pixel value for pixel
// value; while a repaint is under way it hands out none.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/memshade.h"
#include "app/state.h"

namespace {

TEST(Picture, TheKeptPictureIsTheWindowsOwn) {
  static char prog[] = "memshade";
  static char *argv[] = {prog, nullptr};
  ms_startup(1, argv);
  const std::string ex = MS_SOURCE_DIR "/examples/";
  dcb_ptlset(nullptr, LOAD_CMDLINE, (ex + "blobs.cls").c_str());
  dcb_data(nullptr, LOAD_CHOSEN, (ex + "blobs.tab").c_str());
  EXPECT_FALSE(viewer::paint_picture([](const PIXBUF &) {})) << "a repaint is under way";
  ms_settle();
  Display *d = XtDisplay(ms_view());
  XSync(d, False);
  bool same = false;
  int w = 0, h = 0;
  ASSERT_TRUE(viewer::paint_picture([&](const PIXBUF &c) {
    w = c.area.w, h = c.area.h;
    XImage *xi = XGetImage(d, XtWindow(ms_view()), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                           AllPlanes, ZPixmap);
    ASSERT_NE(xi, nullptr);
    same = true;
    for (int y = 0; y < h && same; y++)
      for (int x = 0; x < w && same; x++) same = XGetPixel(xi, x, y) == pxb_get(&c, x, y);
    XDestroyImage(xi);
  }));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 400);
  EXPECT_TRUE(same);
  // A change of the model forgets it.
  viewer::paint_stop();
  EXPECT_FALSE(viewer::paint_picture([](const PIXBUF &) {}));
}

}  // namespace
