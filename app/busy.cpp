// The watch cursor: defined on the top-level shell, so that it shows over
// every part of the main window that has no cursor of its own.
#include "app/busy.h"

#include <X11/cursorfont.h>

#include "app/state.h"

namespace viewer {
namespace {

int shown;  // guards showing the watch: an inner one leaves it to the outer

}  // namespace

BusyCursor::BusyCursor(bool on) : on_(on && display && XtIsRealized(w_top)) {
  if (!on_ || shown++ > 0) return;
  static Cursor watch = XCreateFontCursor(display, XC_watch);  // kept until exit
  XDefineCursor(display, XtWindow(w_top), watch);
  XFlush(display);  // the work that follows makes no requests for a while
}

BusyCursor::~BusyCursor() {
  if (!on_ || --shown > 0) return;
  XUndefineCursor(display, XtWindow(w_top));
  XFlush(display);
}

}  // namespace viewer
