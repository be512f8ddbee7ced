// Tables and tuples: adding, moving, removing, deleting, and the squared
// distance between tuples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "table/table.h"
#include "table_support.h"

namespace {

int tuples_deleted;
void counting_tpl_delete(TUPLE *t) {
  EXPECT_EQ(t->table, nullptr);
  EXPECT_EQ(t->id, -1);
  tuples_deleted++;
  tpl_delete(t);
}

TEST(Table, TupleFromCurrentValues) {
  SetPtr set = make_set({{"x", ATT_REAL}, {"n", ATT_INTEGER}, {"c", ATT_NOMINAL}});
  TabPtr tab(tab_create("table", set.get(), tpl_delete));
  att_valadd(set->atts[0], "1.5", 0);
  att_valadd(set->atts[1], "-7", 0);
  att_valadd(set->atts[2], "k", 0);
  set->wgt = 2.5f;
  ASSERT_EQ(tab_tpladd(tab.get(), nullptr), 0);
  set->wgt = 0.5f;
  ASSERT_EQ(tab_tpladd(tab.get(), nullptr), 0);
  const TUPLE *t = tab->tpls[0];
  EXPECT_EQ(t->attset, set.get());
  EXPECT_EQ(t->table, tab.get());
  EXPECT_EQ(t->id, 0);
  EXPECT_EQ(t->wgt, 2.5f);
  EXPECT_EQ(t->ncols, 3);
  EXPECT_EQ(t->cols[0].f, 1.5f);
  EXPECT_EQ(t->cols[1].n, -7);
  EXPECT_EQ(t->cols[2].n, 0);
  EXPECT_EQ(tab->tpls[1]->id, 1);
  EXPECT_EQ(tab->total, 3.0);
  EXPECT_STREQ(tab->name, "table");
}

TEST(Table, ArrayGrowsBy256ThenByHalfAndShrinks) {
  SetPtr set = make_set({{"x", ATT_REAL}});
  TabPtr tab(tab_create("t", set.get(), tpl_delete));
  std::vector<int> sizes;
  for (int i = 0; i < 800; i++) {
    ASSERT_EQ(tab_tpladd(tab.get(), nullptr), 0);
    sizes.push_back(tab->size);
  }
  EXPECT_EQ(sizes[0], 256);
  EXPECT_EQ(sizes[255], 256);
  EXPECT_EQ(sizes[256], 512);  // the 257th tuple
  EXPECT_EQ(sizes[511], 512);
  EXPECT_EQ(sizes[512], 768);  // the 513th
  EXPECT_EQ(tab->total, 800.0);
  // Removals shrink once twice the count falls below the capacity.
  while (tab->cnt > 300) tpl_delete(tab_tplrem(tab.get(), tab->cnt - 1));
  tab_tplrem(tab.get(), -1);
  for (int i = 0; i < 300; i++) ASSERT_EQ(tab_tpladd(tab.get(), nullptr), 0);
  EXPECT_EQ(tab->size, 512);
  while (tab->cnt > 256) tpl_delete(tab_tplrem(tab.get(), 0));
  EXPECT_EQ(tab->size, 512);
  tpl_delete(tab_tplrem(tab.get(), 0));
  EXPECT_EQ(tab->cnt, 255);
  EXPECT_EQ(tab->size, 382);
  EXPECT_EQ(tab->total, 255.0);
  EXPECT_EQ(tab->tpls[254]->id, 254);
}

TEST(Table, RemovalRenumbersAndKeepsTotal) {
  SetPtr set = make_set({{"x", ATT_REAL}});
  TabPtr tab(tab_create("t", set.get(), tpl_delete));
  for (float w : {1.0f, 2.0f, 4.0f}) {
    set->wgt = w;
    ASSERT_EQ(tab_tpladd(tab.get(), nullptr), 0);
  }
  TUPLE *t1 = tab->tpls[1], *t2 = tab->tpls[2];
  TUPLE *t0 = tab_tplrem(tab.get(), 0);
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(t0->table, nullptr);
  EXPECT_EQ(t0->id, -1);
  EXPECT_EQ(tab->cnt, 2);
  EXPECT_EQ(tab->tpls[0], t1);
  EXPECT_EQ(tab->tpls[1], t2);
  EXPECT_EQ(t1->id, 0);
  EXPECT_EQ(t2->id, 1);
  EXPECT_EQ(tab->total, 6.0);
  EXPECT_EQ(tab_tplrem(tab.get(), 5), nullptr);
  // Deleting a tuple that is in a table takes it out first.
  tpl_delete(t1);
  EXPECT_EQ(tab->cnt, 1);
  EXPECT_EQ(t2->id, 0);
  EXPECT_EQ(tab->total, 4.0);
  tpl_delete(t0);
}

TEST(Table, MovingTuplesAndEmptying) {
  SetPtr set = make_set({{"x", ATT_REAL}});
  TabPtr a(tab_create("a", set.get(), counting_tpl_delete));
  TabPtr b(tab_create("b", set.get(), counting_tpl_delete));
  for (int i = 0; i < 3; i++) ASSERT_EQ(tab_tpladd(a.get(), nullptr), 0);
  TUPLE *t = a->tpls[0];
  ASSERT_EQ(tab_tpladd(b.get(), t), 0);
  EXPECT_EQ(a->cnt, 2);
  EXPECT_EQ(a->total, 2.0);
  EXPECT_EQ(b->cnt, 1);
  EXPECT_EQ(t->table, b.get());
  EXPECT_EQ(t->id, 0);
  // Re-adding a tuple to its own table moves it to the end.
  TUPLE *first = a->tpls[0];
  ASSERT_EQ(tab_tpladd(a.get(), first), 0);
  EXPECT_EQ(a->cnt, 2);
  EXPECT_EQ(a->tpls[1], first);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(a->total, 2.0);

  tuples_deleted = 0;
  EXPECT_EQ(tab_tplrem(a.get(), -1), nullptr);
  EXPECT_EQ(tuples_deleted, 2);
  EXPECT_EQ(a->cnt, 0);
  EXPECT_EQ(a->size, 0);
  EXPECT_EQ(a->total, 0.0);
  EXPECT_EQ(a->tpls, nullptr);
  tuples_deleted = 0;
  tab_delete(b.release(), 0);
  EXPECT_EQ(tuples_deleted, 1);
  EXPECT_EQ(set->cnt, 1);  // the shared set survives
}

TEST(Table, DeleteWithSet) {
  ATTSET *set = as_create("s", att_delete);
  as_attadd(set, att_create("x", ATT_REAL));
  TABLE *tab = tab_create("t", set, tpl_delete);
  ASSERT_EQ(tab_tpladd(tab, nullptr), 0);
  tab_delete(tab, 1);  // the sanitizer build reports a leak if the set stays
}

// Tuples over one set from rows of values (reals as floats, others as ints).
struct Fixture {
  SetPtr set;
  TabPtr tab;
  explicit Fixture(std::initializer_list<std::pair<const char *, int>> atts) : set(make_set(atts)) {
    tab.reset(tab_create("t", set.get(), tpl_delete));
  }
  TUPLE *row(std::initializer_list<double> vals) {
    int i = 0;
    for (double v : vals) {
      ATT *a = set->atts[i++];
      if (a->type == ATT_REAL)
        a->inst.f = static_cast<float>(v);
      else
        a->inst.n = static_cast<int32_t>(v);
    }
    tab_tpladd(tab.get(), nullptr);
    return tab->tpls[tab->cnt - 1];
  }
};

TEST(Distance, SumsSelectedAttributes) {
  Fixture f({{"x", ATT_REAL}, {"n", ATT_INTEGER}, {"c", ATT_NOMINAL}, {"skip", ATT_REAL}});
  f.set->atts[3]->mark = -1;
  TUPLE *a = f.row({1.0, 3, 0, 100.0});
  TUPLE *b = f.row({4.0, -1, 5, -100.0});
  TUPLE *c = f.row({1.0, 3, 0, 55.0});
  TUPLE *d = f.row({1.0, 3, 7, 0.0});
  EXPECT_EQ(tpl_sqrdist(a, b), 9.0 + 16.0 + 1.0);
  EXPECT_EQ(tpl_sqrdist(b, a), tpl_sqrdist(a, b));
  EXPECT_EQ(tpl_sqrdist(a, c), 0.0);  // differ only in a deselected attribute
  EXPECT_EQ(tpl_sqrdist(a, d), 1.0);  // one nominal mismatch, whatever the ids
  EXPECT_EQ(tpl_sqrdist(a, a), 0.0);
  // b null: against the attributes' current values (those of d, set last).
  EXPECT_EQ(tpl_sqrdist(b, nullptr), tpl_sqrdist(b, d));
  f.set->atts[0]->inst.f = 2.0f;
  EXPECT_EQ(tpl_sqrdist(a, nullptr), 1.0 + 1.0);
}

TEST(Distance, SumsFromTheLastAttributeToTheFirst) {
  // Squared differences 1e16, 1, 1: added from the last attribute on, the
  // two ones survive; from the first on, each would round away.
  Fixture f({{"x", ATT_REAL}, {"n", ATT_INTEGER}, {"y", ATT_REAL}});
  TUPLE *a = f.row({1e8, 1, 1});
  TUPLE *b = f.row({0, 0, 0});
  EXPECT_EQ(tpl_sqrdist(a, b), 1e16 + 2);
}

TEST(Distance, WidensBeforeSubtracting) {
  Fixture f({{"n", ATT_INTEGER}, {"x", ATT_REAL}});
  f.set->atts[1]->mark = -1;
  TUPLE *a = f.row({2147483647, 0});
  TUPLE *b = f.row({-2147483647, 0});
  EXPECT_EQ(tpl_sqrdist(a, b), 4294967294.0 * 4294967294.0);  // no int overflow
  f.set->atts[1]->mark = 0;
  f.set->atts[0]->mark = -1;
  TUPLE *c = f.row({0, 16777216.0});  // 2^24: float spacing is 2 above it
  TUPLE *d = f.row({0, 1.0e-3});
  const double diff = 16777216.0 - static_cast<double>(1.0e-3f);
  EXPECT_EQ(tpl_sqrdist(c, d), diff * diff);
}

TEST(Distance, NullsAreNotSpecial) {
  Fixture f({{"x", ATT_REAL}, {"n", ATT_INTEGER}, {"c", ATT_NOMINAL}});
  TUPLE *a = f.row({0.0, 0, 0});
  f.set->atts[0]->inst.f = null_real();
  tab_tpladd(f.tab.get(), nullptr);
  EXPECT_TRUE(std::isnan(tpl_sqrdist(a, f.tab->tpls[1])));
  f.set->atts[0]->mark = -1;
  TUPLE *b = f.row({0.0, NULL_INT, NULL_NOM});
  const double big = 2147483648.0;
  EXPECT_EQ(tpl_sqrdist(a, b), big * big + 1.0);
}

TEST(Distance, ValuesAddedAfterTheTupleDoNotCount) {
  Fixture f({{"x", ATT_REAL}});
  TUPLE *a = f.row({1.0});
  TUPLE *b = f.row({3.0});
  as_attadd(f.set.get(), att_create("late", ATT_NOMINAL));
  EXPECT_EQ(tpl_sqrdist(a, b), 4.0);
  EXPECT_EQ(tpl_sqrdist(a, nullptr), 4.0);
}

}  // namespace
