// Reading a user's table: what the other steps of memshade-cluster take
// from it per input record (its id, whether it was dropped) and per value
// (the double its text stands for).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/userdata.h"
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
