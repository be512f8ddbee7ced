// Pointer motion over the drawing area, in-process: a burst of motion is
// taken up once the event queue is empty, for its last position only, so
// a fast pointer never queues up work, and never while a repaint is under
// way (the point is computed on the model the repaint's thread reads).
// pic_probe (the point the status line shows) is wrapped at link time, so
// the test counts the points the viewer computes.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <vector>

#include "app/furniture.h"
#include "app/memshade.h"
#include "app/state.h"
#include "picture/mappicture.h"

namespace {

int probes;           // pic_probe calls
int probes_busy;      // of which during a repaint
double probed_x = 0;  // the horizontal value of the last one

}  // namespace

extern "C" {
bool __real__Z9pic_probeP5MODELPK7MAPVIEWddP6RNDPIXPSt6vectorIdSaIdEE(MODEL *, const MAPVIEW *, double, double,
                                                                      RNDPIX *, std::vector<double> *);
bool __wrap__Z9pic_probeP5MODELPK7MAPVIEWddP6RNDPIXPSt6vectorIdSaIdEE(MODEL *m, const MAPVIEW *v, double x, double y,
                                                                      RNDPIX *pix, std::vector<double> *degs) {
  probes++;
  if (viewer::paint_busy()) probes_busy++;
  probed_x = x;
  return __real__Z9pic_probeP5MODELPK7MAPVIEWddP6RNDPIXPSt6vectorIdSaIdEE(m, v, x, y, pix, degs);
}
}

namespace {

void wake(XtPointer, XtIntervalId *) {}

// Handles every event queued and then the work that waits for an empty
// queue, until nothing is left.
void settle(XtAppContext app) {
  Display *d = XtDisplay(ms_toplevel());
  for (int round = 0; round < 5; round++) {
    XSync(d, False);
    while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
    XtAppAddTimeOut(app, 20, wake, nullptr);  // so that the next call returns
    XtAppProcessEvent(app, XtIMAll);
  }
}

char cls[] = MS_SOURCE_DIR "/examples/blobs.cls", tab[] = MS_SOURCE_DIR "/examples/blobs.tab";

// The viewer on the example, once per process.
void start_up() {
  static char prog[] = "memshade";
  static char *argv[] = {prog, cls, tab, nullptr};
  if (!ms_toplevel()) ms_startup(3, argv);
}

TEST(Motion, ABurstIsTakenUpOnceForItsLastPosition) {
  start_up();
  XtAppContext app = ms_appctx();
  Display *d = XtDisplay(ms_toplevel());
  Window view = XtWindow(ms_view());
  XWarpPointer(d, None, view, 0, 0, 0, 0, 5, 5);
  settle(app);
  ASSERT_GE(probes, 1) << "the pointer over the map shows no point";

  probes = 0;
  for (int i = 0; i < 300; i++) XWarpPointer(d, None, view, 0, 0, 0, 0, 10 + i % 300, 20 + i % 200);
  XWarpPointer(d, None, view, 0, 0, 0, 0, 250, 100);
  settle(app);
  EXPECT_EQ(probes, 1) << "points computed for a burst of 301 motions";
  // Column 250 of the 400 x 400 map of the example's first view.
  MODEL m;
  MODEL_GUARD guard{&m};
  DATAFMT fmt;
  ASSERT_EQ(mdl_ptlset(&m, nullptr, cls, nullptr, nullptr), MDL_OK);
  ASSERT_EQ(mdl_data(&m, nullptr, tab, &fmt, 0, 0, nullptr), MDL_OK);
  EXPECT_EQ(probed_x, m.ranges[0].min + 250 * ((m.ranges[0].max - m.ranges[0].min) / 399));
}

TEST(Motion, APointWaitsForTheRepaintUnderWay) {
  start_up();
  ms_settle();
  probes = probes_busy = 0;
  redraw(ms_view(), nullptr, nullptr, nullptr);
  ASSERT_TRUE(viewer::paint_busy()) << "the repaint is done before the pointer moves";
  viewer::status_pointer(120, 40);
  EXPECT_EQ(probes, 0) << "a point computed while the repaint's thread reads the model";
  ms_settle();
  EXPECT_EQ(probes, 1) << "the point is not shown when the repaint is done";
  EXPECT_EQ(probes_busy, 0);
  const MAPVIEW &v = viewer::view;
  EXPECT_EQ(probed_x, v.hmin + 120 * ((v.hmax - v.hmin) / (v.width - 1)));
}

}  // namespace
