// The watch cursor, in-process: every load shows it and takes it away again,
// also when the load fails; a repaint shows it only when its work is more
// than a glance, from its start until it is finished or stopped (it goes on
// off the toolkit thread: ms_settle runs the event loop until it is over).  XDefineCursor and XUndefineCursor are wrapped at link
// time, so the test sees each request the viewer makes.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/memshade.h"
#include "tests/support/tempdir.h"

namespace {

std::string requests;  // 'D' per XDefineCursor, 'U' per XUndefineCursor
Window cursor_window;  // the window of the last of them

}  // namespace

extern "C" {
int __real_XDefineCursor(Display *, Window, Cursor);
int __real_XUndefineCursor(Display *, Window);
int __wrap_XDefineCursor(Display *d, Window w, Cursor c) {
  requests += 'D';
  cursor_window = w;
  return __real_XDefineCursor(d, w, c);
}
int __wrap_XUndefineCursor(Display *d, Window w) {
  requests += 'U';
  cursor_window = w;
  return __real_XUndefineCursor(d, w);
}
}

namespace {

class Busy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>("memshade-busy");
    if (ms_toplevel()) return;
    // One worker, so that a map of some thousand objects is more than a
    // glance on any machine.
    setenv("MEMSHADE_THREADS", "1", 1);
    static char prog[] = "memshade";
    static char *argv[] = {prog, nullptr};
    ms_startup(1, argv);
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // A cluster set of n objects on a seeded scatter, with two clusters.
  static void write_model(int n, std::string *cls, std::string *tab) {
    *cls = dir_->at("big.cls");
    *tab = dir_->at("big.tab");
    std::ofstream c(*cls), t(*tab);
    c << "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n";
    t << "x y\n";
    uint32_t r = 88172645u;
    auto next = [&r] {  // xorshift, 0 .. 999
      r ^= r << 13;
      r ^= r >> 17;
      r ^= r << 5;
      return static_cast<int>(r % 1000u);
    };
    for (int j = 0; j < n; j++) {
      int x = next(), y = next();
      double u = x / 1000.0;
      t << x << " " << y << "\n";
      c << "    { " << u << ", " << 1 - u << " }" << (j + 1 < n ? ",\n" : " };\n};\n");
    }
  }

  static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> Busy::dir_;

TEST_F(Busy, EveryLoadShowsTheWatchAndTakesItAway) {
  const std::string ex = MS_SOURCE_DIR "/examples/";
  requests.clear();
  dcb_ptlset(nullptr, LOAD_CHOSEN, (ex + "blobs.cls").c_str());
  EXPECT_EQ(requests, "DU") << "cluster set";
  EXPECT_EQ(cursor_window, XtWindow(ms_toplevel()));
  requests.clear();
  dcb_data(nullptr, LOAD_CHOSEN, (ex + "blobs.tab").c_str());
  EXPECT_EQ(requests, "DU") << "data table and its small map";
  // A load that fails restores the cursor before its alert.
  requests.clear();
  dcb_data(nullptr, LOAD_CHOSEN, dir_->at("none.tab").c_str());
  EXPECT_EQ(requests, "DU") << "missing file";
  EXPECT_NE(std::string(ms_alerttext()).find("none.tab"), std::string::npos) << ms_alerttext();
  // A cancelled selection does nothing.
  requests.clear();
  dcb_data(nullptr, LOAD_CANCELLED, nullptr);
  EXPECT_EQ(requests, "");
}

TEST_F(Busy, ARepaintShowsTheWatchWhenItIsLong) {
  std::string cls, tab;
  write_model(3000, &cls, &tab);
  dcb_ptlset(nullptr, LOAD_CMDLINE, cls.c_str());  // as from the command line: no repaint yet
  requests.clear();
  dcb_data(nullptr, LOAD_CHOSEN, tab.c_str());
  EXPECT_EQ(requests, "DUD") << "the load, then its repaint, still under way";
  ms_settle();
  EXPECT_EQ(requests, "DUDU") << "the load, then its repaint";
  requests.clear();
  redraw(ms_view(), nullptr, nullptr, nullptr);
  ms_settle();
  EXPECT_EQ(requests, "DU");
  // A repaint stopped by the next one takes its watch away first.
  requests.clear();
  redraw(ms_view(), nullptr, nullptr, nullptr);
  redraw(ms_view(), nullptr, nullptr, nullptr);
  ms_settle();
  EXPECT_EQ(requests, "DUDU");
  // The small example again: its repaint is short.
  const std::string ex = MS_SOURCE_DIR "/examples/";
  dcb_ptlset(nullptr, LOAD_CMDLINE, (ex + "blobs.cls").c_str());
  dcb_data(nullptr, LOAD_CMDLINE, (ex + "blobs.tab").c_str());
  requests.clear();
  redraw(ms_view(), nullptr, nullptr, nullptr);
  ms_settle();
  EXPECT_EQ(requests, "");
}

}  // namespace
