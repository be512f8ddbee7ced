// Helpers shared by the model tests: description files and data tables
// written into a private directory, and a check that nothing is loaded.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "map/model.h"

// A private directory for one test's files, removed with everything in it.
class ModelFiles {
 public:
  ModelFiles() {
    char tmpl[] = "/tmp/ms-model-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (d) dir_ = d;
  }
  ~ModelFiles() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ModelFiles(const ModelFiles &) = delete;
  ModelFiles &operator=(const ModelFiles &) = delete;

  // Writes a file and returns its full path.
  std::string write(const std::string &name, const std::string &text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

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
