// Loading a model when memory runs out.  This executable is linked with
// malloc, calloc and realloc wrapped (tests/util/alloc_limit.h), so a test can
// let a given number of allocations of the loader and the modules it calls
// succeed and make every later one fail.  Each failure must leave a model
// that the next load or the release handles, and, under ASan, nothing
// leaked and nothing freed twice.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "model_support.h"
#include "tests/util/alloc_limit.h"

namespace {

// The first `allowed` allocations of f succeed; the result of f.
template <class F>
int limited(long allowed, F f) {
  budget = allowed;
  int r = f();
  budget = -1;
  return r;
}

constexpr long kRunaway = 100000;  // more allocations than any load here makes

// A failed allocation in the parsers is a parse error to them; anywhere
// else in the load it is the loader's own memory result.
TEST(ModelNoMemory, ClusterSetLoadFailsWhole) {
  TempDir files;
  std::string cls = files.write("m.cls", description("dom(k) = { a, b }; dom(x) = ZZ; dom(y) = IR;", 40));
  long allowed = 0;
  for (; allowed < kRunaway; allowed++) {
    SCOPED_TRACE(allowed);
    MODEL m;
    MODEL_GUARD guard{&m};
    int nbcnt = -3;
    testing::internal::CaptureStderr();
    int r = limited(allowed, [&] { return mdl_ptlset(&m, nullptr, cls.c_str(), &nbcnt, nullptr); });
    testing::internal::GetCapturedStderr();
    if (r == MDL_OK) {
      EXPECT_EQ(m.attcnt, 2);
      EXPECT_EQ(nbcnt, 0);
      break;
    }
    EXPECT_TRUE(r == MDL_NOMEM || r == MDL_PARSE) << r;
    EXPECT_EQ(nbcnt, -3);
    expect_empty(m);
  }
  EXPECT_GT(allowed, 5);  // the loop reached the loader's own allocations
  EXPECT_LT(allowed, kRunaway);
}

// Without even a scanner the previous model stays as it was.
TEST(ModelNoMemory, NoScannerKeepsThePreviousModel) {
  TempDir files;
  std::string cls = files.write("m.cls", description("dom(x) = IR;", 2));
  MODEL m;
  MODEL_GUARD guard{&m};
  ASSERT_EQ(mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr), MDL_OK);
  const PTLSET *before = m.ptlset;
  EXPECT_EQ(limited(0, [&] { return mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr); }), MDL_NOMEM);
  EXPECT_EQ(m.ptlset, before);
}

std::string records(int n) {
  std::string s = "x y\n";
  for (int j = 0; j < n; j++) s += std::to_string(j % 7) + " " + std::to_string(j * 3 % 11) + "\n";
  return s;
}

// Each allocation of a data load may fail: the object table (normalised
// copy, marker buffer, neighbour matrix included) and a later, longer table.
TEST(ModelNoMemory, DataLoadLeavesAConsistentModel) {
  TempDir files;
  const int n = 30;
  for (const char *params : {"2, 0, 1, 3", "2, 0, 1, 3, normalized"}) {
    SCOPED_TRACE(params);
    std::string cls = files.write("m.cls", description("dom(x) = IR; dom(y) = IR;", n, params));
    std::string first = files.write("first.tab", records(n));
    std::string later = files.write("later.tab", records(3 * n));
    DATAFMT fmt;
    for (const std::string *path : {&first, &later}) {
      SCOPED_TRACE(*path);
      long allowed = 0;
      for (; allowed < kRunaway; allowed++) {
        SCOPED_TRACE(allowed);
        MODEL m;
        MODEL_GUARD guard{&m};
        ASSERT_EQ(mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr), MDL_OK);
        if (path == &later) {
          ASSERT_EQ(mdl_data(&m, nullptr, first.c_str(), &fmt, 3, 1, nullptr), MDL_OK);
        }
        const TABLE *objects = m.ptltab;
        const DISTMAT *dm = m.distmat;
        int r = limited(allowed, [&] { return mdl_data(&m, nullptr, path->c_str(), &fmt, 3, 1, nullptr); });
        if (r == MDL_OK) {
          ASSERT_NE(m.distmat, nullptr);
          break;
        }
        // The read's own shortage is a read error (1); the loader's is -1.
        ASSERT_TRUE(r == MDL_NOMEM || r == 1) << r;
        EXPECT_TRUE(m.distmat == dm || m.distmat == nullptr);  // kept, or released for the new one
        EXPECT_TRUE(path != &later || m.ptltab == objects);    // the objects stay
        EXPECT_TRUE(m.ptltab || !m.table);
        // What is left loads the next table as usual.
        ASSERT_EQ(mdl_data(&m, nullptr, first.c_str(), &fmt, 3, 1, nullptr), MDL_OK);
        ASSERT_NE(m.distmat, nullptr);
      }
      EXPECT_LT(allowed, kRunaway);
    }
  }
}

}  // namespace
