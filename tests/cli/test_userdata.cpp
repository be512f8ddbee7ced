// Reading a user's table: what the other steps of memshade-cluster take
// from it per input record (its id, whether it was dropped) and per value
// (the double its text stands for).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/userdata.h"
#include "tests/cli/chunks_read.h"
#include "tests/support/tempdir.h"

namespace {

TEST(UserData, IdsDroppedRecordsAndValuesAsRead) {
  struct Case {
    const char *what;
    std::string data;
    bool csv;
    std::vector<std::string> names, ids;
    std::vector<char> gone;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"R's row names, NA dropped",
       "\"\",\"t\",\"v\"\n\"New Hampshire\",1735171263.25,0.1\n\"b\",NA,2\n\"c, d\",1735171263.5,\"\"\n\"e\",7,1e-7\n",
       true, {"t", "v"}, {"New Hampshire", "b", "c, d", "e"}, {0, 1, 1, 0}, {1735171263.25, 0.1, 7, 1e-7}},
      {"no row names: the record numbers, empty lines and comments not counted",
       "# made by hand\nx y\n\n1 ?\n2 3\n# more\n4 5\n", false, {"x", "y"}, {"1", "2", "3"}, {1, 0, 0}, {2, 3, 4, 5}},
  };
  TempDir dir("ms-userdata");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UDREQUEST req;
    req.path = dir.write("in.csv", k.data);
    req.csv = k.csv;
    req.drop_nulls = true;
    USERDATA ud;
    std::string msg;
    ASSERT_EQ(ud_read(req, &ud, &msg), UD_OK) << msg;
    EXPECT_EQ(ud.names, k.names);
    ASSERT_EQ(ud.gone.size(), k.ids.size());
    std::vector<std::string> ids;
    for (size_t i = 0; i < ud.gone.size(); i++) ids.push_back(ud_id(ud, i));
    EXPECT_EQ(ids, k.ids);
    EXPECT_EQ(ud.gone, k.gone);
    EXPECT_EQ(ud.dropped, static_cast<size_t>(std::count(k.gone.begin(), k.gone.end(), 1)));
    ASSERT_EQ(ud.n * ud.names.size(), k.values.size());
    EXPECT_EQ(std::vector<double>(ud.values.get(), ud.values.get() + k.values.size()), k.values);
  }
}

}  // namespace

namespace {

// Reading in chunks against reading whole, over inputs that cut records
// and quoted fields at every place: the same records, ids, values and
// nulls, or the same first error, for chunks of 1 byte (every record
// longer), a few records, and segments within a chunk.
TEST(UserData, ChunksReadAsTheWhole) {
  struct Case {
    const char *what;
    std::string data;
    UDREQUEST req;  // path and columns set below
    std::vector<std::string> columns;
  };
  auto csv = [] {
    UDREQUEST r;
    r.csv = true;
    r.fmt = opt_csv_format();
    return r;
  };
  auto tab = [] { return UDREQUEST{}; };
  // Many records in the shapes R and pandas write, quoted fields with line
  // ends, empty lines and NA.
  std::string rnames = "\xef\xbb\xbf\"\",\"x\",\"note\",\"y\"\n";
  for (int i = 0; i < 30000; i++) {  // some segments of a chunk of 600000 bytes
    rnames += "\"r" + std::to_string(i) + (i % 7 == 0 ? ", with a comma\"" : "\"") + "," +
              (i % 11 == 0 ? "NA" : std::to_string(i * 0.25)) + ",";
    rnames += i % 5 == 0 ? "\"two\nlines, \"\"quoted\"\"\"" : "plain";
    rnames += "," + std::to_string(-i) + (i % 13 == 0 ? "\r\n\n" : "\n");
  }
  // A double quote inside a field that does not begin with one misleads the
  // count of quotes; quoted line ends follow.
  std::string misled = "a,b,c,d\n";
  for (int i = 0; i < 400; i++) {
    misled += std::to_string(i) + "," + (i == 37 ? "5\"x" : "t") + ",";
    misled += (i % 3 == 0 ? "\"q\n,\n\"," : "t,") + std::to_string(-i) + "\n";
  }
  std::string viewer = "# made by hand\nx y z\n";
  for (int i = 0; i < 2000; i++)
    viewer += (i % 9 == 0 ? "? " : std::to_string(i) + " ") + std::to_string(i % 17) + " z" + (i % 50 == 0 ? "\n# c\n\n" : "\n");
  std::string late = viewer;
  late.insert(late.rfind('\n', late.size() - 30) + 1, "1 oops z\n");
  std::string unclosed = "x,y\n1,2\n3,\"4\n5,6\n";
  UDREQUEST nosplit = tab();
  std::snprintf(nosplit.fmt.field, sizeof nosplit.fmt.field, " \\n");  // the line feed separates fields too
  nosplit.fmt.names = 0;
  std::string nosplit_data;
  for (int i = 0; i < 500; i++) nosplit_data += std::to_string(i) + " 2 3 4 5 6 7 8 9 10 11 " + std::to_string(-i) + "\n";
  const Case cases[] = {
      {"R's row names, quoted line ends, NA", rnames, csv(), {"y", "x"}},
      {"a stray double quote", misled, csv(), {"a", "d"}},
      {"viewer's format, comments and nulls", viewer, tab(), {"x", "y"}},
      {"an invalid value far down", late, tab(), {"y", "x"}},
      {"a quote never closed", unclosed, csv(), {"x", "y"}},
      {"no records", "x,y\n\n\n", csv(), {"y"}},
      {"separators that are more", nosplit_data, nosplit, {"2"}},
  };
  TempDir dir("ms-userdata");
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    UDREQUEST req = k.req;
    req.path = dir.write("in.csv", k.data);
    req.columns = k.columns;
    req.drop_nulls = true;
    USERDATA whole;
    std::string want_msg;
    const int want = ud_read(req, &whole, &want_msg);
    for (size_t chunk : {size_t(1), size_t(50), size_t(4096), size_t(600000), size_t(0)}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      req.chunk = chunk;
      const CHUNKSREAD r = chunks_read(req);
      EXPECT_TRUE(r.in_order);
      if (want != UD_OK && want_msg.rfind(req.path + ": no records", 0) == 0) {  // none, or all with a null
        EXPECT_EQ(r.e, UD_OK);
        EXPECT_EQ(std::count(r.gone.begin(), r.gone.end(), 0), 0);
        continue;
      }
      ASSERT_EQ(r.e, want) << r.msg;
      if (want != UD_OK) {
        EXPECT_EQ(r.msg, want_msg);
        continue;
      }
      EXPECT_EQ(r.head.names, whole.names);
      EXPECT_EQ(r.head.notes, whole.notes);
      std::vector<std::string> want_ids;
      for (size_t i = 0; i < whole.gone.size(); i++) want_ids.push_back(ud_id(whole, i));
      EXPECT_EQ(r.ids, want_ids);
      EXPECT_EQ(r.gone, whole.gone);
      ASSERT_EQ(r.values.size(), whole.n * whole.names.size());
      EXPECT_TRUE(std::equal(r.values.begin(), r.values.end(), whole.values.get()));
    }
  }
}

}  // namespace
