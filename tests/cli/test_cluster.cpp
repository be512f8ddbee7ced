// memshade-cluster as a user runs it: the real program on files in a
// private directory, its output files read back through the viewer's own
// loader, its messages and exit status.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cluster/fcm.h"
#include "map/model.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/pool.h"

namespace {

namespace fs = std::filesystem;

const std::string program = MS_BINARY_DIR "/memshade-cluster";

// A private working directory for the program.
class Dir : public TempDir {
 public:
  Dir() : TempDir("ms-cluster") {}

  // Runs the program in this directory with these arguments, the file
  // `input` (when given) as its standard input, MEMSHADE_THREADS set when
  // threads > 0, and its standard error stream a terminal when tty is set.
  RunResult run(const std::vector<std::string> &args, int threads = 0, const std::string &input = "",
                bool tty = false) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o{path(), {}, input, tty};
    if (threads > 0) o.env.push_back("MEMSHADE_THREADS=" + std::to_string(threads));
    return run_program(argv, o);
  }
};

// Seeded groups in `p` columns, as a comma-separated text with a quoted
// header; values printed with three decimals.
std::string blobs_csv(uint32_t seed, int per, int p, int groups) {
  std::mt19937 gen(seed);
  auto normal = [&] {
    double s = 0.0;
    for (int i = 0; i < 12; i++) s += gen() / 4294967296.0;
    return s - 6.0;
  };
  std::string s;
  for (int a = 0; a < p; a++) s += (a ? ",\"" : "\"") + std::string("col ") + char('a' + a) + "\"";
  s += "\n";
  for (int i = 0; i < per; i++)
    for (int g = 0; g < groups; g++) {
      for (int a = 0; a < p; a++) {
        char v[32];
        std::snprintf(v, sizeof v, "%s%.3f", a ? "," : "", 4.0 * ((g * (a + 1)) % groups) + 0.7 * normal());
        s += v;
      }
      s += "\n";
    }
  return s;
}

// The loaded model of a written pair, or a failure.
struct Loaded {
  MODEL m;
  MODEL_GUARD guard{&m};
};

void load(const Dir &d, const std::string &cls, const std::string &tab, Loaded *l) {
  const char *arg = nullptr;
  ASSERT_EQ(mdl_ptlset(&l->m, nullptr, d.at(cls).c_str(), nullptr, &arg), MDL_OK);
  DATAFMT fmt;  // the viewer's default format
  ASSERT_EQ(mdl_data(&l->m, nullptr, d.at(tab).c_str(), &fmt, 0, 0, &arg), MDL_OK) << l->m.ldmsg;
}

const char *const neighbours_warning =
    "memshade-cluster: warning: --neighbours 5: the viewer's rule for the nearest objects does not follow fuzzy "
    "c-means and reverses the map of this result (a point's nearest records make their own clusters cost the "
    "most); 0 gives the fuzzy c-means map\n";

