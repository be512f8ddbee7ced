// Whole tables: reading data texts, cloning, and column normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "table/table.h"
#include "table_support.h"

namespace {

using namespace std::literals;
using Atts = std::initializer_list<std::pair<const char *, int>>;

struct Loaded {
  SetPtr set;
  TabPtr tab;
  int result;
  std::string msg;
};

// Reads `text` the way the viewer does: every mark 1, default classes.
// Reading it in pieces must leave exactly the same.
Loaded load(Atts atts, std::string_view text, int mode) {
  expect_pieces_agree(atts, 1, text, mode);
  Loaded l{make_set(atts), nullptr, 0, {}};
  set_marks(l.set.get(), 1);
  l.tab.reset(tab_create("table", l.set.get(), tpl_delete));
  TrdPtr trd = text_reader(text);
  l.result = tab_read(l.tab.get(), trd.get(), mode);
  char buf[AS_MSGSIZE];
  l.msg = as_errmsg(l.set.get(), buf, sizeof buf);
  return l;
}

const Atts xyc = {{"x", ATT_REAL}, {"y", ATT_INTEGER}, {"c", ATT_NOMINAL}};
const Atts numbered = {{"1", ATT_REAL}, {"2", ATT_REAL}};

TEST(TableRead, ViewerAcceptanceFile) {
  Loaded l = load(xyc, "# measurements\nx, y  c\n1.5 2  a\n? 4    b\n", 0x21);
  ASSERT_EQ(l.result, 0);
  ASSERT_EQ(l.tab->cnt, 2);
  EXPECT_EQ(l.tab->total, 2.0);
  const TUPLE *t0 = l.tab->tpls[0], *t1 = l.tab->tpls[1];
  EXPECT_EQ(t0->cols[0].f, 1.5f);
  EXPECT_EQ(t0->cols[1].n, 2);
  EXPECT_EQ(t0->cols[2].n, 0);
  EXPECT_EQ(std::bit_cast<uint32_t>(t1->cols[0].f), NULL_REAL_BITS);
  EXPECT_EQ(t1->cols[1].n, 4);
  EXPECT_EQ(t1->cols[2].n, 1);

  Loaded bad = load(xyc, "# measurements\nx, y  c\n1.5 2  a\n? 4    b 9\n", 0x21);
  EXPECT_EQ(bad.result, -18);
  EXPECT_EQ(bad.msg, "t.dat:4(3): wrong number of fields/columns");
  EXPECT_EQ(bad.tab->cnt, 1);  // the records before the failure stay
}

TEST(TableRead, Shapes) {
  struct Case {
    Atts atts;
    std::string_view text;
    int mode, result, cnt;
  };
  const Case cases[] = {
      {xyc, "x y c\n1 2 a\n3 4 b\n5 6 a\n", 0x21, 0, 3},
      {numbered, "1 2\n3 4\n5 6\n7 8\n", 0x22, 0, 4},
      {numbered, "1 2\n3 4\n5 6\n7 8", 0x22, 0, 4},
      {xyc, "x y c\n", 0x21, 0, 0},
      {xyc, "", 0, 0, 0},
      {xyc, "", 0x22, -17, 0},
      {xyc, "x y c\r\n1 2 a\r\n3 4 b\r\n", 0x21, 0, 2},
      {xyc, "x y c\n1 2 a\n3 4 b", 0x21, 0, 2},
      {xyc, "# a\0comment\nx y c\n1 2 a\n"sv, 0x21, 0, 1},
      {xyc, "x y c\n1 2 a\n\n", 0x21, -18, 1},
      {xyc, "1 2 a\n3 4 b\n", 0x20 | RD_ONEREC, 0, 1},
      {xyc, "x y c\n1 2 a\n", 0x21 | RD_ONEREC, 0, 0},
  };
  for (const Case &c : cases) {
    Loaded l = load(c.atts, c.text, c.mode);
    EXPECT_EQ(l.result, c.result) << c.text;
    EXPECT_EQ(l.tab->cnt, c.cnt) << c.text;
    EXPECT_EQ(l.tab->total, c.cnt) << c.text;
  }
}

TEST(TableRead, HugeLinesAndFields) {
  std::string comment = "#" + std::string(2 << 20, 'c') + "\nx y c\n1 2 a\n";
  Loaded l = load(xyc, comment, 0x21);
  EXPECT_EQ(l.result, 0);
  EXPECT_EQ(l.tab->cnt, 1);

  // An overlong nominal value is kept as its first 1024 characters.
  Loaded n = load(xyc, "x y c\n1 2 " + std::string(3 << 20, 'z') + "\n", 0x21);
  EXPECT_EQ(n.result, 0);
  EXPECT_EQ(std::strlen(n.set->atts[2]->vals[0]->text()), 1024u);

  // An overlong number is invalid; its message quotes the cut field.
  Loaded r = load(xyc, "x y c\n" + std::string(2 << 20, '7') + " 2 a\n", 0x21);
  EXPECT_EQ(r.result, -20);
  EXPECT_EQ(r.msg, "t.dat:2(1): invalid attribute value '" + std::string(1024, '7') + "'");
}

TEST(TableRead, RangeAndWeights) {
  SetPtr set = make_set(xyc);
  set_marks(set.get(), 1);
  TabPtr tab(tab_create("t", set.get(), tpl_delete));
  TrdPtr trd = text_reader("y c w\n1 a 0.5\n2 b 1.5\n");
  ASSERT_EQ(tab_read(tab.get(), trd.get(), RD_HEADER | RD_MARKED | RD_WEIGHT | RD_RANGE, 1, 2), 0);
  ASSERT_EQ(tab->cnt, 2);
  EXPECT_EQ(tab->total, 2.0);
  EXPECT_EQ(tab->tpls[0]->wgt, 0.5f);
  EXPECT_EQ(tab->tpls[1]->cols[1].n, 2);
  EXPECT_TRUE(std::isnan(tab->tpls[1]->cols[0].f));  // x is out of range
}

// A table whose records differ in every way a piece can see: nominal
// values first met anywhere, nulls, 0 and -0 at either end of a range,
// comments, blank-separated and comma-separated fields, a last record
// without a line end; then the same with a failing record at every place.
TEST(TableRead, InPiecesAsInOneReading) {
  const char *const records[] = {
      "1 2 a", "# a comment", "-0 3 b", "0,4,a", "? ? ?", "2.5 -7 c", "#", "0 5 d",
      "-0 ? b", "1e3\t2\te", "-1.5 0 a", "# c, d", "7 7 f", "0 -0 c", "3 1 g",
  };
  std::vector<std::string> lines(std::begin(records), std::end(records));
  auto text_of = [](const std::vector<std::string> &ls, bool last_lf) {
    std::string t = "x y c\n";
    for (size_t i = 0; i < ls.size(); i++) t += ls[i] + (i + 1 < ls.size() || last_lf ? "\n" : "");
    return t;
  };
  for (bool last_lf : {true, false}) expect_pieces_agree(xyc, 1, text_of(lines, last_lf), 0x21);
  const char *const faults[] = {"1 2", "1 2 a b", "x 2 a", "1 2.5 a", ""};
  for (const char *fault : faults) {
    for (size_t at = 0; at <= lines.size(); at++) {
      std::vector<std::string> ls = lines;
      ls.insert(ls.begin() + static_cast<std::ptrdiff_t>(at), fault);
      expect_pieces_agree(xyc, 1, text_of(ls, true), 0x21);
    }
  }
  // An optional nominal attribute without a column keeps its current value
  // in every tuple.
  expect_pieces_agree({{"x", ATT_REAL}, {"y", ATT_INTEGER}, {"c", ATT_NOMINAL}, {"extra", ATT_NOMINAL}}, 0,
                      text_of(lines, true), 0x21, [](ATTSET *set) {
                        att_valadd(set->atts[3], "p", 0);
                        att_valadd(set->atts[3], "q", 0);
                      });
  // Numbered columns with weights, and the records known values only.
  expect_pieces_agree(numbered, 1, "1 2 0.5\n3 4 2\n5 6 1\n7 8 -1\n9 10 0.25\n", RD_NUMNAMES | RD_MARKED | RD_WEIGHT);
  expect_pieces_agree(numbered, 1, "1 2 0.5\n3 4 2\n5 6 1\n7 8 -1\n", RD_NUMNAMES | RD_WEIGHT | RD_POSWGT);
  expect_pieces_agree(xyc, 1, "x y c\n1 2 a\n3 4 b\n5 6 a\n7 8 q\n9 9 b\n", RD_HEADER | RD_KNOWNVALS,
                      [](ATTSET *set) {
                        att_valadd(set->atts[2], "a", 0);
                        att_valadd(set->atts[2], "b", 0);
                      });
}

TEST(TableRead, InPiecesOverALargeFile) {
  // Over several windows of the default piece size, and into a table that
  // already holds tuples: ids and the total go on from them.
  std::string text = "x y c\n";
  for (int i = 0; i < 60000; i++)
    text += std::to_string(i % 97) + "." + std::to_string(i % 10) + " " + std::to_string(i) + " v" +
            std::to_string((i * 7919) % 5003) + "\n";
  auto read = [&](const PIECES *pcs) {
    SetPtr set = make_set(xyc);
    set_marks(set.get(), 1);
    TabPtr tab(tab_create("table", set.get(), tpl_delete));
    set->atts[1]->inst.n = 5;
    tab_tpladd(tab.get(), nullptr);
    TrdPtr trd = text_reader(text);
    const int r = pcs ? tab_pread(tab.get(), trd.get(), 0x21, pcs) : tab_read(tab.get(), trd.get(), 0x21);
    return read_state(r, set.get(), tab.get(), trd.get());
  };
  const std::string want = read(nullptr);
  EXPECT_NE(want.find("table cnt 60001"), std::string::npos);
  for (size_t size : {size_t{0}, size_t{4096}}) {
    const PIECES pcs{test_pool(), size};
    EXPECT_TRUE(read(&pcs) == want) << size;  // not the whole text on failure
  }
}

TEST(TableClone, SharedAndDuplicatedSets) {
  Loaded l = load(xyc, "x y c\n1 2 a\n3 4 b\n", 0x21);
  ASSERT_EQ(l.result, 0);
  l.tab->tpls[1]->wgt = 3.0f;
  l.tab->total = 4.0;
  {
    TabPtr c(tab_clone(l.tab.get(), 0));
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->name, "table");
    EXPECT_EQ(c->attset, l.set.get());
    EXPECT_EQ(c->delfn, l.tab->delfn);
    EXPECT_EQ(c->cnt, 2);
    EXPECT_EQ(c->size, 2);
    EXPECT_EQ(c->total, 4.0);
    for (int i = 0; i < 2; i++) {
      const TUPLE *s = l.tab->tpls[i], *t = c->tpls[i];
      EXPECT_NE(s, t);
      EXPECT_EQ(t->id, i);
      EXPECT_EQ(t->table, c.get());
      EXPECT_EQ(t->attset, l.set.get());
      EXPECT_EQ(t->wgt, s->wgt);
      EXPECT_EQ(std::memcmp(t->cols, s->cols, 3 * sizeof(CELL)), 0);
    }
  }  // deleting the clone leaves the source and its set intact
  EXPECT_EQ(l.tab->cnt, 2);
  EXPECT_EQ(l.tab->tpls[0]->cols[0].f, 1.0f);
  EXPECT_EQ(l.set->cnt, 3);

