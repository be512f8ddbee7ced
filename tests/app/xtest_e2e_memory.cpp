// The viewer under an address-space limit (ulimit -v, set by the shell that
// then runs it): a load that runs short of memory, from the command line or
// the file selector, and a neighbour matrix too large for what is left are
// alerts, never the end of the program, and what could be kept stays.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/keysym.h>

#include <cstdio>
#include <string>

using namespace e2e;

namespace {

// A seeded linear congruential sequence in [0, 1): the same files everywhere.
struct Lcg {
  unsigned long long s;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// n objects on two attributes with degrees in two clusters (model.cls,
// model.tab), and a later table of `big` records (big.tab) whose reading
// needs far more than the limit leaves.
void write_files(const TempDir &dir, int n, int big) {
  Lcg r{20261226u};
  std::string cls = "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n";
  std::string tab = "x\ty\n";
  char line[64];
  for (int i = 0; i < n; i++) {
    const double x = r.next() * 10, y = r.next() * 10, u = x / 10;
    std::snprintf(line, sizeof line, "    { %.3f, %.3f }%s\n", u, 1 - u, i + 1 < n ? "," : " };");
    cls += line;
    std::snprintf(line, sizeof line, "%.3f\t%.3f\n", x, y);
    tab += line;
  }
  dir.write("model.cls", cls + "};\n");
  dir.write("model.tab", tab);
  std::string b = "x\ty\n";
  b.reserve(static_cast<size_t>(big) * 10);
  for (int i = 0; i < big; i++) {
    // Inside the objects' ranges: a failed read keeps the ranges it widened.
    std::snprintf(line, sizeof line, "%.2f\t%.2f\n", 1 + r.next() * 8, 1 + r.next() * 8);
    b += line;
  }
  dir.write("big.tab", b);
}

// Starts the viewer on args in dir with an address-space limit of mb
// megabytes and four worker threads (their stacks and heaps are part of
// the address space), and waits for its window.
void start_limited(Viewer &v, int mb, const std::vector<std::string> &args, const std::string &dir) {
  v.env = {"MEMSHADE_THREADS=4"};
  ASSERT_TRUE(v.start(args, dir, {"sh", "-c", "ulimit -v " + std::to_string(mb * 1024) + " && exec \"$@\"", "sh"}));
  ASSERT_TRUE(v.wait_window()) << "no window; stderr:\n" << v.stderr_text();
}

}  // namespace

// 4 million records under 200 MB (the viewer itself takes some 40): the
// object table from the command line, then a later table through the
// selector, each run short while it is read (the reader's message: "error
// loading data:" with the place it got to, then "not enough memory").
TEST(E2EMemory, LoadThatRunsShortIsAnAlertAndKeepsWhatItCan) {
  TempDir dir;
  write_files(dir, 2000, 4000000);
  Model m;
  ASSERT_TRUE(m.load(dir.at("model.cls"), dir.at("model.tab"))) << m.error;
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_limited(v, 200, {"model.cls", "big.tab"}, dir.path()));
  // The cluster set is kept: the view asks for its data.
  dismiss_alert(v, "not enough memory");
  ASSERT_TRUE(v.running()) << v.stderr_text();
  expect_prompt(v, "Load a data table.");
  choose_file(v, XK_d, "Load Data...", "model.tab");
  expect_picture(v, m, initial_view(m), "the objects, loaded after the shortage");

  // A later table that runs short keeps the objects and the map.
  choose_file(v, XK_d, "Load Data...", "big.tab");
  dismiss_alert(v, "not enough memory");
  ASSERT_TRUE(v.running()) << v.stderr_text();
  expect_repainted(v, m, initial_view(m), "the map after the second shortage");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// 10 000 objects and a graph of 1 999 neighbours each (just within the
// graph's budget of lines): a matrix of some 230 MB under a limit of 200
// MB is refused before it is allocated, with its size; the graph is turned
// off and the map stays.
TEST(E2EMemory, NeighbourMatrixTooLargeIsRefusedWithItsSize) {
  TempDir dir;
  write_files(dir, 10000, 0);
  Model m;
  ASSERT_TRUE(m.load(dir.at("model.cls"), dir.at("model.tab"))) << m.error;
  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_limited(v, 200, {"model.cls", "model.tab"}, dir.path()));
  const View vw = initial_view(m);
  expect_picture(v, m, vw, "before");

  Window dlg = open_dialog(v, XK_n, "Neighbors...");
  ASSERT_NE(dlg, 0u);
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  key(XK_Tab);  // to the graph's count
  replace_text(dlg, "1999");
  pick_option(v, dlg, "no", "yes");
  warp(dlg, r.w / 2, r.h / 2);
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));

  dismiss_alert(v, {"not enough memory for the neighbor matrix:", "it would take",
                   "the graph is turned off (fewer neighbors need less)"});
  expect_repainted(v, m, vw, "the map without the graph");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}
