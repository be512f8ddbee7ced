// The watch cursor over the main window while the viewer is busy: a scope
// guard, so the cursor is restored on every path out of the work, and a
// pair of calls for work that outlives its call.
#pragma once

namespace viewer {

// The watch for work that goes on after the call that began it (a repaint
// off the toolkit thread): shown from busy_begin to the matching busy_end.
// Nests with itself and with BusyCursor: the watch goes with the last end.
void busy_begin();
void busy_end();

class BusyCursor {
 public:
  // Shows the watch when on is set (the work is expected to take longer
  // than a glance); otherwise does nothing.
  explicit BusyCursor(bool on);
  ~BusyCursor();
  BusyCursor(const BusyCursor &) = delete;
  BusyCursor &operator=(const BusyCursor &) = delete;

 private:
  bool on_;
};

}  // namespace viewer
