// memshade-cluster as a user runs it: the real program on files in a
// private directory, its output files read back through the viewer's own
// loader, its messages and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cluster/fcm.h"
#include "cluster/validity.h"
#include "map/model.h"
#include "tests/cluster/validity_formulas.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace {

namespace fs = std::filesystem;

// MS_BINARY_DIR is a macro for a string literal, joined to the program's name at compile time. The
// tests run the executable found at that place, so it has to be built before they start.
const std::string program = MS_BINARY_DIR "/memshade-cluster";

// The default format prints 17 significant digits, enough for a double to read back as itself, so
// numbers put into a data file this way lose nothing. Other formats rebuild a number as the
// summary prints it, such as "%.4f" for the partition coefficient.
std::string real_text(double v, const char *fmt = "%.17g") {
  char b[64];
  num_snprintf(b, sizeof b, fmt, v);
  return b;
}

// A private working directory for the program.
class Dir : public TempDir {
 public:
  Dir() : TempDir("ms-cluster") {}

  // Runs the program in this directory with these arguments, the file
  // `input` (when given) as its standard input, MEMSHADE_THREADS set when
  // threads > 0, and its standard error stream a terminal when tty is set.
  RunResult run(const std::vector<std::string> &args, int threads = 0, const std::string &input = "",
                bool tty = false) const {
    // The program's path takes the place of argv[0], so args holds what a user would type after
    // the program's name.
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // The braces fill the options by position: working directory, additional environment, the file
    // for the standard input, terminal or not. Relative names in args, and the output files, are
    // therefore looked for in the private directory.
    RunOptions o{path(), {}, input, tty};
    // With threads at 0 no variable is added and the program settles the number of threads itself.
    // Tests that compare thread counts pass them explicitly, such as 1 and 7.
    if (threads > 0) o.env.push_back("MEMSHADE_THREADS=" + std::to_string(threads));
    return run_program(argv, o);
  }
};

// Seeded groups in `p` columns, as a comma-separated text with a quoted
// header; values printed with three decimals, and into *values (when
// given) as the doubles those texts stand for, row by row.
std::string blobs_csv(uint32_t seed, int per, int p, int groups, std::vector<double> *values = nullptr) {
  // The standard fixes the numbers std::mt19937 gives for a seed, but not those of
  // std::normal_distribution. The noise is therefore made by hand below, so that a seed stands for
  // the same table whichever standard library is used.
  std::mt19937 gen(seed);
  auto normal = [&] {
    double s = 0.0;
    // Twelve uniform numbers from [0, 1) have a mean of 6 and a variance of 12 * 1/12 = 1. Their
    // sum less 6 is thus nearly normal with deviation 1, and stays within [-6, 6). Dividing by
    // 2^32 is exact in a double.
    for (int i = 0; i < 12; i++) s += gen() / 4294967296.0;
    return s - 6.0;
  };
  std::string s;
  // The names "col a", "col b" and so on hold a blank on purpose: the program writes them as col_a
  // and col_b and says so, which the first test checks. The letters allow for up to 26 columns.
  for (int a = 0; a < p; a++) s += (a ? ",\"" : "\"") + std::string("col ") + char('a' + a) + "\"";
  s += "\n";
  // The groups take turns, so record j belongs to group j % groups and the table has per * groups
  // records: 150 and 4 give 600, 1500 and 5 give 7500.
  for (int i = 0; i < per; i++)
    for (int g = 0; g < groups; g++) {
      for (int a = 0; a < p; a++) {
        char v[32];
        // The centres are multiples of 4. In the first column group g lies at 4 * g, so no two
        // groups share a centre; the further columns mix the order. With four groups, group 3 has
        // its centre at 12, 8 and 4, since 3, 6 and 9 leave 3, 2 and 1 modulo 4. The noise has a
        // deviation of 0.7.
        int len = std::snprintf(v, sizeof v, "%s%.3f", a ? "," : "", 4.0 * ((g * (a + 1)) % groups) + 0.7 * normal());
        s += v;
        double x;
        // The number is read back from its printed text, because the program sees the text and not
        // the number before rounding: the tests compare degrees bit for bit, and the fourth
        // decimal would spoil that. For the columns after the first, the parse starts behind the
        // comma, which from_chars would not accept.
        std::from_chars(v + (a ? 1 : 0), v + len, x);
        if (values) values->push_back(x);
      }
      s += "\n";
    }
  return s;
}

// The loaded model of a written pair, or a failure.
struct Loaded {
  MODEL m;
  // The guard gets the address of the model beside it, so a Loaded must stay where it was made;
  // that is why load() fills one through a pointer instead of returning it. Being declared after
  // m, the guard is destroyed first, while the model still exists.
  MODEL_GUARD guard{&m};
};

// The return type has to be void, as the ASSERT macros leave the function with a plain return.
// Such a return ends this function and not the test that called it.
void load(const Dir &d, const std::string &cls, const std::string &tab, Loaded *l) {
  const char *arg = nullptr;
  // The description is loaded first and the table second into the same model, the order in which
  // the test of memshade-assign loads its pairs too.
  ASSERT_EQ(mdl_ptlset(&l->m, nullptr, d.at(cls).c_str(), nullptr, &arg), MDL_OK);
  DATAFMT fmt;  // the viewer's default format
  ASSERT_EQ(mdl_data(&l->m, nullptr, d.at(tab).c_str(), &fmt, 0, 0, &arg), MDL_OK) << l->m.ldmsg;
}

// The text names the number 5, so it fits a run with --neighbours 5 and no other. A case with
// another count above 0 would need its own text.
const char *const neighbours_warning =
    "memshade-cluster: warning: --neighbours 5: the viewer's rule for the nearest objects does not follow fuzzy "
    "c-means and reverses the map of this result (a point's nearest records make their own clusters cost the "
    "most); 0 gives the fuzzy c-means map\n";

// The pair is checked against an independent run of the same clustering: the program writes it,
// the viewer's loader reads it, and fcm_cluster is called here on the same values with the same
// settings. The loaded parameters, the object values and the degrees must then agree.
TEST(ClusterTool, WrittenPairLoadsWithTheDegreesClustered) {
  // The fields after args repeat what the arguments say, or the program's defaults where they say
  // nothing. A new case must keep both in step, or fcm_cluster below runs with other settings than
  // the program.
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
  // The cases share one directory, and every run overwrites model.cls and model.tab. The status is
  // asserted before the files are loaded, so a failed run does not have its predecessor's files
  // taken for its own.
  Dir d;
  std::vector<double> values;
  d.write("data.csv", blobs_csv(3u, 150, 3, 4, &values));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // Without -t the table gets the name of the description file with another extension, here
    // model.tab. The case's own arguments follow at the end.
    std::vector<std::string> args = {"data.csv", "--csv", "-c", "4", "-o", "model.cls", "-q"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = d.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The quiet option silences the summary on the standard output, but not the warning and the
    // notes. Their order counts as well: the warning about the neighbours comes before the notes
    // on the columns.
    EXPECT_EQ(r.err,
              std::string(k.neighbours ? neighbours_warning : "") +
              "memshade-cluster: column 'col a' is written as 'col_a'\n"
              "memshade-cluster: column 'col b' is written as 'col_b'\n"
              "memshade-cluster: column 'col c' is written as 'col_c'\n");

    // The loader runs in this process, not in the program's, so its messages have to be captured
    // here. The capture ends in the check after the load, whether or not the load succeeded.
    testing::internal::CaptureStderr();
    Loaded l;
    load(d, "model.cls", "model.tab", &l);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the loader said nothing
    const PTLSET *ps = l.m.ptlset;
    ASSERT_EQ(ps->clusters, 4);
    ASSERT_EQ(ps->objects, 600);
    EXPECT_EQ(ps->msexp, k.m);
    EXPECT_EQ(ps->msoff, 0.0);
    // The exponent is compared exactly, so the value in the file must read back as the very double
    // this expression gives: 1 for a fuzzifier of 2, about 1.667 for 1.6 and about 0.667 for 2.5.
    EXPECT_EQ(ps->trexp, 1.0 / (k.m - 1.0));
    EXPECT_EQ(ps->neighbours, k.neighbours);
    EXPECT_EQ(ps->normalized != 0, k.normalized);

    // The viewer holds the values in single precision.
    const int n = l.m.ptltab->cnt, p = l.m.attcnt;
    ASSERT_EQ(p, 3);
    // 600 records of 3 columns make 1800 values. The check also keeps the loop below within the
    // bounds of values.
    ASSERT_EQ(n * p, static_cast<int>(values.size()));
    for (int j = 0; j < n; j++)
      for (int i = 0; i < p; i++)
        ASSERT_EQ(l.m.table->tpls[j]->cols[l.m.map_fwd[i]].f, static_cast<float>(values[static_cast<size_t>(j * p + i)]));

    // The degrees are those of the values as read, in double precision
    // (standardised, when asked, in population form), each written so that
    // it reads back as itself: bit for bit as read, and to the tolerance
    // of the iterations for a standardisation computed another way.
    std::vector<double> x = values;
    // Each column is shifted to mean 0 and scaled to deviation 1, with the squares divided by n
    // and not by n - 1. The other form would scale the columns slightly differently from the
    // program.
    if (k.normalized)
      for (int i = 0; i < p; i++) {
        double sum = 0.0, sq = 0.0;
        for (int j = 0; j < n; j++) sum += x[static_cast<size_t>(j * p + i)];
        const double mean = sum / n;
        for (int j = 0; j < n; j++) sq += std::pow(x[static_cast<size_t>(j * p + i)] - mean, 2);
        const double sd = std::sqrt(sq / n);
        for (int j = 0; j < n; j++) x[static_cast<size_t>(j * p + i)] = (x[static_cast<size_t>(j * p + i)] - mean) / sd;
      }
    // Only the number of clusters and the fuzzifier are set; the tolerance and the iteration limit
    // stay at the defaults of FCMPARAMS. The comparison thus also needs the program's defaults for
    // them to be the same.
    FCMPARAMS par;
    par.clusters = 4;
    par.m = k.m;
    FCMRESULT res;
    // 77 is the seed the standardised case asks for. The other cases give none, so 1 has to be the
    // program's default.
    uint64_t seed = k.normalized ? 77 : 1;
    ASSERT_EQ(fcm_cluster(x.data(), n, p, par, seed, k.restarts, &res), FCM_OK);
    ASSERT_EQ(res.degrees.size(), static_cast<size_t>(n) * 4);
    // The same seed gives the same starts, so the clusters come in the same order and the degrees
    // can be compared place by place, without matching clusters first. Comparing bytes is stricter
    // than comparing numbers: even 0 and -0 would differ.
    if (!k.normalized) {
      EXPECT_EQ(std::memcmp(res.degrees.data(), ps->degrees, res.degrees.size() * sizeof(double)), 0);
    } else {
      double worst = 0.0;
      for (size_t i = 0; i < res.degrees.size(); i++) worst = std::max(worst, std::fabs(res.degrees[i] - ps->degrees[i]));
      EXPECT_LT(worst, 1e-5);
    }
  }
}

