// The watch cursor over the main window while the viewer cannot answer: a
// scope guard, so the cursor is restored on every path out of the work.
#pragma once

namespace viewer {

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
