// The watch cursor: defined on the top-level shell, so that it shows over
// every part of the main window that has no cursor of its own.
#include "app/busy.h"

#include <X11/cursorfont.h>

#include "app/state.h"

namespace viewer {
namespace {

int depth;     // open begins
bool shown;    // the watch is defined

}  // namespace

void busy_begin() {
  if (depth++ > 0 || !display || !XtIsRealized(w_top)) return;
  static Cursor watch = XCreateFontCursor(display, XC_watch);  // kept until exit
  XDefineCursor(display, XtWindow(w_top), watch);
  XFlush(display);  // the work that follows makes no requests for a while
  shown = true;
}

void busy_end() {
  if (depth == 0 || --depth > 0 || !shown) return;
  shown = false;
  XUndefineCursor(display, XtWindow(w_top));
  XFlush(display);
}

BusyCursor::BusyCursor(bool on) : on_(on) {
  if (on_) busy_begin();
}

BusyCursor::~BusyCursor() {
  if (on_) busy_end();
}

}  // namespace viewer