// The default ten restarts side by side, over a range of counts: the same
// files for one thread and for seven.
TEST(ClusterTool, TheSameBytesForOneAndManyThreads) {
  Dir d;
  d.write("big.csv", blobs_csv(8u, 1500, 4, 5));  // 7500 records: several chunks
  // The positions in this list matter: the output names stand at 5 and 6, where the second run
  // replaces them. An argument put in before them would shift both.
  std::vector<std::string> args = {"big.csv", "--csv", "-c", "4..5", "-o", "one.cls", "--memberships=one.csv", "-q"};
  ASSERT_EQ(d.run(args, 1).status, 0);
  args[5] = "many.cls";
  args[6] = "--memberships=many.csv";
  ASSERT_EQ(d.run(args, 7).status, 0);
  std::string one = read_file(d.at("one.cls")), many = read_file(d.at("many.cls"));
  // Two empty or cut texts would compare equal as well, so the size is checked first: 7500 rows of
  // degrees take far more than 100000 bytes.
  ASSERT_GT(one.size(), 100000u);
  // The texts are compared inside EXPECT_TRUE, so that a failure prints the short message and not
  // two files of this size. Equality also means that the files hold neither their own names nor
  // times or thread counts, as these differ between the two runs.
  EXPECT_TRUE(one == many) << "the description files differ";
  EXPECT_NE(one.find(", 10 runs; "), std::string::npos);
  EXPECT_TRUE(read_file(d.at("one.tab")) == read_file(d.at("many.tab")));
  EXPECT_TRUE(read_file(d.at("one.csv")) == read_file(d.at("many.csv")));
}

