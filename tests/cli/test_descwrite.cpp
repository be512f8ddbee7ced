// The memberships file: ids quoted as RFC 4180 wants them, dropped records
// kept as rows of empty fields, every degree to 17 significant digits, and
// Python's csv module reading it back as written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "cli/descwrite.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace {

// The python3 the Debian package installs (tools/install-deps).
const std::string python = "/usr/bin/python3";

// The file as Python's csv module reads it: fields separated by \x1f,
// records by \x1e.
std::string python_fields(const std::string &path) {
  // With newline='' a line break inside a quoted field reaches the csv module unchanged, so "\r\n"
  // in an id can be compared exactly. The doubled backslashes leave the escapes for Python to
  // interpret.
  const char *script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
      "    sys.stdout.write('\\x1e'.join('\\x1f'.join(r) for r in csv.reader(f)))\n";
  RunResult r = run_program({python, "-c", script, path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Leaves m.csv in d after returning its text, so python_fields can read the same file afterwards;
// a second call with the same d overwrites it.
std::string written(const TempDir &d, const std::vector<DWRECORD> &recs, const std::vector<double> &u, int c,
                    POOL *pool = nullptr) {
  const std::string path = d.at("m.csv");
  FILE *f = std::fopen(path.c_str(), "w");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(dw_memberships(f, recs, u, c, pool));
  // Closing flushes the stream; read before this, the file could lack its buffered tail.
  std::fclose(f);
  return read_file(path);
}

TEST(Memberships, FieldsQuotedWhereNeeded) {
  struct Case {
    const char *id, *field;
  };
  // A comma, a double quote, CR or LF forces quoting, while blanks, UTF-8 bytes and an empty id do
  // not. A lone double quote becomes four: one doubled, inside an enclosing pair.
  const Case cases[] = {
      {"Alabama", "Alabama"},
      {"New Hampshire", "New Hampshire"},
      {" blank around ", " blank around "},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r\nlf", "\"cr\r\nlf\""},
      {"cr\rend", "\"cr\rend\""},
  };
  for (const Case &k : cases) EXPECT_EQ(dw_csvfield(k.id), k.field) << k.id;
}

TEST(Memberships, ReadBackByPythonAsWritten) {
  TempDir d;
  // The number is the record's row in u, -1 for a dropped one, so six records share five rows: "7"
  // has row 4 and takes u[8] and u[9].
  const std::vector<DWRECORD> recs = {
      {"New Hampshire", 0}, {"a,b", 1}, {"dropped", -1}, {"say \"hi\"", 2}, {"two\r\nlines", 3}, {"7", 4}};
  // The row 0.5, 0.5 is a tie, for which cluster 0 is expected below.
  const std::vector<double> u = {0.25, 0.75, 1, 0, 0.1, 0.9, 0.5, 0.5, 1.0 / 3, 2.0 / 3};
  const std::string text = written(d, recs, u, 2);
  EXPECT_EQ(text,
            "id,degree_0,degree_1,cluster\n"
            "New Hampshire,0.25,0.75,1\n"
            "\"a,b\",1,0,0\n"
            "dropped,,,\n"
            "\"say \"\"hi\"\"\",0.10000000000000001,0.90000000000000002,1\n"
            "\"two\r\nlines\",0.5,0.5,0\n"
            "7,0.33333333333333331,0.66666666666666663,1\n");
  // The literals are split after \x1f because a hex escape takes in all hex digits that follow,
  // such as the "de" of "degree_0".
  EXPECT_EQ(python_fields(d.at("m.csv")),
            "id\x1f" "degree_0\x1f" "degree_1\x1f" "cluster\x1e"
            "New Hampshire\x1f" "0.25\x1f" "0.75\x1f" "1\x1e"
            "a,b\x1f" "1\x1f" "0\x1f" "0\x1e"
            "dropped\x1f\x1f\x1f\x1e"
            "say \"hi\"\x1f" "0.10000000000000001\x1f" "0.90000000000000002\x1f" "1\x1e"
            "two\r\nlines\x1f" "0.5\x1f" "0.5\x1f" "0\x1e"
            "7\x1f" "0.33333333333333331\x1f" "0.66666666666666663\x1f" "1");
}

// Many records over the pool: the text of one thread, and every degree
// reads back as itself.
TEST(Memberships, ManyRecordsOnAnyThreadCount) {
  TempDir d;
  const int n = 9000, c = 3;
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> u;
  std::vector<DWRECORD> recs;
  for (int j = 0; j < n; j++) {
    // Scaling b by 1 - a keeps the third degree from going negative.
    double a = unit(gen), b = unit(gen) * (1 - a);
    u.insert(u.end(), {a, b, 1 - a - b});
    recs.push_back({std::to_string(j + 2), j});
  }
  const std::string one = written(d, recs, u, c);
  POOL *pool = pool_create(7);
  ASSERT_NE(pool, nullptr);
  const std::string many = written(d, recs, u, c, pool);
  pool_delete(pool);
  // Compared as a bool so that a failure does not print both long texts.
  EXPECT_TRUE(one == many);
  size_t at = one.find('\n') + 1;
  for (int j = 0; j < n; j++) {
    const char *line = one.c_str() + at;
    char *end;
    ASSERT_EQ(num_strtod(line, &end), j + 2.0);
    for (int q = 0; q < c; q++) {
      ASSERT_EQ(*end, ',');
      // Leaves end behind the number, where the next round expects the comma.
      const double v = num_strtod(end + 1, &end);
      // Exact equality is right here: 17 significant digits identify a double uniquely.
      ASSERT_EQ(v, u[static_cast<size_t>(j) * c + q]) << "record " << j;
    }
    at = one.find('\n', at) + 1;
  }
  // Nothing may follow the last record's line end.
  EXPECT_EQ(at, one.size());
}

}  // namespace
