// The neighbour matrix at scale against dm_fromtab: every id and every
// distance to the bit, over layouts, attribute selections, neighbour
// counts and thread counts, and which way the matrix was filled.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cluster/owners.h"
#include "map/neighbours.h"
#include "util/select.h"
#include "synthetic.h"

namespace {

// Empty when both matrices hold the same bits, else the first difference.
std::string difference(const DISTMAT *a, const DISTMAT *b) {
  if (a->tuples != b->tuples || a->neighbours != b->neighbours || !a->ids != !b->ids) return "shape";
  const int n = a->tuples;
  const size_t m = static_cast<size_t>(std::abs(a->neighbours));
  for (int i = 0; i < n; i++) {
    size_t cells = a->ids ? m : static_cast<size_t>(i);
    if (std::memcmp(a->dists[i], b->dists[i], cells * sizeof(double)) != 0)
      return "distances of row " + std::to_string(i);
    if (a->ids && std::memcmp(a->ids[i], b->ids[i], cells * sizeof(int)) != 0) {
      std::string s = "ids of row " + std::to_string(i) + ":";
      for (size_t q = 0; q < m; q++)
        s += " " + std::to_string(a->ids[i][q]) + "/" + std::to_string(b->ids[i][q]);
      return s;
    }
  }
  return "";
}

TEST(Neighbours, EqualDmFromtabBitForBit) {
  struct Sel {
    const char *name;
    std::vector<int> atts;
    bool spatial;  // expected for a neighbour matrix of nearest records
  } sels[] = {
      {"x and y", {SYN_X, SYN_Y}, true},
      {"y and z", {SYN_Y, SYN_Z}, true},
      {"x alone", {SYN_X}, true},
      {"three reals", {SYN_X, SYN_Y, SYN_Z}, false},
      {"a nominal one", {SYN_TAG, SYN_X}, false},
      {"an integer one", {SYN_N, SYN_Y}, false},
      {"nothing", {}, false},
  };
  struct Model {
    const char *name;
    Layout lay;
    int n;
  } models[] = {
      {"scatter", Layout::scatter, 60},   {"lattice", Layout::lattice, 90},
      {"duplicates", Layout::dupes, 40},  {"nulls", Layout::nulls, 50},
      {"many duplicates", Layout::dupes, 200}, {"large lattice", Layout::lattice, 300},
      {"clumps", Layout::clumps, 700},    {"two", Layout::scatter, 2},
  };
  for (const Model &md : models) {
    Synth syn;
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(md.name)));
    syn.objects(md.lay, md.n, 0, 12, -3, 5, rng);
    for (const Sel &sel : sels) {
      for (int a = 0; a < SYN_ATTS; a++) syn.set->atts[a]->mark = -1;
      for (int a : sel.atts) syn.set->atts[a]->mark = 0;
      const int n = md.n;
      // All records, and fewer than the table holds.
      for (int rows : {n, n > 3 ? n - 3 : n})
        for (int k : {1, 2, 5, rows / 2, rows - 2, rows - 1, rows, 0, -2}) {
          // Long lists over the smaller models only (the long rows have a
          // test of their own).
          if ((k == rows / 2 || k == rows - 2) && rows > 300) continue;
          DISTMAT_OWNER want(dm_create(rows, k));
          ASSERT_TRUE(want);
          dm_fromtab(want.get(), syn.tab);
          for (int threads : {1, 2, 3, 16}) {
            DISTMAT_OWNER got(dm_create(rows, k));
            int res = nbr_fromtab(got.get(), syn.tab, pool_of(threads));
            std::string what = std::string(md.name) + ", " + sel.name + ", " + std::to_string(rows) +
                               " records, k " + std::to_string(k) + ", " + std::to_string(threads) +
                               " threads";
            EXPECT_EQ(difference(want.get(), got.get()), "") << what;
            EXPECT_EQ(res, sel.spatial && want->neighbours > 0 ? NBR_SPATIAL : NBR_ROWS) << what;
          }
        }
    }
  }
}

// Rows long enough to be sorted by radix, over integer positions (many
// equal distances) and copies.
TEST(Neighbours, LongRowsOverTies) {
  for (Layout lay : {Layout::lattice, Layout::dupes}) {
    Synth syn;
    std::mt19937 rng(11);
    const int n = SEL_RADIX + 400;
    syn.objects(lay, n, 0, 40, 0, 30, rng);
    for (int a = 0; a < SYN_ATTS; a++) syn.set->atts[a]->mark = a == SYN_X || a == SYN_Y ? 0 : -1;
    DISTMAT_OWNER want(dm_create(n, n - 1)), got(dm_create(n, n - 1));
    ASSERT_TRUE(want && got);
    dm_fromtab(want.get(), syn.tab);
    EXPECT_EQ(nbr_fromtab(got.get(), syn.tab, pool_of(3)), NBR_SPATIAL);
    EXPECT_EQ(difference(want.get(), got.get()), "");
  }
}

TEST(Neighbours, NoPoolAndOldTuples) {
  Synth syn;
  std::mt19937 rng(7);
  syn.objects(Layout::clumps, 300, 0, 10, 0, 10, rng);
  for (int a = 0; a < SYN_ATTS; a++) syn.set->atts[a]->mark = a == SYN_X || a == SYN_Y ? 0 : -1;
  DISTMAT_OWNER want(dm_create(300, 4)), got(dm_create(300, 4));
  dm_fromtab(want.get(), syn.tab);
  EXPECT_EQ(nbr_fromtab(got.get(), syn.tab, nullptr), NBR_SPATIAL);
  EXPECT_EQ(difference(want.get(), got.get()), "");

  // An attribute added after the records were made and selected: the
  // records hold no value for it, and dv_fromtab's rules decide.
  ASSERT_EQ(as_attadd(syn.set, att_create("late", ATT_REAL)), 0);
  syn.set->atts[SYN_Y]->mark = -1;
  syn.set->atts[SYN_ATTS]->mark = 0;
  dm_fromtab(want.get(), syn.tab);
  EXPECT_EQ(nbr_fromtab(got.get(), syn.tab, pool_of(3)), NBR_ROWS);
  EXPECT_EQ(difference(want.get(), got.get()), "");
}

TEST(Neighbours, AStopLeavesTheRowsNotBegun) {
  Synth syn;
  std::mt19937 rng(8);
  syn.objects(Layout::scatter, 200, 0, 10, 0, 10, rng);
  for (int a = 0; a < SYN_ATTS; a++) syn.set->atts[a]->mark = a == SYN_X || a == SYN_Y ? 0 : -1;
  std::atomic<bool> stop{true};
  for (bool spatial : {true, false}) {
    if (!spatial) syn.set->atts[SYN_Z]->mark = 0;  // three attributes: row by row
    DISTMAT_OWNER dm(dm_create(200, 3)), blank(dm_create(200, 3));
    EXPECT_EQ(nbr_fromtab(dm.get(), syn.tab, pool_of(3), &stop), spatial ? NBR_SPATIAL : NBR_ROWS);
    EXPECT_EQ(difference(dm.get(), blank.get()), "") << spatial;
  }
}

}  // namespace
