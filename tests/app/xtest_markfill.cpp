// Markers in their clusters' colours over a later table, in-process: when
// the clusters take longer than a glance they are computed in parts
// between events, the fills are null (grey markers) until the last part,
// and then they are the full colours of the clusters mkf_clusters gives;
// a load between parts abandons them.
#include <gtest/gtest.h>

#include <X11/Intrinsic.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/memshade.h"
#include "app/state.h"
#include "map/markfill.h"
#include "tests/support/tempdir.h"
#include "widgets/shades.h"

namespace {

// n objects and a later table of `records` records, from a seeded sequence.
void write_files(const TempDir &dir, int n, int records) {
  unsigned s = 20261226u;
  auto next = [&s] { return static_cast<double>((s = s * 1103515245u + 12345u) >> 16 & 0x7fff) / 3276.8; };
  std::string cls = "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, 0;\n  msdegs = {\n";
  std::string tab = "x y\n", later = "x y\n";
  for (int j = 0; j < n; j++) {
    const double x = next(), y = next();
    cls += "    { " + std::to_string(x / 10) + ", " + std::to_string(1 - x / 10) + ", 0.3 }" +
           (j + 1 < n ? ",\n" : " };\n};\n");
    tab += std::to_string(x) + " " + std::to_string(y) + "\n";
  }
  for (int j = 0; j < records; j++) later += std::to_string(next()) + " " + std::to_string(next()) + "\n";
  dir.write("model.cls", cls);
  dir.write("model.tab", tab);
  dir.write("later.tab", later);
}

// Handles the toolkit's events (and so its work procedures) until the
// fills are there, for at most a minute.
const unsigned long *wait_for_fills(int *rounds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const unsigned long *fills;
  *rounds = 0;
  while (!(fills = viewer::marker_fills()) && std::chrono::steady_clock::now() < until) {
    XtAppProcessEvent(ms_appctx(), XtIMAll);
    ++*rounds;
  }
  return fills;
}

TEST(MarkerFills, ALaterTablesClustersComeInPartsBetweenEvents) {
  setenv("MEMSHADE_THREADS", "2", 1);  // before the pool is made: the work per thread counts
  static char prog[] = "memshade";
  static char *argv[] = {prog, nullptr};
  ms_startup(1, argv);
  TempDir dir;
  write_files(dir, 3000, 200000);  // 6 * 10^8 distance terms: above a glance on two threads
  dcb_ptlset(nullptr, LOAD_CMDLINE, dir.at("model.cls").c_str());
  dcb_data(nullptr, LOAD_CMDLINE, dir.at("model.tab").c_str());
  dcb_data(nullptr, LOAD_CHOSEN, dir.at("later.tab").c_str());
  using viewer::mdl;
  using viewer::view;
  ASSERT_NE(mdl.table, nullptr);
  ASSERT_FALSE(mdl.objects_shown);
  view.fill = VIEW_FILL_CLUSTER;

  EXPECT_EQ(viewer::marker_fills(), nullptr) << "computed at once, not between events";
  // A load between parts abandons them: the table loaded again starts anew.
  XtAppProcessEvent(ms_appctx(), XtIMAll);
  dcb_data(nullptr, LOAD_CHOSEN, dir.at("later.tab").c_str());
  EXPECT_EQ(viewer::marker_fills(), nullptr);
  int rounds = 0;
  const unsigned long *fills = wait_for_fills(&rounds);
  ASSERT_NE(fills, nullptr);
  EXPECT_GT(rounds, 1) << "in one part";

  std::vector<int> want;
  ASSERT_EQ(mkf_clusters(&mdl, &view, &want), MDL_OK);  // on this thread: the reference
  SHADES *full = shd_pcreate(viewer::display, DefaultColormap(viewer::display, viewer::screen), view.palette,
                             mdl.ptlset->clusters, view.base == VIEW_WHITE, 1, view.coloff);
  ASSERT_NE(full, nullptr);
  long wrong = 0;
  for (size_t j = 0; j < want.size(); j++)
    wrong += fills[j] != (want[j] >= 0 ? full->rows[want[j]][0] : viewer::grey);
  EXPECT_EQ(wrong, 0) << "of " << want.size();
  shd_delete(full);
}

}  // namespace
