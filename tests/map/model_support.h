// Helpers shared by the model tests: description files (written, like the
// data tables, into a TempDir of tests/support/), a check that nothing is
// loaded, and what a model holds as text.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "map/model.h"
#include "tests/support/tempdir.h"
#include "util/pool.h"

// A description file: the domains, then a cluster set of n objects in two
// clusters with the given parameter line ("alpha, beta, gamma, k[, normalized]").
inline std::string description(const std::string &domains, int n, const std::string &params = "2, 0, 1, 0") {
  std::string s = domains + "\nptlset = {\n  params = " + params + ";\n  msdegs = {\n";
  for (int j = 0; j < n; j++) {
    double u = (j + 0.5) / n;
    s += "    { " + std::to_string(u) + ", " + std::to_string(1 - u) + " }" + (j + 1 < n ? ",\n" : "\n");
  }
  return s + "  };\n};\n";
}

// Nothing loaded: what a failed cluster-set load must leave behind.
inline void expect_empty(const MODEL &m) {
  EXPECT_EQ(m.attset, nullptr);
  EXPECT_EQ(m.ptlset, nullptr);
  EXPECT_EQ(m.ptltab, nullptr);
  EXPECT_EQ(m.table, nullptr);
  EXPECT_EQ(m.distmat, nullptr);
  EXPECT_EQ(m.attcnt, 0);
  EXPECT_EQ(m.domcnt, 0);
  EXPECT_EQ(m.names, nullptr);
  EXPECT_EQ(m.map_fwd, nullptr);
  EXPECT_EQ(m.ranges, nullptr);
  EXPECT_EQ(m.dists, nullptr);
  EXPECT_EQ(m.scales, nullptr);
  EXPECT_EQ(m.offs, nullptr);
  EXPECT_EQ(m.nbids, nullptr);
}

// How a model reads its files: one reading (a pool of one thread), or in
// pieces of one byte, behind every line and record, on four threads.
inline PIECES sequential_reading() {
  static POOL *one = pool_create(1);
  return {one, 0};
}
inline PIECES tiny_pieces() {
  static POOL *four = pool_create(4);
  return {four, 1};
}

// Everything a model holds but its neighbour matrix, as text: the
// attributes (ranges and current values bit for bit, nominal values), the
// cluster set (degrees bit for bit), both tables (cells bit for bit,
// weights, total), the derived arrays with the axis intervals and the last
// message.
inline std::string model_state(const MODEL &m) {
  auto f = [](float v) { return std::to_string(std::bit_cast<uint32_t>(v)); };
  auto d = [](double v) { return std::to_string(std::bit_cast<uint64_t>(v)); };
  std::string s = "domcnt " + std::to_string(m.domcnt) + " attcnt " + std::to_string(m.attcnt) + " msg " + m.ldmsg;
  if (const ATTSET *set = m.attset) {
    s += "\nset wgt " + f(set->wgt);
    for (int i = 0; i < set->cnt; i++) {
      const ATT *a = set->atts[i];
      const bool real = a->type == ATT_REAL;
      s += "\natt " + std::string(a->name) + " " + std::to_string(a->type) + " mark " + std::to_string(a->mark) +
           " " + (real ? f(a->min.f) + " " + f(a->max.f) + " " + f(a->inst.f)
                       : std::to_string(a->min.n) + " " + std::to_string(a->max.n) + " " + std::to_string(a->inst.n));
      for (int v = 0; v < a->nvals; v++) s += " " + std::string(a->vals[v]->text());
    }
  }
  if (const PTLSET *ps = m.ptlset) {
    s += "\nptlset " + std::to_string(ps->clusters) + " " + std::to_string(ps->objects) + " " +
         std::to_string(ps->neighbours) + " " + std::to_string(ps->normalized) + " " + d(ps->msexp) + " " +
         d(ps->msoff) + " " + d(ps->trexp) + "\n";
    for (size_t i = 0; i < static_cast<size_t>(ps->objects) * ps->clusters; i++) s += d(ps->degrees[i]) + " ";
  }
  for (const TABLE *tab : {m.ptltab, m.table}) {
    if (!tab) continue;
    s += "\ntable " + std::to_string(tab->cnt) + " total " + d(tab->total) + (tab == m.ptltab ? " objects" : "");
    for (int j = 0; j < tab->cnt; j++) {
      const TUPLE *t = tab->tpls[j];
      s += "\n" + std::to_string(t->id) + " w " + f(t->wgt);
      for (int i = 0; i < t->ncols; i++) s += " " + std::to_string(t->cols[i].n);
    }
  }
  for (int i = 0; i < m.attcnt; i++)
    s += "\naxis " + std::string(m.names[i]) + " " + std::to_string(m.map_fwd[i]) + " " + d(m.ranges[i].min) + " " +
         d(m.ranges[i].max) + " " + d(m.scales[i]) + " " + d(m.offs[i]);
  return s;
}