// The degrees' rows are formatted in chunks on many threads and written in
// order by another: over tables of several chunks, and with so many
// clusters that the rows' text cycles through its buffer, the rows must be
// those written one by one, each degree its shortest text.
TEST(ClusterTool, DegreeRowsOfManyChunksInOrder) {
  struct Case {
    int clusters, max_iter;
  };
  // The second case makes 7500 * 300 = 2250000 degrees. Two iterations are enough for it, since
  // the text of the rows is under test and not how good the clusters are.
  const Case cases[] = {{5, 500}, {300, 2}};
  Dir d;
  std::vector<double> x;
  d.write("big.csv", blobs_csv(8u, 1500, 4, 5, &x));  // 7500 records
  for (const Case &k : cases) {
    SCOPED_TRACE(k.clusters);
    // One restart with the default seed matches the seed 1 and the single run given to fcm_cluster
    // below. With other values the expected degrees would come from another start.
    RunResult r = d.run({"big.csv", "--csv", "-c", std::to_string(k.clusters), "--max-iter",
                       std::to_string(k.max_iter), "--restarts=1", "-o", "m.cls", "-q"});
    ASSERT_TRUE(r.status == 0) << r.err;
    Loaded l;
    load(d, "m.cls", "m.tab", &l);
    const int n = l.m.ptltab->cnt, p = l.m.attcnt;
    ASSERT_EQ(n, 7500);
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
        // Without a precision, to_chars gives the shortest text that reads back as the same
        // double. That takes at most 24 characters, so 32 are enough, and the returned pointer
        // marks the end because no zero byte is written.
        want.append(b, std::to_chars(b, b + sizeof b, res.degrees[static_cast<size_t>(j) * k.clusters + q]).ptr);
      }
      // The last row closes the whole list too, so it ends in " } };" where the others end in "
      // },".
      want += j + 1 < n ? " },\n" : " } };\n";
    }
    want += "};\n";
    const std::string cls = read_file(d.at("m.cls"));
    size_t at = cls.find("  msdegs = {\n");
    ASSERT_NE(at, std::string::npos);
    // The comparison runs from the start of the degrees to the end of the file, so it also fails
    // when something follows the closing brace.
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
  // The data file stands between the options, and long options appear in both forms, with "=" and
  // with a separate word, so the reading of the arguments is tried along the way.
  RunResult r = d.run({"--csv", "--drop-nulls", "in.csv", "--clusters=2", "--output=out.cls", "--table", "objects.tab"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "memshade-cluster: skipping column 'id' (in.csv:2(1): invalid attribute value 'a')\n"
            "memshade-cluster: column 'y pos' is written as 'y_pos'\n");
  EXPECT_EQ(read_file(d.at("objects.tab")),
            "x\ty_pos\n"
            "1.5\t2\n"
            "3\t-4.25\n"
            "1000\t0.1\n");
  std::string cls = read_file(d.at("out.cls"));
  // The bounds are those of the records kept: the 7 in the dropped record c lies above 2, yet the
  // domain of y_pos ends at 2. The text 1e3 counts as 1000.
  EXPECT_NE(cls.find("\ndom(x) = IR [1.5, 1000];\ndom(y_pos) = IR [-4.25, 2];\nptlset = {\n  params = 2, 0, 1, 0;\n"),
            std::string::npos)
      << cls;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "in.csv: 3 records (1 dropped with a null value), 2 columns (x, y_pos)");
  EXPECT_NE(r.out.find("\nwrote out.cls and objects.tab\n"), std::string::npos) << r.out;
  EXPECT_EQ(d.files(), (std::vector<std::string>{"in.csv", "objects.tab", "out.cls"}));
  Loaded l;
  load(d, "out.cls", "objects.tab", &l);

  // Names that are no identifiers reach the viewer through quoted tokens.
  d.write("names.txt", "it's;back\\slash;say\"hi\";caf\xc3\xa9;2nd;dom\n1;2;3;4;5;6\n2;3;4;5;6;7\n");
  // With the semicolon as the separator, quotes and backslashes are plain characters of the names.
  // The name dom is the very word that opens a domain line in the description, and 2nd starts with
  // a digit.
  r = d.run({"names.txt", "--field-separators=;", "-c", "2", "-o", "names.cls", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(d.at("names.tab")).substr(0, read_file(d.at("names.tab")).find('\n')),
            "it's\tback\\slash\tsay\"hi\"\tcaf\xc3\xa9\t2nd\tdom");
  // In the file the backslash is doubled and the double quotes have a backslash before them; the
  // literal here doubles that once more for C++. The table, in contrast, holds the same names as
  // they are.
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
  // Choosing the column by its name shows that the mark is gone: if it were still part of the
  // first name, x would not be found. The run after it reads the header without a choice and must
  // write the name without the mark.
  r = d.run({"bom.csv", "--csv", "--columns", "x", "-c", "1", "-o", "bom.cls", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d.at("bom.tab")), "x\n1\n3\n");
  r = d.run({"bom.csv", "--csv", "-c", "1", "-o", "bom.cls", "-q"});
  EXPECT_EQ(read_file(d.at("bom.tab")), "x\ty\n1\t2\n3\t4\n");

  // The same table without names, from the standard input: columns by
  // number, in the order --columns gives.
  d.write("plain.txt", "# two columns\n5 6\n7 8\n\n9 10\n");
  // Without a header the columns are called by their numbers, and these become the names in the
  // written table. The choice 2,1 turns the record "5 6" into "6 5".
  r = d.run({"-", "--names=no", "--columns", "2,1", "-c", "2", "-o", "plain.cls", "-q"}, 0, d.at("plain.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(d.at("plain.tab")), "2\t1\n6\t5\n8\t7\n10\t9\n");
  EXPECT_NE(read_file(d.at("plain.cls")).find("from <stdin>"), std::string::npos);
}

}  // namespace

namespace {

// A fault in the data or in an output file ends with status 1, a fault in the arguments with
// status 2 and a pointer to the help. Either way the standard output stays empty and the directory
// as it was.
TEST(ClusterTool, BadInputsAndUsage) {
  struct Case {
    const char *what;
    const char *data;  // written as d.tab; null: no file
    std::vector<std::string> args;
    // The expected text leaves out the line about --help. It is added in the loop for status 2, so
    // a case must not contain it.
    const char *err;
    int status;
  };
  const std::string try_help = "Try 'memshade-cluster --help' for more information.\n";
  // Three records in two columns, as valid data for the cases whose fault lies elsewhere; asking
  // for 4 clusters is then already too many. As the file is named d.tab, the default table name
  // collides with it, which some cases rely on.
  const char *two = "x y\n1 2\n3 4\n5 6\n";
  // Positions read file:line(field), both counted from 1: the abc in "x y, 1 2, 3 abc" is at 3(2).
  // For a wrong number of fields the position is the smaller of the two counts: 2 for 3 fields
  // against 2, for 2 against 3 and for 4 against 2.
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
       "memshade-cluster: d.tab: no column 'z'; the columns are x, y\n", 1},
      {"a non-numeric value in a chosen column", "x y\n1 2\n3 abc\n", {"d.tab", "-c", "2", "-o", "m.cls", "--columns=y"},
       "memshade-cluster: d.tab:3(2): invalid attribute value 'abc' (column 'y' must be numeric)\n", 1},
      {"a number out of the single range", "x\n1\n1e39\n", {"d.tab", "-c", "1", "-o", "m.cls", "--columns=x"},
       "memshade-cluster: d.tab:3(1): invalid attribute value '1e39' (column 'x' must be numeric)\n", 1},
      {"a null value", "x y\n1 2\n3 ?\n4 5\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: d.tab:3(2): null value in column 'y' (--drop-nulls drops such records)\n", 1},
      {"every record dropped", "x y\n1 ?\n? 2\n", {"d.tab", "-c", "1", "-o", "m.cls", "--drop-nulls"},
       "memshade-cluster: d.tab: no records (2 dropped with a null value)\n", 1},
      {"wrong number of fields", "x y\n1 2\n3 4 5\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: d.tab:3(2): wrong number of fields/columns (3 fields where the header has 2)\n", 1},
      {"too few fields", "x y z\n1 2 3\n4 5\n", {"d.tab", "-c", "2", "-o", "m.cls"},
       "memshade-cluster: d.tab:3(2): wrong number of fields/columns (2 fields where the header has 3)\n", 1},
      {"too many fields without names", "1 2\n3 4 5 6\n", {"d.tab", "-c", "2", "-o", "m.cls", "--names=no"},
       "memshade-cluster: d.tab:2(2): wrong number of fields/columns (4 fields where the first record has 2)\n", 1},
      {"a column named twice", "x y x\n1 2 3\n", {"d.tab", "-c", "1", "-o", "m.cls"},
       "memshade-cluster: d.tab:1(3): duplicate attribute 'x'\n", 1},
      {"an empty column name", "x,,y\n1,2,3\n", {"d.tab", "-c", "1", "-o", "m.cls"},
       "memshade-cluster: d.tab:1(2): field/column is empty (a column without a name: only the first may have "
       "none, for row names)\n", 1},
      {"names that collide", "a b,a_b\n1,2\n", {"d.tab", "-c", "1", "-o", "m.cls", "--field-separators=,"},
       "memshade-cluster: column 'a b' is written as 'a_b'\n"
       "memshade-cluster: d.tab: columns 'a b' and 'a_b' would both be written as 'a_b'; choose one with --columns\n",
       1},
      {"an unwritable output", two, {"d.tab", "-c", "2", "-o", "no/such/dir/m.cls"},
       "memshade-cluster: cannot write no/such/dir/m.cls: No such file or directory\n", 1},
      {"no clusters", two, {"d.tab", "-o", "m.cls"},
       "memshade-cluster: the number of clusters (-c) is required\n", 2},
      {"no output for the standard input", two, {"-", "-c", "2"},
       "memshade-cluster: the description file to write (-o) is required with the standard input\n", 2},
      {"the default table over the data", two, {"d.tab", "-c", "2"},
       "memshade-cluster: 'd.tab' would overwrite the data file; choose another name with -t\n", 2},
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
      {"the memberships over the data", two, {"d.tab", "-c", "2", "-o", "m.cls", "--memberships=d.tab"},
       "memshade-cluster: 'd.tab' would overwrite the data file; choose another name with --memberships\n", 2},
      {"the report over the description", two, {"d.tab", "-c", "2", "-o", "m.cls", "--report=m.cls"},
       "memshade-cluster: the description file and the report are both 'm.cls'\n", 2},
      {"the report over the memberships", two,
       {"d.tab", "-c", "2", "-o", "m.cls", "--memberships=x.csv", "--report=x.csv"},
       "memshade-cluster: the memberships file and the report are both 'x.csv'\n", 2},
      {"an unwritable memberships file", two, {"d.tab", "-c", "2", "-o", "m.cls", "--memberships=no/dir/m.csv"},
       "memshade-cluster: cannot write no/dir/m.csv: No such file or directory\n", 1},
      {"a range from 1", two, {"d.tab", "-c", "1..3", "-o", "m.cls"},
       "memshade-cluster: -c takes a whole number from 1 to 1000000 or a range from 2 on such as 2..8, not '1..3'\n",
       2},
      {"a range backwards", two, {"d.tab", "-c", "3..2", "-o", "m.cls"},
       "memshade-cluster: -c takes a whole number from 1 to 1000000 or a range from 2 on such as 2..8, not '3..2'\n",
       2},
      {"a range without its end", two, {"d.tab", "-c", "2..", "-o", "m.cls"},
       "memshade-cluster: -c takes a whole number from 1 to 1000000 or a range from 2 on such as 2..8, not '2..'\n",
       2},
      {"a range beyond the records", two, {"d.tab", "-c", "2..4", "-o", "m.cls"},
       "memshade-cluster: d.tab: 3 records, fewer than the 4 clusters\n", 1},
      {"an unknown index", two, {"d.tab", "-c", "2..3", "-o", "m.cls", "--choose=best"},
       "memshade-cluster: --choose takes fs, xb, mpc, pc or pe, not 'best'\n", 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // A directory for each case, so that a file one case leaves behind can neither be missed nor
    // be blamed on the next.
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

// An output whose name a directory takes is found before any work, and no
// file of the run is written, neither the description file nor another
// (tests/cli/test_outputs.cpp has the rest of what the writing leaves).
TEST(ClusterTool, ADirectoryInAnOutputsPlaceWritesNothing) {
  Dir d;
  d.write("d.tab", "x y\n1 2\n3 4\n5 6\n");
  // The directory has the name asked for the table, so the path exists but cannot be written as a
  // file. It must still be there, and still a directory, after the run.
  fs::create_directory(d.at("out.tab"));
  RunResult r = d.run({"d.tab", "-c", "2", "-o", "m.cls", "-t", "out.tab"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "memshade-cluster: cannot write out.tab: Is a directory\n");
  EXPECT_EQ(d.files(), (std::vector<std::string>{"d.tab", "out.tab"}));
  EXPECT_TRUE(fs::is_directory(d.at("out.tab")));
  // The same for the memberships file and the report.
  for (const char *opt : {"--memberships", "--report"}) {
    // When opt is --memberships the option is given twice, and the later one counts: the error
    // names out.tab, not m.csv. The file m.csv must not appear in either case.
    r = d.run({"d.tab", "-c", "2", "-o", "m.cls", "--memberships=m.csv", opt + std::string("=out.tab")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "memshade-cluster: cannot write out.tab: Is a directory\n");
    EXPECT_EQ(d.files(), (std::vector<std::string>{"d.tab", "out.tab"})) << opt;
  }
}

TEST(ClusterTool, HelpAndVersion) {
  Dir d;
  RunResult r = d.run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Searching backwards with the start limited to position 0 tests whether the text begins with
  // this line, without a search through the rest.
  EXPECT_EQ(r.out.rfind("Usage: memshade-cluster [OPTION]... DATA-FILE -c CLUSTERS [-o MODEL.cls]\n", 0), 0u);
  // The warning about neighbours has to stand in the help too, so this entry is checked word for
  // word, line breaks included. Of the options in the list below, only the presence is checked.
  EXPECT_NE(r.out.find("--neighbours=K      nearest objects the viewer consults, 0 for all (0);\n"
                       "                          above 0 its rule does not follow fuzzy c-means and\n"
                       "                          reverses the map of the result\n"),
            std::string::npos);
  for (const char *opt : {"--clusters", "--choose", "--memberships", "--report", "--allow-degenerate", "--columns",
                          "--drop-nulls", "--normalize", "--fuzzifier", "--seed",
                          "--restarts", "--tol", "--max-iter", "--neighbours", "--quiet", "--names",
                          "--record-separators", "--field-separators", "--blank-chars", "--null-chars",
                          "--comment-chars", "--csv"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  r = d.run({"--version"});
  EXPECT_EQ(r.status, 0);
  // The whole output is compared, so this text has to change together with the program's version.
  EXPECT_EQ(r.out, "memshade-cluster 0.1.0\n");
}

}  // namespace

namespace {

// On a terminal every iteration shows a progress line; -q silences it, and
// without a terminal there is none.
TEST(ClusterTool, ProgressOnATerminalOnly) {
  Dir d;
  // Two tight pairs far apart, so that the runs converge and nothing but progress reaches the
  // error stream. The last check depends on that, as it expects no text without a terminal.
  d.write("d.tab", "x\n1\n2\n10\n11\n");
  const std::vector<std::string> args = {"d.tab", "-c", "2", "-o", "m.cls"};
  RunResult r = d.run(args, 0, "", true);
  ASSERT_EQ(r.status, 0);
  // The carriage return moves back to the start of the line, so the terminal shows one line that
  // changes. Finding restart 1 and restart 10 shows that progress is reported from the first run
  // to the last of the default ten.
  EXPECT_NE(r.err.find("\rrestart 1/10  iteration 1  objective "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\rrestart 10/10  iteration 2  objective "), std::string::npos) << r.err;
  // For a range of counts the line names the number of clusters, here with a single restart for
  // each count.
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
  // The table is built by line number, since positions in messages are line numbers. The given
  // text goes into column y of line bad_line, and the rest of the table is the same for each
  // fault.
  auto table = [&](int bad_line, const char *bad) {
    std::string s = "x,y,label\r\n";
    for (int l = 2; l <= lines; l++) {
      // Comments and empty lines are decided first, so a bad line on a multiple of 997 or 1009
      // would vanish. The line used, 59995, is neither: it is 60 * 997 + 175 and 59 * 1009 + 464.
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
  // With the columns chosen by name, a text in one of them is an error. In the runs below that
  // choose no columns, the same kind of text merely leaves the column out.
  RunResult r = d.run({"long.csv", "--csv", "--comment-chars=#", "--columns", "x,y", "-c", "2", "-o", "m.cls", "-q"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "memshade-cluster: long.csv:" + std::to_string(lines - 5) +
                       "(2): invalid attribute value 'oops' (column 'y' must be numeric)\n");
  d.write("long.csv", table(lines - 5, ""));
  // Nothing is chosen here, and still an empty field in y is an error: a null value does not make
  // a column a text column, so the program asks what to do with the record.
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
    // The fault sits near the end, long after y has looked numeric, so the column has to be
    // dropped late. The records before it must then come out without y, whether one thread read
    // the table or eight did.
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
    // Of the 59999 lines after the header, 60 are comments and 59 are empty, which leaves 59880
    // records. The line with the bad text is among them, as it loses only its column y. The header
    // is taken off the count of the written lines.
    for (int l = 2; l <= lines; l++) want += l % 997 != 0 && l % 1009 != 0;
    EXPECT_EQ(records - 1, want) << threads << " threads";
    EXPECT_EQ(tab.substr(0, 12), "x\n2.2\n3.3\n4.") << threads << " threads";
  }
}

}  // namespace

namespace {

// The shapes of comma-separated files that R and pandas write, and names
// the viewer's format cannot carry: what is read, what is written, what is
// said, and that the viewer loads the pair.
TEST(ClusterTool, FilesAsRAndPandasWriteThem) {
  // The empty string means "not checked" for domains and summary, but not for err and table, which
  // are compared in every case. Cases with -q have no summary to compare.
  struct Case {
    const char *what;
    std::string data;
    std::vector<std::string> args;
    std::string err, table, domains, summary;
  };
  const std::string note = "memshade-cluster: in.csv: read as CSV, as with --csv ";
  // In messages a control character is shown as a question mark: a name with a tab appears as
  // 'a?b', and a carriage return with a line feed gives two. The odd spelling '?\?' is two
  // question marks, written so that no trigraph can be read into it.
  const Case cases[] = {
      // The examples of the manual.
      {"R's write.csv with row names and NA, read as CSV unasked",
       "\"\",\"Temp.Max\",\"Rain\",\"Wind\"\n\"North Hill\",21.4,NA,3.2\n\"Lake Side\",19.8,12.5,4.1\n"
       "\"Old Mill\",25.1,0.4,2.2\n\"Red Rock\",24.7,1.1,2.5\n\"Bay, East\",18.9,14.2,5\n\"Bay, West\",19.3,13.8,4.7\n",
       {"--drop-nulls"},
       note + "(its fields in double quotes)\n",
       "Temp.Max\tRain\tWind\n19.8\t12.5\t4.1\n25.1\t0.4\t2.2\n24.7\t1.1\t2.5\n18.9\t14.2\t5\n19.3\t13.8\t4.7\n",
       "dom(\"Temp.Max\") = IR [18.9, 25.1];\ndom(Rain) = IR [0.4, 14.2];\ndom(Wind) = IR [2.2, 5];\n",
       "in.csv: 5 records (1 dropped with a null value), 3 columns (Temp.Max, Rain,\n  Wind)"},
      {"pandas' to_csv with an index, read as CSV unasked",
       ",petal length (cm),petal width (cm),kind\n0,1.4,0.2,a\n1,1.3,0.3,a\n2,4.5,1.5,b\n3,4.9,1.6,b\n4,5.8,2.2,c\n"
       "5,6.1,2.4,c\n",
       {},
       note + "(its header's empty first name: row names)\n"
              "memshade-cluster: skipping column 'kind' (in.csv:2(4): invalid attribute value 'a')\n"
              "memshade-cluster: column 'petal length (cm)' is written as 'petal_length_(cm)'\n"
              "memshade-cluster: column 'petal width (cm)' is written as 'petal_width_(cm)'\n",
       "petal_length_(cm)\tpetal_width_(cm)\n1.4\t0.2\n1.3\t0.3\n4.5\t1.5\n4.9\t1.6\n5.8\t2.2\n6.1\t2.4\n",
       "dom(\"petal_length_(cm)\") = IR [1.3, 6.1];\ndom(\"petal_width_(cm)\") = IR [0.2, 2.4];\n",
       "in.csv: 6 records, 2 columns (petal_length_(cm), petal_width_(cm))"},
      {"pandas without an index: names with blanks, read as CSV unasked",
       "sepal length (cm),petal width (cm)\n5.1,0.2\n7,1.4\n",
       {},
       note + "(fields with blanks between commas)\n"
              "memshade-cluster: column 'sepal length (cm)' is written as 'sepal_length_(cm)'\n"
              "memshade-cluster: column 'petal width (cm)' is written as 'petal_width_(cm)'\n",
       "sepal_length_(cm)\tpetal_width_(cm)\n5.1\t0.2\n7\t1.4\n", "", ""},
      {"texts with blanks, read as CSV unasked",
       "city,size,area\nNew York,5,2\nRome,3,1\n",
       {},
       note + "(fields with blanks between commas)\n"
              "memshade-cluster: skipping column 'city' (in.csv:2(1): invalid attribute value 'New York')\n",
       "size\tarea\n5\t2\n3\t1\n", "", ""},
      {"a byte order mark, CRLF, quoted names with blanks, separators, doubled quotes and a line end",
       "\xef\xbb\xbf\"id\",\"x \"\"pos\"\"\",\"y,val\"\r\n\"a\r\nb\",1.5,2\r\n\"c, d\",3,\"4\"\r\n",
       {"--csv"},
       "memshade-cluster: skipping column 'id' (in.csv:2(1): invalid attribute value 'a??b')\n"
       "memshade-cluster: column 'x \"pos\"' is written as 'x_\"pos\"'\n"
       "memshade-cluster: column 'y,val' is written as 'y_val'\n",
       "x_\"pos\"\ty_val\n1.5\t2\n3\t4\n", "dom(\"x_\\\"pos\\\"\") = IR [1.5, 3];\ndom(y_val) = IR [2, 4];\n",
       "in.csv: 2 records, 2 columns (x_\"pos\", y_val)"},
      {"names the viewer's format cannot carry",
       "\"#n\",\"??\",\"a\tb\",\"ok\"\n1,2,3,4\n5,6,7,8\n",
       {"--csv", "-q"},
       "memshade-cluster: column '#n' is written as '_n'\n"
       "memshade-cluster: column '?\?' is written as '__'\n"
       "memshade-cluster: column 'a?b' is written as 'a_b'\n",
       "_n\t__\ta_b\tok\n1\t2\t3\t4\n5\t6\t7\t8\n",
       "dom(_n) = IR [1, 5];\ndom(__) = IR [2, 6];\ndom(a_b) = IR [3, 7];\ndom(ok) = IR [4, 8];\n", ""},
      {"NA, NaN and empty fields dropped",
       "\"\",\"Ozone\",\"Solar.R\",\"Wind\"\n\"1\",41,190,7.4\n\"2\",NA,118,8\n\"3\",12,NaN,12.6\n\"4\",18,,11.5\n"
       "\"5\",28,\"\",14.3\n\"6\",23,299,8.6\n",
       {"--csv", "--drop-nulls"}, "", "Ozone\tSolar.R\tWind\n41\t190\t7.4\n23\t299\t8.6\n", "",
       "in.csv: 2 records (4 dropped with a null value), 3 columns (Ozone, Solar.R,\n  Wind)"},
      {"columns chosen by header text and by written name",
       ",sepal length (cm),petal width (cm),x\n0,5.1,0.2,1\n1,7,1.4,2\n",
       {"--columns", "petal width (cm),sepal_length_(cm)", "-q"},
       note + "(its header's empty first name: row names)\n"
              "memshade-cluster: column 'petal width (cm)' is written as 'petal_width_(cm)'\n"
              "memshade-cluster: column 'sepal length (cm)' is written as 'sepal_length_(cm)'\n",
       "petal_width_(cm)\tsepal_length_(cm)\n0.2\t5.1\n1.4\t7\n", "", ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Dir d;
    d.write("in.csv", k.data);
    // No output is named, so the files are in.cls and in.tab beside the data. The case's arguments
    // come last.
    std::vector<std::string> args = {"in.csv", "-c", "2"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = d.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(read_file(d.at("in.tab")), k.table);
    const std::string cls = read_file(d.at("in.cls"));
    if (!k.domains.empty()) {
      // The match starts at a line's beginning and runs up to the opening of ptlset, so the last
      // domain has to stand directly before it, and the domains have to follow one another in the
      // order of the columns.
      EXPECT_NE(cls.find("\n" + k.domains + "ptlset = {"), std::string::npos) << cls;
    }
    if (!k.summary.empty()) {
      // The summary of the data can take two lines when the names are long, so it is cut where the
      // line on the clusters starts and not at the first line end.
      EXPECT_EQ(r.out.substr(0, r.out.find("\n2 clusters")), k.summary);
    }
    testing::internal::CaptureStderr();
    Loaded l;
    load(d, "in.cls", "in.tab", &l);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// Nulls in a numeric column: named per column with their number, the
// first one's place and the option that drops them; a column of nulls
// only is left out unless chosen.
TEST(ClusterTool, NullsNamedPerColumn) {
  struct Case {
    const char *what;
    std::string data;
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {"R's NA in two columns",
       "\"\",\"Ozone\",\"Solar.R\",\"Wind\"\n\"1\",41,190,7.4\n\"2\",NA,118,8\n\"3\",12,NA,12.6\n\"4\",NA,,11.5\n",
       {"--csv"},
       "memshade-cluster: d.csv:3(2): null value in column 'Ozone', the first of 2 (--drop-nulls drops such records)\n"
       "memshade-cluster: d.csv:4(3): null value in column 'Solar.R', the first of 2 (--drop-nulls drops such "
       "records)\n"},
      {"NA is a text outside CSV",
       "a b\n1 2\nNA 3\n4 5\n", {"--columns=a"},
       "memshade-cluster: d.csv:3(1): invalid attribute value 'NA' (column 'a' must be numeric; --csv reads NA as a "
       "null value)\n"},
      {"a column of nulls only, chosen",
       "a,b\n1,\n2,NA\n", {"--csv", "--columns=a,b"},
       "memshade-cluster: d.csv:2(2): null value in column 'b', the first of 2 (--drop-nulls drops such records)\n"},
      {"a column of nulls only, left out",
       "a,b\n1,\n2,NA\n", {"--csv", "-c", "3"},
       "memshade-cluster: skipping column 'b' (d.csv: no values)\n"
       "memshade-cluster: d.csv: 2 records, fewer than the 3 clusters\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Dir d;
    d.write("d.csv", k.data);
    // The last case asks for -c again with 3, and the later value counts. Its message therefore
    // speaks of 3 clusters for the two records left.
    std::vector<std::string> args = {"d.csv", "-c", "2", "-q"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = d.run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, k.err);
    EXPECT_EQ(d.files(), std::vector<std::string>{"d.csv"});
  }
}

// Values that single precision cannot hold apart: clustered as read, and
// said once per column with the advice that fits.
TEST(ClusterTool, WhatSinglePrecisionLosesIsSaid) {
  Dir d;
  // Timestamps two minutes apart, a column whose values differ below
  // single precision wherever they stand, and one that loses nothing.
  d.write("t.csv",
          "time,p,n\n1735171263,0,1\n1735171390,0.5,2\n1735171391,0.5000000001,3\n1735171392.5,1,4\n");
  RunResult r = d.run({"t.csv", "-c", "2", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Between 2^30 and 2^31 single precision holds multiples of 128. The last time, 1735171392.5,
  // lies just above the middle between 1735171328 and 1735171456 and moves up by 63.5. The times
  // span 129.5, so that is 0.49 of the range. The second and third time both become 1735171328,
  // which leaves 3 distinct values.
  EXPECT_EQ(r.err,
            "memshade-cluster: column 'time' in the written table (single precision): values move by up to 63.5 "
            "(0.49 of the range), 4 distinct values become 3; clustered as read; subtracting 1735171300 from the "
            "column in the data file avoids that\n"
            "memshade-cluster: column 'p' in the written table (single precision): 4 distinct values become 3; "
            "clustered as read; the map shows the merged values as one\n");
  EXPECT_EQ(read_file(d.at("t.tab")),
            "time\tp\tn\n1735171200\t0\t1\n1735171328\t0.5\t2\n1735171328\t0.5\t3\n1735171456\t1\t4\n");
  // Centred, the same times lose nothing the viewer would show.
  d.write("c.csv", "time\n-37\n90\n91\n92.5\n");
  // These are the times above less 1735171300, the number the note advises. They are small enough
  // for single precision to hold them exactly, so the note must not appear.
  r = d.run({"c.csv", "-c", "2", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST(ClusterTool, TheSummaryWrapsAndShortensLongLists) {
  Dir d;
  std::string s;
  // The names are pixel_0_0 to pixel_7_7, 64 of nearly equal length, so the list has to wrap over
  // several lines and then break off.
  for (int i = 0; i < 64; i++) s += (i ? "," : "") + std::string("pixel_") + char('0' + i / 8) + "_" + char('0' + i % 8);
  s += "\n";
  for (int j = 0; j < 6; j++) {
    for (int i = 0; i < 64; i++) s += (i ? "," : "") + std::to_string((i * 7 + j * 5) % 17);
    s += "\n";
  }
  d.write("digits.csv", s);
  // The small fuzzifier suits the many columns: with 2 the degrees could come out nearly even, and
  // a degenerate result ends with status 3 instead of 0.
  RunResult r = d.run({"digits.csv", "-c", "2", "-m", "1.2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The four lines name 4, 7, 7 and 5 columns. That makes 23, and with the 41 counted at the end
  // all 64 are accounted for.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n2 clusters")),
            "digits.csv: 6 records, 64 columns (pixel_0_0, pixel_0_1, pixel_0_2, pixel_0_3,\n"
            "  pixel_0_4, pixel_0_5, pixel_0_6, pixel_0_7, pixel_1_0, pixel_1_1, pixel_1_2,\n"
            "  pixel_1_3, pixel_1_4, pixel_1_5, pixel_1_6, pixel_1_7, pixel_2_0, pixel_2_1,\n"
            "  pixel_2_2, pixel_2_3, pixel_2_4, pixel_2_5, pixel_2_6, ... and 41 more)");
  // The rule holds for the whole summary and not just for the list of columns: a line has at most
  // 78 characters, its line feed not counted.
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    EXPECT_LT(nl - at, 79u) << r.out.substr(at, nl - at);
}

// The defaults of -o and -t: beside the data file, its extension replaced.
TEST(ClusterTool, OutputNamedAfterTheData) {
  Dir d;
  fs::create_directory(d.at("v1.2"));
  // The directory's name has a dot of its own. For the file without an extension, cutting at the
  // last dot of the path would give v1.cls; the outputs have to be v1.2/iris.cls and v1.2/iris.tab
  // for both names.
  for (const char *name : {"v1.2/iris.csv", "v1.2/iris"}) {
    SCOPED_TRACE(name);
    d.write(name, "x,y\n1,2\n3,4\n");
    RunResult r = d.run({name, "-c", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nwrote v1.2/iris.cls and v1.2/iris.tab\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(d.files("v1.2"), (std::vector<std::string>{"iris", "iris.cls", "iris.csv", "iris.tab"}));
}

// A column's header text finds it in memshade-render's --axes as its
// written name does.
TEST(ClusterTool, TheRendererTakesTheHeaderTextToo) {
  Dir d;
  d.write("p.csv", ",sepal length (cm),petal width (cm)\n0,5.1,0.2\n1,7,1.4\n2,6.3,2.5\n3,4.9,0.1\n");
  ASSERT_EQ(d.run({"p.csv", "-c", "2", "-q"}).status, 0);
  // The probe asks the renderer about one point of the map with the given axes and returns its
  // answer as text, so two ways of naming the axes can be compared by their output.
  auto probe = [&](const std::string &axes) {
    RunOptions o;
    o.cwd = d.path();
    RunResult r = run_program({MS_BINARY_DIR "/memshade-render", "p.cls", "p.tab", "--axes", axes, "--probe", "1,6"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string by_text = probe("petal width (cm),sepal length (cm)");
  EXPECT_EQ(by_text, probe("petal_width_(cm),sepal_length_(cm)"));
  // With the axes exchanged the answer must change. Otherwise the equality above would also hold
  // for a renderer that ignored the names.
  EXPECT_NE(by_text, probe("sepal_length_(cm),petal_width_(cm)"));
}

}  // namespace

namespace {

// A CSV table of many segments with quoted row names: some over two lines
// with separators and doubled quotes inside, and, from the middle on, a
// double quote inside an unquoted one that misleads the split.  The
// table, the positions of errors (lines of a text editor) and the notes
// are those of one reading from the start, for any number of threads.
TEST(ClusterTool, LongCsvTablesReadAsOne) {
  const int records = 50000;  // about 1.3 MB
  // csv is the input, table the output expected for columns x and y, and bad_line the line on
  // which the faulty record starts. It stays 0 when no record is faulty.
  struct Made {
    std::string csv, table;
    int bad_line = 0;
  };
  // The record numbered bad (from 1) gets the text `bad` in column y.
  auto make = [&](int bad, const char *text, bool stray) {
    Made m;
    m.csv = "\"\",\"x\",\"y\",\"label\"\r\n";
    m.table = "x\ty\n";
    int line = 2;
    for (int j = 1; j <= records; j++) {
      std::string name = "\"r" + std::to_string(j) + "\"";
      // Every fiftieth name runs over two lines and holds a comma and doubled quotes. A reader
      // that starts in the middle of the file cannot tell from the line alone whether it is inside
      // such a field.
      if (j % 50 == 0) name = "\"two\r\nlines, \"\"quoted\"\"\"";
      // This replaces the name of record 25001, which is no multiple of 50, so it does not take
      // the place of a name over two lines and the line count below stays right.
      if (stray && j == records / 2 + 1) name = "5'11\"";
      const std::string x = std::to_string(j % 7) + ".5", y = std::to_string((j * 37) % 101);
      m.csv += name + "," + x + "," + (j == bad ? text : y) + ",\"g" + std::to_string(j % 3) + "\"\r\n";
      m.table += x + "\t" + y + "\n";
      if (j == bad) m.bad_line = line;
      line += j % 50 == 0 ? 2 : 1;
    }
    return m;
  };
  Dir d;
  for (bool stray : {false, true}) {
    SCOPED_TRACE(stray ? "a stray quote" : "no stray quote");
    // The records are numbered from 1, so 0 makes none of them faulty and the text passed is not
    // used.
    Made good = make(0, "", stray);
    d.write("long.csv", good.csv);
    for (int threads : {1, 8}) {
      RunResult r = d.run({"long.csv", "-c", "2", "-o", "m.cls", "-q"}, threads);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err,
                "memshade-cluster: long.csv: read as CSV, as with --csv (its fields in double quotes)\n"
                "memshade-cluster: skipping column 'label' (long.csv:2(4): invalid attribute value 'g1')\n");
      EXPECT_TRUE(read_file(d.at("m.tab")) == good.table) << threads << " threads";
    }
    // Both faults lie behind the stray quote of record 25001, one shortly after it and one near
    // the end of the file. Their positions are right only if the reading recovered from the
    // misleading quote and still counted the lines.
    for (int bad : {records / 2 + 10, records - 3}) {
      Made m = make(bad, "oops", stray);
      d.write("long.csv", m.csv);
      RunResult r = d.run({"long.csv", "--columns", "x,y", "-c", "2", "-o", "m.cls", "-q"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "memshade-cluster: long.csv: read as CSV, as with --csv (its fields in double quotes)\n"
                       "memshade-cluster: long.csv:" + std::to_string(m.bad_line) +
                           "(3): invalid attribute value 'oops' (column 'y' must be numeric)\n");
      m = make(bad, "NA", stray);
      d.write("long.csv", m.csv);
      r = d.run({"long.csv", "-c", "2", "-o", "m.cls", "-q"});
      EXPECT_EQ(r.status, 1);
      // The text is searched for and not compared as a whole, because without a choice of columns
      // the notes on the format and on the label column come along with the error.
      EXPECT_NE(r.err.find("memshade-cluster: long.csv:" + std::to_string(m.bad_line) +
                           "(3): null value in column 'y' (--drop-nulls drops such records)\n"),
                std::string::npos)
          << r.err;
    }
  }
  // A quoted field the file ends in.
  d.write("long.csv", make(0, "", false).csv + "\"open,1,2\r\n");
  RunResult r = d.run({"long.csv", "--csv", "-c", "2", "-o", "m.cls", "-q"});
  EXPECT_EQ(r.status, 1);
  const int last = records + records / 50 + 2;
  EXPECT_NE(r.err.find("memshade-cluster: long.csv:" + std::to_string(last) +
                       "(1): the double quote that opens this field is never closed\n"),
            std::string::npos)
      << r.err;
}

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  // A last line without a line feed is kept, and a text that ends in one gives no empty line after
  // it. An empty text gives no lines at all.
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The fields of a line between separators (none of them quoted).
std::vector<std::string> fields_of(const std::string &line, char sep = ',') {
  // There is one field more than there are separators, and empty ones are kept: "a,,b" gives three
  // and an empty line gives one. A quoted field with a separator inside would be split, so rows
  // with such ids are compared as text instead.
  std::vector<std::string> f;
  size_t at = 0;
  for (size_t end; (end = line.find(sep, at)) != std::string::npos; at = end + 1) f.push_back(line.substr(at, end - at));
  f.push_back(line.substr(at));
  return f;
}

double number(const std::string &text) {
  char *end;
  double v = num_strtod(text.c_str(), &end);
  // The whole text has to be a number: an empty one or one with something after the number fails
  // the test. The check does not stop it, so a value is still returned and the remaining
  // comparisons are made.
  EXPECT_TRUE(!text.empty() && *end == '\0') << "'" << text << "' is no number";
  return v;
}

// The report as rows of fields by column name.
struct Report {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  const std::string &at(size_t row, const std::string &col) const {
    // An unknown column gives an index equal to the header's size, which the check reports. The
    // access with at() then throws for a row of the header's length instead of reading past its
    // end.
    size_t i = std::find(header.begin(), header.end(), col) - header.begin();
    EXPECT_LT(i, header.size()) << col;
    return rows.at(row).at(i);
  }
};

Report read_report(const std::string &path) {
  Report r;
  std::vector<std::string> lines = lines_of(read_file(path));
  EXPECT_FALSE(lines.empty());
  // A function that returns a value cannot use the ASSERT macros, so the empty file is reported
  // above and then left here, before lines[0] is used.
  if (lines.empty()) return r;
  r.header = fields_of(lines[0]);
  for (size_t i = 1; i < lines.size(); i++) {
    r.rows.push_back(fields_of(lines[i]));
    EXPECT_EQ(r.rows.back().size(), r.header.size()) << lines[i];
  }
  return r;
}

// Records of values from {0, 0, 0, 0, 1, 2}: many columns, nearly
// constant, of no structure, as a comma-separated text.  The first
// `apart` columns add 20 to every second record: two clear groups.
std::string constantish_csv(uint32_t seed, int records, int columns, int apart) {
  std::mt19937 gen(seed);
  std::string s;
  for (int a = 0; a < columns; a++) s += (a ? ",v" : "v") + std::to_string(a);
  s += "\n";
  // Two values in three are 0 on average, and the mean is 0.5. With many such columns the records
  // all lie about equally far from one another, which is what makes the degrees even.
  const int values[] = {0, 0, 0, 0, 1, 2};
  for (int j = 0; j < records; j++) {
    for (int a = 0; a < columns; a++)
      s += (a ? "," : "") + std::to_string(values[gen() % 6] + (a < apart && j % 2 ? 20 : 0));
    s += "\n";
  }
  return s;
}

TEST(ClusterTool, DegenerateResultsAreCaught) {
  Dir d;
  d.write("flat.csv", constantish_csv(4u, 300, 48, 0));
  // Without groups in the data and with 48 columns, the ten clusters share every record almost
  // evenly. Degrees of 1/10 give a partition coefficient of 10 * 0.01 = 0.1, its lowest value for
  // ten clusters and the figure the message shows.
  RunResult r = d.run({"flat.csv", "--csv", "-c", "10", "-m", "2", "-o", "m.cls", "--memberships=m.csv"});
  // Status 3 is kept for a degenerate result, apart from 1 for bad data and 2 for bad usage, so a
  // script can tell the cases apart.
  EXPECT_EQ(r.status, 3);
  std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(err[0].rfind("memshade-cluster: degenerate result for 10 clusters: the degrees are nearly even (partition "
                         "coefficient 0.1000, 1/c = 0.1000)",
                         0),
            0u)
      << err[0];
  EXPECT_EQ(err[1].rfind("memshade-cluster: try a smaller fuzzifier such as -m 1.2 (with 48 columns, m 2 spreads "
                         "every record's degrees evenly) or fewer clusters",
                         0),
            0u)
      << err[1];
  EXPECT_EQ(err[2], "memshade-cluster: nothing written (--allow-degenerate writes it all the same)");
  EXPECT_NE(r.out.find("\nnothing written\n"), std::string::npos) << r.out;
  EXPECT_EQ(d.files(), std::vector<std::string>{"flat.csv"});

  // Allowed: the same messages, status 0, and every file.
  r = d.run({"flat.csv", "--csv", "-c", "10", "-o", "m.cls", "--memberships=m.csv", "-q", "--allow-degenerate"});
  EXPECT_EQ(r.status, 0);
  err = lines_of(r.err);
  ASSERT_EQ(err.size(), 3u) << r.err;
  EXPECT_EQ(err[2], "memshade-cluster: written all the same (--allow-degenerate)");
  EXPECT_EQ(d.files(), (std::vector<std::string>{"flat.csv", "m.cls", "m.csv", "m.tab"}));

  // Two clear groups in a range: the counts that split a group into two
  // alike halves are degenerate, and 2 is chosen although the silhouette
  // of 3 is higher (it discounts the records of the split group).
  d.write("two.csv", constantish_csv(6u, 300, 48, 2));
  r = d.run({"two.csv", "--csv", "-c", "2..6", "-o", "two.cls", "--report=r.csv", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "memshade-cluster: degenerate results for 3, 4, 5 and 6 clusters, not chosen\n");
  Report rep = read_report(d.at("r.csv"));
  ASSERT_EQ(rep.rows.size(), 5u);
  // The rows stand for the counts 2 to 6, so i = 0 is the count that fits the data. It alone is
  // neither degenerate nor passed over.
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(rep.at(i, "degenerate"), i ? "TRUE" : "FALSE") << i;
    EXPECT_EQ(rep.at(i, "chosen"), i ? "FALSE" : "TRUE") << i;
  }
  EXPECT_GT(number(rep.at(1, "fs")), number(rep.at(0, "fs")));
  // The Xie-Beni index divides by the smallest squared distance between two centres, so it grows
  // without bound as two of them meet.
  EXPECT_GT(number(rep.at(1, "xb")), 1e6);  // two centres in one
}

// Twelve records in three groups, values exact in any precision: the
// indices the report gives are those the formulas give on the degrees the
// memberships file holds, and the summary prints them.
TEST(ClusterTool, IndicesAsTheFormulasGiveThemOnTheWrittenDegrees) {
  const std::vector<double> x = {0, 0,   0.5, 0.25, 0.25, 0.75, 1,   0.5,  5, 5,  5.5, 4.75,
                                 4.75, 5.25, 6, 6, 0, 6, 0.5, 5.5, -0.5, 6.25, 1, 7};
  std::string csv = "x,y\n";
  for (size_t j = 0; j < x.size(); j += 2) csv += real_text(x[j]) + "," + real_text(x[j + 1]) + "\n";
  Dir d;
  d.write("d.csv", csv);
  for (const char *m : {"2", "1.7"}) {
    SCOPED_TRACE(m);
    RunResult r = d.run({"d.csv", "--csv", "-c", "3", "-m", m, "-o", "m.cls", "--memberships", "m.csv", "--report",
                         "r.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> mem = lines_of(read_file(d.at("m.csv")));
    ASSERT_EQ(mem.size(), 13u);
    EXPECT_EQ(mem[0], "id,degree_0,degree_1,degree_2,cluster");
    std::vector<double> u;
    for (size_t j = 1; j < mem.size(); j++) {
      std::vector<std::string> f = fields_of(mem[j]);
      ASSERT_EQ(f.size(), 5u);
      for (int q = 1; q <= 3; q++) u.push_back(number(f[static_cast<size_t>(q)]));
    }
    // The expected indices come from the degrees as written in the file and from the formulas in
    // the test's own header, not from the program's code for them. The fuzzifier is taken from the
    // same text the program got.
    const std::array<double, VAL_COUNT> want = indices_by_formulas(x, 2, u, 3, number(m));
    Report rep = read_report(d.at("r.csv"));
    ASSERT_EQ(rep.rows.size(), 1u);
    EXPECT_EQ(rep.at(0, "clusters"), "3");
    EXPECT_EQ(rep.at(0, "chosen"), "TRUE");
    for (int i = 0; i < VAL_COUNT; i++) {
      const double got = number(rep.at(0, val_names[i].key)), w = want[static_cast<size_t>(i)];
      // The tolerance is relative for values above 1 and absolute below, so that an index near 0
      // does not demand more digits than the sums can give.
      EXPECT_NEAR(got, w, 1e-12 * std::max(1.0, std::fabs(w))) << val_names[i].key;
    }
    auto f4 = [](double v) { return real_text(v, "%.4f"); };
    // Four decimals are printed for most indices, but four significant digits for the Xie-Beni
    // index, which can be very large or very small.
    EXPECT_NE(r.out.find("\npartition coefficient " + f4(want[VAL_PC]) + " (normalised " + f4(want[VAL_MPC]) +
                         "), partition entropy " + f4(want[VAL_PE]) + "\nXie-Beni index " +
                         real_text(want[VAL_XB], "%.4g") + ", fuzzy silhouette " + f4(want[VAL_FS]) + "\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(ClusterTool, ARangeOfCountsChoosesByTheIndexAsked) {
  Dir d;
  d.write("four.csv", blobs_csv(12u, 60, 2, 4));  // four groups
  struct Case {
    std::vector<std::string> args;
    const char *index;
  };
  // The first case gives no --choose, so fs has to be the default. The others name the index in
  // both forms of a long option.
  const Case cases[] = {{{}, "fs"}, {{"--choose=xb"}, "xb"}, {{"--choose", "pe"}, "pe"}, {{"--choose=mpc"}, "mpc"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.index);
    std::vector<std::string> args = {"four.csv", "--csv", "-c", "2..6", "-o", "m.cls", "--report=r.csv"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    RunResult r = d.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Report rep = read_report(d.at("r.csv"));
    EXPECT_EQ(rep.header, (std::vector<std::string>{"clusters", "objective", "pc", "mpc", "pe", "xb", "fs",
                                                    "iterations", "converged", "seconds", "degenerate", "chosen"}));
    ASSERT_EQ(rep.rows.size(), 5u);
    // The best value of the index among the counts, the first of equal ones.
    const bool higher = std::string(k.index) != "xb" && std::string(k.index) != "pe";
    // The choice is worked out again from the report. The comparison is strict, so the first of
    // equal values stays, and the result is compared with the row the program marked.
    size_t best = 0;
    for (size_t i = 0; i < rep.rows.size(); i++) {
      // The range starts at 2, so row i stands for i + 2 clusters and row 2 for the four groups
      // the data was made with.
      EXPECT_EQ(rep.at(i, "clusters"), std::to_string(i + 2));
      EXPECT_EQ(rep.at(i, "degenerate"), "FALSE");
      const double v = number(rep.at(i, k.index)), b = number(rep.at(best, k.index));
      if (higher ? v > b : v < b) best = i;
    }
    for (size_t i = 0; i < rep.rows.size(); i++) EXPECT_EQ(rep.at(i, "chosen"), i == best ? "TRUE" : "FALSE") << i;
    if (std::string(k.index) == "fs") {
      EXPECT_EQ(best, 2u) << "four groups";
    }
    const std::string chosen = std::to_string(best + 2);

    // The table on the standard output, a line per count, the choice marked.
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_GE(out.size(), 8u) << r.out;
    EXPECT_EQ(out[1],
              "clusters       objective        pc       mpc        pe        xb        fs  iterations  seconds");
    for (size_t i = 0; i < 5; i++) {
      EXPECT_EQ(out[2 + i].substr(0, 8), "       " + std::to_string(i + 2));
      EXPECT_EQ(out[2 + i].size() > 8 && out[2 + i].substr(out[2 + i].size() - 8) == "  chosen", i == best) << out[2 + i];
    }
    EXPECT_EQ(out[7].rfind("chose " + chosen + " clusters by the ", 0), 0u) << out[7];
    EXPECT_EQ(out[8].rfind(chosen + " clusters: converged after ", 0), 0u) << out[8];

    // The result written is that count's.
    Loaded l;
    load(d, "m.cls", "m.tab", &l);
    // The choice has to reach the files too: the table and the report could name the right count
    // while another result was written.
    EXPECT_EQ(std::to_string(l.m.ptlset->clusters), chosen);
    EXPECT_NE(read_file(d.at("m.cls")).find("\n// The count chosen from 2 to 6 by the "), std::string::npos);
  }
}

// A record dropped for a null value keeps its row, with empty fields after
// its row name, so the file joins back to the input by id or by position.
TEST(ClusterTool, DroppedRecordsKeepTheirMembershipRows) {
  Dir d;
  // The record dropped is the one whose row name holds a comma, so its id has to be quoted again
  // in the memberships file.
  d.write("d.csv", "\"\",\"x\",\"y\"\n\"a\",1,1\n\"b, c\",NA,2\n\"d\",9,9\n\"e\",1.5,1\n\"f\",8,9.5\n");
  RunResult r = d.run({"d.csv", "-c", "2", "--drop-nulls", "--memberships=m.csv", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(read_file(d.at("m.csv")));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "id,degree_0,degree_1,cluster");
  const char *ids[] = {"a", "\"b, c\"", "d", "e", "f"};
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(lines[i + 1].rfind(std::string(ids[i]) + ",", 0), 0u) << lines[i + 1];
  // After the id come three empty fields, two for the degrees and one for the cluster, so the row
  // has as many columns as the others. The record d after it keeps its place in the file.
  EXPECT_EQ(lines[2], "\"b, c\",,,");
  EXPECT_EQ(fields_of(lines[1], ',').size(), 4u);
}

// The memberships file as the program's own reading takes it in, and as
// Python's csv module reads it: a row per record with its number (from 1), the
// degrees exactly as the description file holds them, the cluster of the
// highest degree.
TEST(ClusterTool, TheMembershipsFileReadsBack) {
  Dir d;
  d.write("d.csv", blobs_csv(5u, 40, 3, 4));
  RunResult r = d.run({"d.csv", "--csv", "-c", "4", "-o", "m.cls", "--memberships=m.csv", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  Loaded l;
  load(d, "m.cls", "m.tab", &l);
  const PTLSET *ps = l.m.ptlset;
  ASSERT_EQ(ps->objects, 160);

  // Python's shortest text of each degree reads back as the same double.
  const char *script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='') as f:\n"
      "    rows = list(csv.reader(f))\n"
      "print(' '.join(rows[0]))\n"
      "for r in rows[1:]:\n"
      "    print(' '.join([r[0]] + [repr(float(v)) for v in r[1:-1]] + [r[-1]]))\n";
  // Python's repr prints the shortest text that gives the same double, so the numbers arrive here
  // exactly as Python read them. The fields come back separated by blanks, which is possible
  // because the ids are plain numbers.
  RunResult py = run_program({"/usr/bin/python3", "-c", script, d.at("m.csv")});
  ASSERT_EQ(py.status, 0) << py.err;
  std::vector<std::string> lines = lines_of(py.out);
  ASSERT_EQ(lines.size(), 161u);
  EXPECT_EQ(lines[0], "id degree_0 degree_1 degree_2 degree_3 cluster");
  for (int j = 0; j < 160; j++) {
    const std::string &line = lines[static_cast<size_t>(j) + 1];
    std::vector<std::string> f = fields_of(line, ' ');
    ASSERT_EQ(f.size(), 6u) << line;
    EXPECT_EQ(f[0], std::to_string(j + 1));  // records are numbered from 1
    // The degrees lie in one array, record after record, so those of record j start at j * 4.
    const double *u = ps->degrees + static_cast<size_t>(j) * 4;
    for (int q = 0; q < 4; q++) EXPECT_EQ(number(f[static_cast<size_t>(q) + 1]), u[q]) << "record " << j;
    // Among equal degrees max_element takes the first, so a tie has to go to the cluster with the
    // lower number.
    EXPECT_EQ(f[5], std::to_string(std::max_element(u, u + 4) - u));
  }

  // Read as a data table: every column numeric, the degrees as the viewer
  // holds such values (in single precision).
  r = d.run({"m.csv", "--csv", "-c", "1", "-o", "back.cls", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Loaded back;
  load(d, "back.cls", "back.tab", &back);
  ASSERT_EQ(back.m.attcnt, 6);
  ASSERT_EQ(back.m.ptltab->cnt, 160);
  for (int j = 0; j < 160; j++) {
    const CELL *cols = back.m.ptltab->tpls[j]->cols;
    // The id is column 0 of the table, so the degree of cluster q is found at column q + 1. Record
    // numbers up to 160 are exact in single precision, and the degrees are rounded to it before
    // they are compared.
    EXPECT_EQ(cols[back.m.map_fwd[0]].f, static_cast<float>(j + 1));
    for (int q = 0; q < 4; q++)
      EXPECT_EQ(cols[back.m.map_fwd[q + 1]].f, static_cast<float>(ps->degrees[static_cast<size_t>(j) * 4 + q])) << j;
  }
}

}  // namespace