TEST(ClusterTool, WrittenPairLoadsWithTheDegreesClustered) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    double m;
    int restarts;
    int neighbours;
    bool normalized;
  };
  const Case cases[] = {
      {"defaults", {}, 2.0, 10, 0, false},
      {"fuzzifier, restarts, neighbours", {"-m", "1.6", "--restarts=3", "--neighbours", "5"}, 1.6, 3, 5, false},
      {"standardised", {"--normalize", "--seed", "77", "-m", "2.5", "--restarts", "1"}, 2.5, 1, 0, true},
  };
  Dir d;
  d.write("data.csv", blobs_csv(3u, 150, 3, 4));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<std::string> args = {"data.csv", "--csv", "-c", "4", "-o", "model.cls", "-q"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = d.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              std::string(k.neighbours ? neighbours_warning : "") +
              "memshade-cluster: column 'col a' is written as 'col_a'\n"
              "memshade-cluster: column 'col b' is written as 'col_b'\n"
              "memshade-cluster: column 'col c' is written as 'col_c'\n");

    testing::internal::CaptureStderr();
    Loaded l;
    load(d, "model.cls", "model.tab", &l);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the loader said nothing
    const PTLSET *ps = l.m.ptlset;
    ASSERT_EQ(ps->clusters, 4);
    ASSERT_EQ(ps->objects, 600);
    EXPECT_EQ(ps->msexp, k.m);
    EXPECT_EQ(ps->msoff, 0.0);
    EXPECT_EQ(ps->trexp, 1.0 / (k.m - 1.0));
    EXPECT_EQ(ps->neighbours, k.neighbours);
    EXPECT_EQ(ps->normalized != 0, k.normalized);

    // Clustering the objects exactly as the viewer holds them (normalised
    // by the viewer's copy when asked) gives the degrees it read, bit for
    // bit: the tool clustered what the viewer sees and wrote every degree
    // so that it reads back as itself.
    const int n = l.m.ptltab->cnt, p = l.m.attcnt;
    ASSERT_EQ(p, 3);
    std::vector<double> x;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < p; i++) x.push_back(l.m.ptltab->tpls[j]->cols[l.m.map_fwd[i]].f);
    FCMPARAMS par;
    par.clusters = 4;
    par.m = k.m;
    FCMRESULT res;
    uint64_t seed = k.normalized ? 77 : 1;
    ASSERT_EQ(fcm_cluster(x.data(), n, p, par, seed, k.restarts, &res), FCM_OK);
    ASSERT_EQ(res.degrees.size(), static_cast<size_t>(n) * 4);
    EXPECT_EQ(std::memcmp(res.degrees.data(), ps->degrees, res.degrees.size() * sizeof(double)), 0);
  }
}

TEST(ClusterTool, TheSameBytesForOneAndManyThreads) {
  Dir d;
  d.write("big.csv", blobs_csv(8u, 1500, 4, 5));  // 7500 records: several chunks
  std::vector<std::string> args = {"big.csv", "--csv", "-c", "5", "-o", "one.cls", "-q", "--restarts", "2"};
  ASSERT_EQ(d.run(args, 1).status, 0);
  args[5] = "many.cls";
  ASSERT_EQ(d.run(args, 8).status, 0);
  std::string one = read_file(d.at("one.cls")), many = read_file(d.at("many.cls"));
  ASSERT_GT(one.size(), 100000u);
  EXPECT_TRUE(one == many) << "the description files differ";
  EXPECT_TRUE(read_file(d.at("one.tab")) == read_file(d.at("many.tab")));
}

