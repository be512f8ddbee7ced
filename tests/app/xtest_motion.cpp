// Pointer motion over the drawing area, in-process: a burst of motion is
// taken up once the event queue is empty, for its last position only, so
// a fast pointer never queues up work.  pic_probe (the point the status
// line shows) is wrapped at link time, so the test counts the points the
// viewer computes.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <vector>

#include "app/memshade.h"
#include "picture/mappicture.h"

namespace {

int probes;           // pic_probe calls
double probed_x = 0;  // the horizontal value of the last one

}  // namespace

extern "C" {
bool __real__Z9pic_probeP5MODELPK7MAPVIEWddP6RNDPIXPSt6vectorIdSaIdEE(MODEL *, const MAPVIEW *, double, double,
                                                                      RNDPIX *, std::vector<double> *);
bool __wrap__Z9pic_probeP5MODELPK7MAPVIEWddP6RNDPIXPSt6vectorIdSaIdEE(MODEL *m, const MAPVIEW *v, double x, double y,
                                                                      RNDPIX *pix, std::vector<double> *degs) {
  probes++;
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

TEST(Motion, ABurstIsTakenUpOnceForItsLastPosition) {
  static char prog[] = "memshade", cls[] = MS_SOURCE_DIR "/examples/blobs.cls",
              tab[] = MS_SOURCE_DIR "/examples/blobs.tab";
  static char *argv[] = {prog, cls, tab, nullptr};
  ms_startup(3, argv);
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

}  // namespace