  TABLE *d = tab_clone(l.tab.get(), 1);
  ASSERT_TRUE(d);
  EXPECT_NE(d->attset, l.set.get());
  EXPECT_EQ(d->attset->cnt, 3);
  EXPECT_EQ(d->tpls[0]->attset, d->attset);
  EXPECT_EQ(d->attset->ncols, 3);
  tab_delete(d, 1);

  TabPtr empty(tab_create("e", l.set.get(), tpl_delete));
  TabPtr ec(tab_clone(empty.get(), 0));
  ASSERT_TRUE(ec);
  EXPECT_EQ(ec->cnt, 0);
  EXPECT_EQ(ec->tpls, nullptr);
}

TabPtr column(ATTSET *set, std::initializer_list<float> vals) {
  TabPtr tab(tab_create("t", set, tpl_delete));
  for (float v : vals) {
    set->atts[0]->inst.f = v;
    tab_tpladd(tab.get(), nullptr);
  }
  return tab;
}

TEST(TableColnorm, Examples) {
  const float nan = null_real();
  struct Case {
    std::initializer_list<float> in;
    double off, fac;
    double s, o;
    std::vector<float> out;
  };
  const double r = std::sqrt(1.5);  // 1 / sqrt(2/3)
  const Case cases[] = {
      {{1, 2, 3}, 0, 1, r, -2 * r, {static_cast<float>(-r), 0.0f, static_cast<float>(r)}},
      {{5, 5, 5}, 0, 1, 1, -5, {0, 0, 0}},
      {{2, 4, 6}, 0, -1, 0.25, -0.5, {0, 0.5f, 1}},
      {{1, nan, 3}, 10, 2, 2, 6, {8, nan, 12}},
      {{2, nan, 6}, 1, -2, 0.5, 0, {1, nan, 3}},
      {{7, 7}, 3, -1, 1, -4, {3, 3}},
      {{nan, nan}, 5, 1, 1, 0, {nan, nan}},
      {{nan}, 5, -1, 1, 0, {nan}},
      {{}, 5, 1, 1, 0, {}},
  };
  for (const Case &c : cases) {
    SetPtr set = make_set({{"v", ATT_REAL}});
    TabPtr tab = column(set.get(), c.in);
    double s = -99, o = -99;
    tab_colnorm(tab.get(), 0, &s, &o, c.off, c.fac);
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(o, c.o, 1e-12);
    ASSERT_EQ(static_cast<size_t>(tab->cnt), c.out.size());
    for (int i = 0; i < tab->cnt; i++) {
      float v = tab->tpls[i]->cols[0].f;
      if (std::isnan(c.out[i]))
        EXPECT_TRUE(std::isnan(v));
      else
        EXPECT_FLOAT_EQ(v, c.out[i]);
    }
  }
  // 1, 2, 3 become -1.2247449, 0, 1.2247449, and the map is reported.
  SetPtr set = make_set({{"v", ATT_REAL}});
  TabPtr tab = column(set.get(), {1, 2, 3});
  double s, o;
  tab_colnorm(tab.get(), 0, &s, &o, 0, 1);
  EXPECT_NEAR(tab->tpls[0]->cols[0].f, -1.2247449f, 1e-6);
  EXPECT_NEAR(s, 1.2247449, 1e-7);
  EXPECT_NEAR(o, -2.4494897, 1e-7);
  tab_colnorm(tab.get(), 0, nullptr, nullptr, 0, 1);  // either pointer may be null
}

TEST(TableColnorm, WeightsAndOtherColumns) {
  SetPtr set = make_set({{"v", ATT_REAL}, {"n", ATT_INTEGER}});
  TabPtr tab(tab_create("t", set.get(), tpl_delete));
  for (float v : {0.0f, 4.0f}) {
    set->atts[0]->inst.f = v;
    set->atts[1]->inst.n = 9;
    set->wgt = v == 0 ? 1.0f : 3.0f;
    tab_tpladd(tab.get(), nullptr);
  }
  // Sums of values are not weighted; W = 4: mean 1, variance (16 - 4) / 4.
  double s, o;
  tab_colnorm(tab.get(), 0, &s, &o, 0, 1);
  EXPECT_NEAR(s, 1 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(o, -1 / std::sqrt(3.0), 1e-12);
  // Integer columns and ids beyond the set are left alone.
  tab_colnorm(tab.get(), 1, &s, &o, 0, 1);
  EXPECT_EQ(s, 1.0);
  EXPECT_EQ(o, 0.0);
  EXPECT_EQ(tab->tpls[0]->cols[1].n, 9);
  tab_colnorm(tab.get(), 5, &s, &o, 0, 1);
  EXPECT_EQ(s, 1.0);
}

}  // namespace