// The degrees' rows are formatted in chunks on many threads and written in
// order by another: over tables of several chunks, and with so many
// clusters that the rows' text cycles through its buffer, the rows must be
// those written one by one, each degree its shortest text.
TEST(ClusterTool, DegreeRowsOfManyChunksInOrder) {
  struct Case {
    int clusters, max_iter;
  };
  const Case cases[] = {{5, 500}, {300, 2}};
  Dir d;
  d.write("big.csv", blobs_csv(8u, 1500, 4, 5));  // 7500 records
  for (const Case &k : cases) {
    SCOPED_TRACE(k.clusters);
    RunResult r = d.run({"big.csv", "--csv", "-c", std::to_string(k.clusters), "--max-iter",
                       std::to_string(k.max_iter), "--restarts=1", "-o", "m.cls", "-q"});
    ASSERT_TRUE(r.status == 0) << r.err;
    Loaded l;
    load(d, "m.cls", "m.tab", &l);
    const int n = l.m.ptltab->cnt, p = l.m.attcnt;
    ASSERT_EQ(n, 7500);
    std::vector<double> x;
    for (int j = 0; j < n; j++)
      for (int i = 0; i < p; i++) x.push_back(l.m.ptltab->tpls[j]->cols[l.m.map_fwd[i]].f);
    FCMPARAMS par;
    par.clusters = k.clusters;
    par.max_iter = k.max_iter;
    FCMRESULT res;
    ASSERT_EQ(fcm_cluster(x.data(), n, p, par, 1u, 1, &res), FCM_OK);
    std::string want = "  msdegs = {\n";
    for (int j = 0; j < n; j++) {
      want += "    { ";
      for (int q = 0; q < k.clusters; q++) {
        char b[32];
        if (q) want += ", ";
        want.append(b, std::to_chars(b, b + sizeof b, res.degrees[static_cast<size_t>(j) * k.clusters + q]).ptr);
      }
      want += j + 1 < n ? " },\n" : " } };\n";
    }
    want += "};\n";
    const std::string cls = read_file(d.at("m.cls"));
    size_t at = cls.find("  msdegs = {\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(cls.compare(at, std::string::npos, want) == 0) << "the rows of degrees differ";
  }
}

TEST(ClusterTool, CleanTableOfTheRecordsUsed) {
  // Comments, blank lines (a trailing one too), carriage returns, a text
  // column, a null dropped, quoted names, and a name the default format
  // would split.
  Dir d;
  d.write("in.csv",
          "\"id\",\"x\",\"y pos\"\r\n"
          "a,1.5,2\r\n"
          "\r\n"
          "b,3,-4.25\r\n"
          "c,,7\r\n"
          "   \n"
          "d,1e3,0.1\n"
          "\n"
          "\n");
  RunResult r = d.run({"--csv", "--drop-nulls", "in.csv", "--clusters=2", "--output=out.cls", "--table", "objects.tab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "memshade-cluster: skipping column 'id' (in.csv:2(1): invalid attribute value 'a')\n"
            "memshade-cluster: in.csv: dropped 1 record with a null value\n"
            "memshade-cluster: column 'y pos' is written as 'y_pos'\n");
  EXPECT_EQ(read_file(d.at("objects.tab")),
            "x\ty_pos\n"
            "1.5\t2\n"
            "3\t-4.25\n"
            "1000\t0.1\n");
  std::string cls = read_file(d.at("out.cls"));
  EXPECT_NE(cls.find("\ndom(x) = IR [1.5, 1000];\ndom(y_pos) = IR [-4.25, 2];\nptlset = {\n  params = 2, 0, 1, 0;\n"),
            std::string::npos)
      << cls;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "in.csv: 3 records, 2 columns (x, y_pos)");
  EXPECT_NE(r.out.find("\nwrote out.cls and objects.tab\n"), std::string::npos) << r.out;
  EXPECT_EQ(d.files(), (std::vector<std::string>{"in.csv", "objects.tab", "out.cls"}));
  Loaded l;
  load(d, "out.cls", "objects.tab", &l);

  // Names that are no identifiers reach the viewer through quoted tokens.
  d.write("names.txt", "it's;back\\slash;say\"hi\";caf\xc3\xa9;2nd;dom\n1;2;3;4;5;6\n2;3;4;5;6;7\n");
  r = d.run({"names.txt", "--field-separators=;", "-c", "2", "-o", "names.cls", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(d.at("names.tab")).substr(0, read_file(d.at("names.tab")).find('\n')),
            "it's\tback\\slash\tsay\"hi\"\tcaf\xc3\xa9\t2nd\tdom");
  EXPECT_NE(read_file(d.at("names.cls")).find("dom(\"back\\\\slash\") = IR [2, 3];\ndom(\"say\\\"hi\\\"\")"),
            std::string::npos)
      << read_file(d.at("names.cls"));
  {
    Loaded named;
    load(d, "names.cls", "names.tab", &named);
    EXPECT_EQ(named.m.attcnt, 6);
  }

  // A byte order mark in front of the names: not part of the first name.
  d.write("bom.csv", "\xef\xbb\xbfx,y\n1,2\n3,4\n");
  r = d.run({"bom.csv", "--csv", "--columns", "x", "-c", "1", "-o", "bom.cls", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d.at("bom.tab")), "x\n1\n3\n");
  r = d.run({"bom.csv", "--csv", "-c", "1", "-o", "bom.cls", "-q"});
  EXPECT_EQ(read_file(d.at("bom.tab")), "x\ty\n1\t2\n3\t4\n");

  // The same table without names, from the standard input: columns by
  // number, in the order --columns gives.
  d.write("plain.txt", "# two columns\n5 6\n7 8\n\n9 10\n");
  r = d.run({"-", "--names=no", "--columns", "2,1", "-c", "2", "-o", "plain.cls", "-q"}, 0, d.at("plain.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(d.at("plain.tab")), "2\t1\n6\t5\n8\t7\n10\t9\n");
  EXPECT_NE(read_file(d.at("plain.cls")).find("from <stdin>"), std::string::npos);
}

}  // namespace

namespace {

TEST(ClusterTool, BadInputsAndUsage) {
  struct Case {
    const char *what;
    const char *data;  // written as d.tab; null: no file
    std::vector<std::string> args;
    const char *err;
    int status;
  };
  const std::string try_help = "Try 'memshade-cluster --help' for more information.\n";
  const char *two = "x y\n1 2\n3 4\n5 6\n";
  const Case cases[] = {
      {"no such file", nullptr, {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: cannot open file d.tab: No such file or directory\n", 1},
      {"empty file", "", {"d.tab", "-c", "2", "-o", "m.cls"}, "memshade-cluster: d.tab: no data\n", 1},
      {"names only", "x y\n\n", {"d.tab", "-c", "2", "-o", "m.cls"}, "memshade-cluster: d.tab: no records\n", 1},
      {"no numeric column", "name\nab\ncd\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: skipping column 'name' (d.tab:2(1): invalid attribute value 'ab')\n"
       "memshade-cluster: d.tab: no numeric column\n", 1},
      {"a column without values", "x y\n1 ?\n2 ?\n", {"d.tab", "-c", "3", "-o", "m.cls"},
       "memshade-cluster: skipping column 'y' (d.tab: no values)\n"
       "memshade-cluster: d.tab: 2 records, fewer than the 3 clusters\n", 1},
      {"fewer records than clusters", two, {"d.tab", "-c", "4", "-o", "m.cls"},
       "memshade-cluster: d.tab: 3 records, fewer than the 4 clusters\n", 1},
      {"no such column", two, {"d.tab", "-c", "2", "-o", "m.cls", "--columns", "y,z"},
       "memshade-cluster: d.tab: no column 'z'\n", 1},
      {"a non-numeric value in a chosen column", "x y\n1 2\n3 abc\n", {"d.tab", "-c", "2", "-o", "m.cls", "--columns=y"},
       "memshade-cluster: d.tab:3(2): invalid attribute value 'abc' (column 'y' must be numeric)\n", 1},
      {"a number out of the single range", "x\n1\n1e39\n", {"d.tab", "-c", "1", "-o", "m.cls", "--columns=x"},
       "memshade-cluster: d.tab:3(1): invalid attribute value '1e39' (column 'x' must be numeric)\n", 1},
      {"a null value", "x y\n1 2\n3 ?\n4 5\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: d.tab:3(2): null value in column 'y' (--drop-nulls drops such records)\n", 1},
      {"every record dropped", "x y\n1 ?\n? 2\n", {"d.tab", "-c", "1", "-o", "m.cls", "--drop-nulls"},
       "memshade-cluster: d.tab: dropped 2 records with a null value\nmemshade-cluster: d.tab: no records\n", 1},
      {"wrong number of fields", "x y\n1 2\n3 4 5\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: d.tab:3(2): wrong number of fields/columns\n", 1},
      {"a column named twice", "x y x\n1 2 3\n", {"d.tab", "-c", "1", "-o", "m.cls"},
       "memshade-cluster: d.tab:1(3): duplicate attribute 'x'\n", 1},
      {"an empty column name", "x,,y\n1,2,3\n", {"d.tab", "-c", "1", "-o", "m.cls"},
       "memshade-cluster: d.tab:1(2): field/column is empty\n", 1},
      {"names that collide", "a b,a_b\n1,2\n", {"d.tab", "-c", "1", "-o", "m.cls", "--field-separators=,"},
       "memshade-cluster: column 'a b' is written as 'a_b'\n"
       "memshade-cluster: two columns would both be written as 'a_b'; choose one with --columns\n", 1},
      {"an unwritable output", two, {"d.tab", "-c", "2", "-o", "no/such/dir/m.cls"},
       "memshade-cluster: cannot write no/such/dir/m.cls: No such file or directory\n", 1},
      {"no clusters", two, {"d.tab", "-o", "m.cls"},
       "memshade-cluster: the number of clusters (-c) is required\n", 2},
      {"no output", two, {"d.tab", "-c", "2"},
       "memshade-cluster: the description file to write (-o) is required\n", 2},
      {"no data file", two, {"-c", "2", "-o", "m.cls"}, "memshade-cluster: no data file given\n", 2},
      {"two data files", two, {"d.tab", "d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: one data file only, not also 'd.tab'\n", 2},
      {"a negative fuzzifier", two, {"d.tab", "-c", "2", "-o", "m.cls", "-m", "-3"},
       "memshade-cluster: -m takes a number greater than 1, not '-3'\n", 2},
      {"fuzzifier 1", two, {"d.tab", "-c", "2", "-o", "m.cls", "--fuzzifier=1"},
       "memshade-cluster: -m takes a number greater than 1, not '1'\n", 2},
      {"zero clusters", two, {"d.tab", "-c", "0", "-o", "m.cls"},
       "memshade-cluster: -c takes a whole number from 1 to 1000000, not '0'\n", 2},
      {"a tolerance with a comma", two, {"d.tab", "-c", "2", "-o", "m.cls", "--tol", "0,5"},
       "memshade-cluster: --tol takes a number of at least 0, not '0,5'\n", 2},
      {"a negative seed", two, {"d.tab", "-c", "2", "-o", "m.cls", "--seed", "-1"},
       "memshade-cluster: --seed takes a whole number from 0 to 18446744073709551615, not '-1'\n", 2},
      {"no restarts", two, {"d.tab", "-c", "2", "-o", "m.cls", "--restarts=0"},
       "memshade-cluster: --restarts takes a whole number from 1 to 1000000, not '0'\n", 2},
      {"negative neighbours", two, {"d.tab", "-c", "2", "-o", "m.cls", "--neighbours=-2"},
       "memshade-cluster: --neighbours takes a whole number from 0 to 2147483647, not '-2'\n", 2},
      {"a column chosen twice", two, {"d.tab", "-c", "2", "-o", "m.cls", "--columns=x,y,x"},
       "memshade-cluster: --columns: column 'x' named twice\n", 2},
      {"names neither yes nor no", two, {"d.tab", "-c", "2", "-o", "m.cls", "--names", "true"},
       "memshade-cluster: --names takes yes or no, not 'true'\n", 2},
      {"an unknown option", two, {"d.tab", "-c", "2", "-o", "m.cls", "--bogus"},
       "memshade-cluster: unrecognized option '--bogus'\n", 2},
      {"the table over the data", two, {"d.tab", "-c", "2", "-o", "d.cls"},
       "memshade-cluster: 'd.tab' would overwrite the data file; choose another name with -t\n", 2},
      {"both outputs one file", two, {"d.tab", "-c", "2", "-o", "m.cls", "-t", "m.cls"},
       "memshade-cluster: the description file and the data table are both 'm.cls'\n", 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Dir d;
    if (k.data) d.write("d.tab", k.data);
    RunResult r = d.run(k.args);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.err, std::string(k.err) + (k.status == 2 ? try_help : ""));
    EXPECT_EQ(r.out, "");
    // Nothing written, not even a temporary file.
    EXPECT_EQ(d.files(), k.data ? std::vector<std::string>{"d.tab"} : std::vector<std::string>{});
  }
}

// The table is the last file to go into place: when that fails (here its
// name is taken by a directory), the description file already renamed into
// place goes again, so no description is left without its table.
TEST(ClusterTool, ATableThatCannotGoIntoPlaceTakesTheDescriptionWithIt) {
  Dir d;
  d.write("d.tab", "x y\n1 2\n3 4\n5 6\n");
  fs::create_directory(d.at("out.tab"));
  RunResult r = d.run({"d.tab", "-c", "2", "-o", "m.cls", "-t", "out.tab"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "memshade-cluster: cannot write out.tab: Is a directory\n");
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.tab", "out.tab"}));
  EXPECT_TRUE(fs::is_directory(d.at("out.tab")));
}

TEST(ClusterTool, HelpAndVersion) {
  Dir d;
  RunResult r = d.run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: memshade-cluster [OPTION]... DATA-FILE -c CLUSTERS -o MODEL.cls\n", 0), 0u);
  for (const char *opt : {"--clusters", "--columns", "--drop-nulls", "--normalize", "--fuzzifier", "--seed",
                          "--restarts", "--tol", "--max-iter", "--neighbours", "--quiet", "--names",
                          "--record-separators", "--field-separators", "--blank-chars", "--null-chars",
                          "--comment-chars", "--csv"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  r = d.run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "memshade-cluster 0.1.0\n");
}

}  // namespace

namespace {

// On a terminal every iteration shows a progress line; -q silences it, and
// without a terminal there is none.
TEST(ClusterTool, ProgressOnATerminalOnly) {
  Dir d;
  d.write("d.tab", "x\n1\n2\n10\n11\n");
  const std::vector<std::string> args = {"d.tab", "-c", "2", "-o", "m.cls"};
  RunResult r = d.run(args, 0, "", true);
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("\rrestart 1/10  iteration 1  objective "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\rrestart 10/10  iteration 2  objective "), std::string::npos) << r.err;
  EXPECT_NE(d.run({"d.tab", "-c", "2..3", "-o", "m.cls", "--restarts=1"}, 0, "", true)
                .err.find("\r3 clusters  iteration 1  objective "),
            std::string::npos);
  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  EXPECT_EQ(d.run(quiet, 0, "", true).err, "");
  EXPECT_EQ(d.run(args).err, "");
}

}  // namespace

namespace {

// A table of many segments: comment and empty lines anywhere, carriage
// returns, a text column, and a fault far down.  Positions, records and
// notes are those of one reading from the start.
TEST(ClusterTool, LongTablesReadAsOne) {
  const int lines = 60000;  // about a megabyte
  auto table = [&](int bad_line, const char *bad) {
    std::string s = "x,y,label\r\n";
    for (int l = 2; l <= lines; l++) {
      if (l % 997 == 0) {
        s += "# a comment\n";
      } else if (l % 1009 == 0) {
        s += "\r\n";
      } else if (l == bad_line) {
        s += std::string("1,") + bad + ",t\n";
      } else {
        char rec[64];
        std::snprintf(rec, sizeof rec, "%d.%d,%d,g%d\r\n", l % 7, l % 10, (l * 37) % 101, l % 3);
        s += rec;
      }
    }
    return s;
  };
  Dir d;
  d.write("long.csv", table(lines - 5, "oops"));
  RunResult r = d.run({"long.csv", "--csv", "--comment-chars=#", "--columns", "x,y", "-c", "2", "-o", "m.cls", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "memshade-cluster: long.csv:" + std::to_string(lines - 5) +
                       "(2): invalid attribute value 'oops' (column 'y' must be numeric)\n");
  d.write("long.csv", table(lines - 5, ""));
  r = d.run({"long.csv", "--csv", "--comment-chars=#", "-c", "2", "-o", "m.cls", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "memshade-cluster: skipping column 'label' (long.csv:2(3): invalid attribute value 'g2')\n"
            "memshade-cluster: long.csv:" + std::to_string(lines - 5) +
                "(2): null value in column 'y' (--drop-nulls drops such records)\n");

  // A text far down in a column of numbers: that column is left out, the
  // records stay.
  d.write("long.csv", table(lines - 5, "n/a"));
  for (int threads : {1, 8}) {
    r = d.run({"long.csv", "--csv", "--comment-chars=#", "-c", "2", "-o", "m.cls", "-q"}, threads);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "memshade-cluster: skipping column 'y' (long.csv:" + std::to_string(lines - 5) +
                  "(2): invalid attribute value 'n/a')\n"
                  "memshade-cluster: skipping column 'label' (long.csv:2(3): invalid attribute value 'g2')\n");
    std::string tab = read_file(d.at("m.tab"));
    int records = 0;
    for (char ch : tab) records += ch == '\n';
    int want = 0;
    for (int l = 2; l <= lines; l++) want += l % 997 != 0 && l % 1009 != 0;
    EXPECT_EQ(records - 1, want) << threads << " threads";
    EXPECT_EQ(tab.substr(0, 12), "x\n2.2\n3.3\n4.") << threads << " threads";
  }
}

}  // namespace
