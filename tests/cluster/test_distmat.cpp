// Distance vectors and distance matrices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cluster/distmat.h"
#include "table_fixture.h"
#include "util/select.h"

namespace {

struct Vec {
  std::vector<double> d;
  std::vector<int> id;
};

// dv_fromtab into fresh buffers; ids start as -5 so untouched ones show.
Vec dv(const TABLE *tab, int k, const TUPLE *ref = nullptr) {
  Vec v{std::vector<double>(static_cast<size_t>(tab->cnt), -9.0), std::vector<int>(static_cast<size_t>(tab->cnt), -5)};
  dv_fromtab(v.d.data(), tab->cnt, v.id.data(), k, tab, ref);
  return v;
}

// One real attribute; the reference point is its current value 0.
struct Line {
  ATTSET *set = set_of({ATT_REAL});
  TABLE *tab;
  explicit Line(const std::vector<double> &xs) {
    std::vector<std::vector<double>> rows;
    for (double x : xs) rows.push_back({x});
    tab = table_of(set, rows);
    set->atts[0]->inst.f = 0;
  }
  ~Line() {
    tab_delete(tab, 0);
    as_delete(set);
  }
};

TEST(DistVector, NearestAmongEqualDistancesTakesTheHighestIndices) {
  Line l({1, -1, 1, -1, 5});
  Vec v = dv(l.tab, 3);
  EXPECT_EQ(std::vector<int>(v.id.begin(), v.id.begin() + 3), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(std::vector<double>(v.d.begin(), v.d.begin() + 3), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(v.id[3], -5);  // nothing written past |k|
}

TEST(DistVector, NearestFarthestAndFull) {
  Line l({0, 3, 1, -4, 2});  // squared distances 0, 9, 1, 16, 4
  Vec near = dv(l.tab, 2);
  EXPECT_EQ(near.id[0], 0);
  EXPECT_EQ(near.id[1], 2);
  EXPECT_EQ(near.d[1], 1.0);
  Vec far = dv(l.tab, -2);
  EXPECT_EQ(far.id[0], 3);
  EXPECT_EQ(far.id[1], 1);
  EXPECT_EQ(far.d[0], 16.0);
  EXPECT_EQ(far.d[1], 9.0);
  for (int k : {0, 5, 9, -5}) {
    Vec full = dv(l.tab, k);
    EXPECT_EQ(full.d, (std::vector<double>{0, 9, 1, 16, 4})) << k;
    EXPECT_EQ(full.id, std::vector<int>(5, -5)) << k;
  }
}

TEST(DistVector, SkipsTheReferenceOnlyAsTheSameRecord) {
  Line l({0, 5, 0});
  Vec self = dv(l.tab, 1, l.tab->tpls[0]);
  EXPECT_EQ(self.id[0], 2);  // the duplicate, not the tuple itself
  EXPECT_EQ(self.d[0], 0.0);
  // The full form does not skip.
  EXPECT_EQ(dv(l.tab, 0, l.tab->tpls[1]).d, (std::vector<double>{25, 0, 25}));

  TABLE *other = table_of(l.set, {{5}});
  Vec copy = dv(l.tab, 1, other->tpls[0]);  // equal values, another record
  EXPECT_EQ(copy.id[0], 1);
  EXPECT_EQ(copy.d[0], 0.0);
  tab_delete(other, 0);
}

TEST(DistVector, UnadmittedEntriesAreHarmless) {
  // Not-a-number distances are never admitted, so fewer than |k| tuples
  // qualify: the rest must still name a valid tuple and be skippable.
  Line l({NAN, 2, NAN, NAN});
  for (int k : {3, -3}) {
    Vec v = dv(l.tab, k);
    EXPECT_EQ(v.id[0], 1);
    EXPECT_EQ(v.d[0], 4.0);
    for (int q = 1; q < 3; q++) {
      EXPECT_EQ(v.d[q], 0.0);
      EXPECT_GE(v.id[q], 0);
      EXPECT_LT(v.id[q], 4);
    }
  }
}

TEST(DistVector, SelectionAndTypes) {
  // a0 nominal, a1 integer, a2 real, a3 real but unselected.
  ATTSET *set = set_of({ATT_NOMINAL, ATT_INTEGER, ATT_REAL, ATT_REAL});
  TABLE *tab = table_of(set, {{0, 3, 0.5, 100}, {7, -1, 0.5, -100}, {2, 3, 2.5, 0}});
  set->atts[3]->mark = -1;
  set_inst(set, {2, 1, 0.5, 1e9});
  // Nominal mismatches count 1 whatever the value ids.
  EXPECT_EQ(dv(tab, 0).d, (std::vector<double>{1 + 4, 1 + 4, 0 + 4 + 4}));
  set->atts[0]->mark = -1;
  set->atts[1]->mark = 1;  // positive marks select too
  EXPECT_EQ(dv(tab, 0).d, (std::vector<double>{4, 4, 8}));
  tab_delete(tab, 0);
  as_delete(set);
}

TEST(DistVector, SumsFromTheLastSelectedAttribute) {
  // Squared differences 1e16, 1, 1 over the selected attributes: from the
  // last one on, the two ones survive; from the first on, each would round
  // away.  Reals only and a mix of types take different routes.
  for (int mid : {ATT_REAL, ATT_INTEGER}) {
    ATTSET *set = set_of({ATT_REAL, mid, ATT_REAL, ATT_REAL});
    TABLE *tab = table_of(set, {{1e8, 1, 0, 1}, {0, 0, 0, 0}});
    set->atts[2]->mark = -1;
    set_inst(set, {0, 0, 7, 0});
    EXPECT_EQ(dv(tab, 0).d[0], 1e16 + 2) << mid;
    EXPECT_EQ(dv(tab, -1).d[0], 1e16 + 2) << mid;
    tab_delete(tab, 0);
    as_delete(set);
  }
}

TEST(DistVector, TuplesOlderThanAnAttributeAgreeWithTplSqrdist) {
  ATTSET *set = set_of({ATT_REAL});
  TABLE *tab = table_of(set, {{1}, {2}});
  ASSERT_EQ(as_attadd(set, att_create("late", ATT_REAL)), 0);
  set_inst(set, {3, 4});
  ASSERT_EQ(tab_tpladd(tab, nullptr), 0);  // this one has both values
  set_inst(set, {0, 1});
  for (const TUPLE *ref : {static_cast<const TUPLE *>(nullptr), static_cast<const TUPLE *>(tab->tpls[0]),
                           static_cast<const TUPLE *>(tab->tpls[2])}) {
    Vec v = dv(tab, 0, ref);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v.d[i], tpl_sqrdist(tab->tpls[i], ref)) << i;
  }
  EXPECT_EQ(dv(tab, 0).d, (std::vector<double>{1, 4, 9 + 9}));
  tab_delete(tab, 0);
  as_delete(set);
}

// The literal computation: tpl_sqrdist per tuple and the bounded insertion
// as written down, no plan, no specialisation; entries nobody was admitted
// to (distances that are not numbers, infinite ones for the nearest) get
// distance 0 and the reference's index (or 0).
void reference_dv(double *dists, int n, int *ids, int k, const TABLE *tab, const TUPLE *ref) {
  int m = std::abs(k);
  if (k == 0 || m >= n) {
    for (int i = n - 1; i >= 0; i--) dists[i] = tpl_sqrdist(tab->tpls[i], ref);
    return;
  }
  dists[m - 1] = k > 0 ? std::numeric_limits<double>::infinity() : -1.0;
  int fill = 0, admitted = 0;
  for (int i = n - 1; i >= 0; i--) {
    if (tab->tpls[i] == ref) continue;
    double d = tpl_sqrdist(tab->tpls[i], ref);
    if (k > 0 ? !(d < dists[m - 1]) : !(d > dists[m - 1])) continue;
    int p = fill;
    while (p > 0 && (k > 0 ? dists[p - 1] > d : dists[p - 1] < d)) {
      dists[p] = dists[p - 1];
      ids[p] = ids[p - 1];
      p--;
    }
    dists[p] = d;
    ids[p] = i;
    if (fill < m - 1) fill++;
    admitted++;
  }
  for (int q = admitted; q < m; q++) {
    dists[q] = 0;
    ids[q] = ref && ref->table == tab && ref->id < n ? ref->id : 0;
  }
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

struct RandomTable {
  ATTSET *set;
  TABLE *tab;
  ~RandomTable() {
    tab_delete(tab, 0);
    as_delete(set);
  }
};

// Random types, marks and values (few distinct ones, so ties and
// duplicates occur); with specials, one real value in eight is not a
// number or infinite.  The viewer's layout has only real attributes, the
// first two selected.
RandomTable *random_table(std::mt19937 &rng, int atts, int n, bool viewer = false, bool specials = false) {
  std::vector<int> types;
  const int kinds[] = {ATT_NOMINAL, ATT_INTEGER, ATT_REAL, ATT_REAL};
  for (int a = 0; a < atts; a++) types.push_back(viewer ? ATT_REAL : kinds[rng() % 4]);
  ATTSET *set = set_of(types);
  std::uniform_real_distribution<double> real(-3, 3);
  const double odd[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  auto value = [&](int type) {
    if (type == ATT_REAL && specials && rng() % 8 == 0) return odd[rng() % 3];
    if (type == ATT_REAL) return rng() % 3 == 0 ? std::round(real(rng)) : real(rng);
    return static_cast<double>(static_cast<int>(rng() % 7) - 3);
  };
  std::vector<std::vector<double>> rows(static_cast<size_t>(n));
  for (auto &row : rows)
    for (int a = 0; a < atts; a++) row.push_back(value(types[a]));
  auto *rt = new RandomTable{set, table_of(set, rows)};
  for (int a = 0; a < atts; a++) {
    set->atts[a]->mark = viewer ? (a < 2 ? a : -1) : static_cast<int>(rng() % 3) - 1;
    CELL &inst = set->atts[a]->inst;
    if (types[a] == ATT_REAL) inst.f = static_cast<float>(value(ATT_REAL));
    else inst.n = static_cast<int32_t>(value(types[a]));
  }
  return rt;
}

TEST(DistVector, SameBitsAsTheLiteralComputation) {
  std::mt19937 rng(2024);
  // Attribute counts beyond what a plan holds take the generic path.
  for (int atts : {1, 2, 2, 3, 5, 8, 70}) {
    for (int round = 0; round < 6; round++) {
      const int n = 1 + static_cast<int>(rng() % 40);
      RandomTable *rt = random_table(rng, atts, n, round == 0);
      const TUPLE *refs[] = {nullptr, rt->tab->tpls[rng() % static_cast<unsigned>(n)]};
      for (const TUPLE *ref : refs) {
        for (int k : {0, 1, 3, -1, -4, n - 1, n, -n}) {
          std::vector<double> got(static_cast<size_t>(n), -9), want(static_cast<size_t>(n), -9);
          std::vector<int> gid(static_cast<size_t>(n), -5), wid(static_cast<size_t>(n), -5);
          dv_fromtab(got.data(), n, gid.data(), k, rt->tab, ref);
          reference_dv(want.data(), n, wid.data(), k, rt->tab, ref);
          EXPECT_TRUE(same_bits(got, want)) << "atts " << atts << " n " << n << " k " << k;
          EXPECT_EQ(gid, wid) << "atts " << atts << " n " << n << " k " << k;
        }
      }
      delete rt;
    }
  }
}

// Lists longer than the selection keeps sorted all along, up to one
// short of the table, over ties, duplicates and distances that are not
// numbers or infinite.
TEST(DistVector, LongListsSameBitsAsTheLiteralComputation) {
  std::mt19937 rng(2025);
  for (int atts : {1, 2, 3, 6}) {
    for (int round = 0; round < 4; round++) {
      const int n = 60 + static_cast<int>(rng() % 400);
      RandomTable *rt = random_table(rng, atts, n, round == 0, round >= 2);
      const TUPLE *refs[] = {nullptr, rt->tab->tpls[rng() % static_cast<unsigned>(n)]};
      for (const TUPLE *ref : refs) {
        for (int k : {SEL_SORTED, SEL_SORTED + 1, n / 2, n - 2, n - 1, -(n / 2), -(n - 2), -(n - 1)}) {
          std::vector<double> got(static_cast<size_t>(n), -9), want(static_cast<size_t>(n), -9);
          std::vector<int> gid(static_cast<size_t>(n), -5), wid(static_cast<size_t>(n), -5);
          dv_fromtab(got.data(), n, gid.data(), k, rt->tab, ref);
          reference_dv(want.data(), n, wid.data(), k, rt->tab, ref);
          const std::string what = "atts " + std::to_string(atts) + " round " + std::to_string(round) +
                                   " n " + std::to_string(n) + " k " + std::to_string(k);
          EXPECT_TRUE(same_bits(got, want)) << what;
          EXPECT_EQ(gid, wid) << what;
        }
      }
      delete rt;
    }
  }
}

TEST(DistMatrix, KindsAndInitialContents) {
  struct Case {
    int n, k;
    int stored;
    bool neighbours;
  };
  const Case cases[] = {{5, 2, 2, true}, {5, -2, -2, true}, {5, 4, 4, true},  {5, 5, 0, false},
                        {5, 0, 0, false}, {5, -9, 0, false}, {1, 1, 0, false}, {0, 0, 0, false}};
  for (const auto &c : cases) {
    DISTMAT *dm = dm_create(c.n, c.k);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->tuples, c.n);
    EXPECT_EQ(dm->neighbours, c.stored) << c.n << "," << c.k;
    EXPECT_EQ(dm->ids != nullptr, c.neighbours) << c.n << "," << c.k;
    int cols = c.neighbours ? std::abs(c.k) : c.n;
    for (int i = 0; i < c.n; i++)
      for (int j = 0; j < cols; j++) {
        int id = -5;
        EXPECT_EQ(dm_getdist(dm, i, j, &id), 0.0);
        EXPECT_EQ(id, c.neighbours ? 0 : -5);
      }
    dm_delete(dm);
  }
  EXPECT_EQ(dm_create(-1, 0), nullptr);
}

TEST(DistMatrix, FullMatrixIsSymmetric) {
  ATTSET *set = set_of({ATT_REAL, ATT_NOMINAL});
  TABLE *tab = table_of(set, {{0, 1}, {1, 1}, {3, 2}, {-2, 1}, {0.5, 3}});
  DISTMAT *dm = dm_create(5, 0);
  dm_fromtab(dm, tab);
  for (int i = 0; i < 5; i++)
    for (int j = 0; j < 5; j++) {
      double want = i == j ? 0.0 : tpl_sqrdist(tab->tpls[j], tab->tpls[i]);
      EXPECT_EQ(dm_getdist(dm, i, j, nullptr), want) << i << "," << j;
    }
  EXPECT_EQ(dm_getdist(dm, 2, 4, nullptr), dm_getdist(dm, 4, 2, nullptr));
  EXPECT_EQ(dm_getdist(dm, 2, 4, nullptr), 6.25 + 1);
  EXPECT_EQ(dm_getdist(dm, 3, 3, nullptr), 0.0);
  dm_delete(dm);
  tab_delete(tab, 0);
  as_delete(set);
}

TEST(DistMatrix, NeighboursIncludeDuplicatesButNotTheTupleItself) {
  Line l({4, 0, 4, 1, 9});
  DISTMAT *dm = dm_create(5, 2);
  dm_fromtab(dm, l.tab);
  struct Want {
    int id0, id1;
    double d0, d1;
  };
  const Want want[] = {{2, 3, 0, 9}, {3, 2, 1, 16}, {0, 3, 0, 9}, {1, 2, 1, 9}, {2, 0, 25, 25}};
  for (int i = 0; i < 5; i++) {
    int id0, id1;
    EXPECT_EQ(dm_getdist(dm, i, 0, &id0), want[i].d0) << i;
    EXPECT_EQ(dm_getdist(dm, i, 1, &id1), want[i].d1) << i;
    EXPECT_EQ(id0, want[i].id0) << i;
    EXPECT_EQ(id1, want[i].id1) << i;
  }
  dm_delete(dm);
}

TEST(DistMatrix, RowsMatchTheVectorOfEachTuple) {
  std::mt19937 rng(7);
  for (int k : {3, -2, 0}) {
    RandomTable *rt = random_table(rng, 4, 30);
    DISTMAT *dm = dm_create(30, k);
    dm_fromtab(dm, rt->tab);
    for (int i = 0; i < 30; i++) {
      std::vector<double> want(30);
      std::vector<int> wid(30, -5);
      reference_dv(want.data(), 30, wid.data(), k, rt->tab, rt->tab->tpls[i]);
      int cols = k ? std::abs(k) : 30;
      for (int j = 0; j < cols; j++) {
        int id = -5;
        double d = dm_getdist(dm, i, j, &id);
        EXPECT_EQ(std::memcmp(&d, &want[j], sizeof d), 0) << i << "," << j;
        if (k) {
          EXPECT_EQ(id, wid[j]);
        }
      }
    }
    dm_delete(dm);
    delete rt;
  }
}

}  // namespace
