// Reading a table when memory runs out.  This executable is linked with
// malloc, calloc and realloc wrapped (tests/util/alloc_limit.h), so a test
// can let a given number of the table module's allocations succeed and make
// every later one fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "table/table.h"
#include "table_support.h"
#include "tests/util/alloc_limit.h"

namespace {

using Atts = std::initializer_list<std::pair<const char *, int>>;

struct Outcome {
  int result;
  long allocations;  // made by the read itself
  std::string msg;
};

// Reads `text` as the viewer does (every mark 1) with `allowed` allocations
// granted during tab_read (-1: all of them).
Outcome read_limited(Atts atts, const std::string &text, int mode, long allowed) {
  SetPtr set = make_set(atts);
  set_marks(set.get(), 1);
  TabPtr tab(tab_create("table", set.get(), tpl_delete));
  TrdPtr trd = text_reader(text);
  granted = 0;
  budget = allowed;
  int r = tab_read(tab.get(), trd.get(), mode);
  budget = -1;
  Outcome o{r, granted, {}};
  char buf[AS_MSGSIZE];
  o.msg = as_errmsg(set.get(), buf, sizeof buf);
  return o;
}

// Every allocation of a read may be the one that fails: each failure ends
// the read with -1 and the memory message, never with a stale "no error".
TEST(TableReadNoMemory, EveryFailingAllocationIsReported) {
  struct Case {
    const char *what;
    Atts atts;
    std::string text;
    int mode;
  };
  std::string named = "x c\n", numbered;
  // More records than the first step of the tuple array, so it grows while
  // records are being read, not only for the first one.
  for (int i = 0; i < 300; i++) {
    named += std::to_string(i) + (i % 3 ? " a\n" : " b\n");
    numbered += std::to_string(i) + " " + std::to_string(-i) + "\n";
  }
  const Case cases[] = {
      {"names in a header", {{"x", ATT_REAL}, {"c", ATT_NOMINAL}}, named, RD_MARKED | RD_HEADER},
      {"numbered columns", {{"1", ATT_REAL}, {"2", ATT_REAL}}, numbered, RD_MARKED | RD_NUMNAMES},
      {"no header", {{"x", ATT_REAL}, {"y", ATT_REAL}}, numbered, RD_MARKED},
  };
  for (const Case &c : cases) {
    const Outcome full = read_limited(c.atts, c.text, c.mode, -1);
    ASSERT_EQ(full.result, 0) << c.what;
    ASSERT_GT(full.allocations, 300) << c.what;
    for (long n = 0; n < full.allocations; n++) {
      const Outcome o = read_limited(c.atts, c.text, c.mode, n);
      EXPECT_EQ(o.result, -1) << c.what << ", " << n << " granted";
      EXPECT_EQ(o.msg, "not enough memory") << c.what << ", " << n << " granted";
      if (o.result != -1 || o.msg != "not enough memory") break;  // one report a case
    }
  }
}

}  // namespace
