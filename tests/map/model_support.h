// Helpers shared by the model tests: description files (written, like the
// data tables, into a TempDir of tests/support/), and a check that nothing
// is loaded.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "map/model.h"
#include "tests/support/tempdir.h"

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
