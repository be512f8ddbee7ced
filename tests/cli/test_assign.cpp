// memshade-assign as a user runs it: the real program on files in a private
// directory, every printed degree against the literal functions of the
// membership rule (dv_fromtab with the marks set and the current values
// stored, then ptl_exec), its ids, notes, messages, exit status and the
// files it leaves, its output read by Python's csv module, and the whole
// road from memshade-cluster's pair to the memberships of new records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "map/model.h"
#include "map/render.h"
#include "tests/map/assign_models.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"

namespace {

const std::string kProgram = MS_BINARY_DIR "/memshade-assign";

class Dir : public TempDir {
 public:
  Dir() : TempDir("ms-assign") {}

  // Runs a program in this directory (memshade-assign unless given), with
  // MEMSHADE_THREADS set when threads > 0.
  RunResult run(const std::vector<std::string> &args, int threads = 0, bool tty = false,
                const std::string &program = kProgram) const {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o{path(), {"MEMSHADE_PROGRESS_DELAY=0"}, "", tty};
    if (threads > 0) o.env.push_back("MEMSHADE_THREADS=" + std::to_string(threads));
    return run_program(argv, o);
  }
};

struct Loaded {
  MODEL m;
  MODEL_GUARD guard{&m};
  Loaded(const std::string &cls, const std::string &tab) {
    const char *arg = nullptr;
    DATAFMT fmt;
    EXPECT_EQ(mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, &arg), MDL_OK);
    EXPECT_EQ(mdl_data(&m, nullptr, tab.c_str(), &fmt, 0, 0, &arg), MDL_OK) << m.ldmsg;
  }
};

std::string g17(double v) {
  char b[40];
  num_snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The line the literal rule gives a record with these value texts (in the
// order of the numeric indices num; "NA" for a null) and neighbour count k:
// the marks select the used attributes, each current value is the value as
// read rounded to a float and, for a normalised set, standardised as the
// object table's copy and rounded again; then dv_fromtab and ptl_exec on the
// model's buffers, the winner the last cluster of the largest degree, the
// dominance (M/T - 1/c) c/(c-1).
std::string literal_line(Loaded &l, const std::vector<int> &num, int k, const std::string &id,
                         const std::vector<std::string> &vals, char sep = ',') {
  MODEL &m = l.m;
  const int c = m.ptlset->clusters, n = m.ptlset->objects;
  std::string line = id;
  for (const std::string &v : vals)
    if (v == "NA") return line + std::string(static_cast<size_t>(c) + 2, sep) + "\n";
  for (int i = 0; i < m.attset->cnt; i++) m.attset->atts[i]->mark = -1;
  for (size_t i = 0; i < num.size(); i++) {
    ATT *att = m.attset->atts[m.map_fwd[num[i]]];
    att->mark = 0;
    float f = static_cast<float>(num_strtod(vals[i].c_str(), nullptr));
    if (m.ptlset->normalized) f = rnd_float(static_cast<double>(f) * m.scales[num[i]] + m.offs[num[i]]);
    att->inst.f = f;
  }
  std::vector<double> out(static_cast<size_t>(c));
  dv_fromtab(m.dists, n, m.nbids, k, m.ptltab, nullptr);
  ptl_exec(m.ptlset, m.dists, m.nbids, k, out.data());
  double top = 0, sum = 0;
  int win = 0;
  for (int q = c - 1; q >= 0; q--) {
    sum += out[static_cast<size_t>(q)];
    if (out[static_cast<size_t>(q)] > top) top = out[static_cast<size_t>(q)], win = q;
  }
  const double a = 1.0 / c, b = c > 1 ? static_cast<double>(c) / (c - 1) : 1.0;
  for (double d : out) line += sep + g17(d);
  return line + sep + std::to_string(win) + sep + g17(sum > 0 ? (top / sum - a) * b : 0.0) + "\n";
}

std::string header(int c, char sep = ',') {
  std::string h = "id";
  for (int q = 0; q < c; q++) h += sep + std::string("degree_") + std::to_string(q);
  return h + sep + "cluster" + sep + "dominance\n";
}

// New records as R writes them: a row-name column, the attributes' columns
// by their names, NA for a null (every ninth record, in one column).
std::string new_csv(const GenModel &g, const std::vector<std::vector<std::string>> &pts, bool rownames) {
  std::string s = rownames ? "\"\"" : "";
  for (int i = 0; i < g.d; i++) s += (rownames || i ? ",\"a" : "\"a") + std::to_string(i) + "\"";
  s += "\n";
  for (size_t p = 0; p < pts.size(); p++) {
    if (rownames) s += "\"rec " + std::to_string(p) + "\"";
    for (size_t i = 0; i < pts[p].size(); i++) s += (rownames || i ? "," : "") + pts[p][i];
    s += "\n";
  }
  return s;
}

// The points with every ninth one null in a column.
std::vector<std::vector<std::string>> with_nulls(std::vector<std::vector<std::string>> pts) {
  for (size_t p = 5; p < pts.size(); p += 9) pts[p][p % pts[p].size()] = "NA";
  return pts;
}

TEST(AssignTool, DegreesAreTheLiteralRulesBitForBit) {
  struct Case {
    const char *what;
    GenModel g;
    std::vector<std::string> args;
    int k;                 // the neighbour count the literal rule gets
    std::vector<int> num;  // the attributes used (empty: all)
    bool rownames;
  };
  const Case cases[] = {
      {"all objects", {3, 40, 3, "2, 0, 1, 0"}, {}, 0, {}, true},
      {"normalised, its own count 3", {3, 60, 4, "2, 0, 1, 3, normalized", GenLayout::scatter, 2}, {}, 3, {}, true},
      {"k as many as the objects", {2, 30, 2, "1.5, 0.1, 2, 0", GenLayout::lattice, 3}, {"--neighbours=30"}, 30, {},
       false},
      {"k beyond the objects, normalised", {4, 25, 3, "2, 0, 1, 0, normalized", GenLayout::nulls, 4},
       {"--neighbours", "31"}, 31, {}, true},
      {"the nearest by the tree, ties", {3, 500, 3, "2, 0, 1, 5", GenLayout::lattice, 5}, {}, 5, {}, false},
      {"two of four attributes, crisp", {4, 80, 3, "2, 0, 0, 0", GenLayout::scatter, 6}, {"--columns=a3,a1"}, 0,
       {1, 3}, true},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.what);
    Dir d;
    d.write("m.cls", gen_description(cs.g));
    d.write("m.tab", gen_objects(cs.g));
    const auto pts = with_nulls(gen_points(cs.g, 200, cs.g.seed + 50));
    d.write("new.csv", new_csv(cs.g, pts, cs.rownames));
    std::vector<std::string> args = {"m.cls", "m.tab", "new.csv", "-q"};
    args.insert(args.end(), cs.args.begin(), cs.args.end());
    RunResult r = d.run(args, 1);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string out = read_file(d.at("new.memberships.csv"));
    // The same bytes with seven threads.
    ASSERT_EQ(d.run(args, 7).status, 0);
    EXPECT_EQ(read_file(d.at("new.memberships.csv")), out);

    Loaded l(d.at("m.cls"), d.at("m.tab"));
    std::vector<int> num = cs.num;
    if (num.empty()) {
      num.resize(static_cast<size_t>(cs.g.d));
      std::iota(num.begin(), num.end(), 0);
    }
    std::string want = header(cs.g.c);
    size_t nulls = 0;
    for (size_t p = 0; p < pts.size(); p++) {
      std::vector<std::string> vals;
      for (int i : num) vals.push_back(pts[p][static_cast<size_t>(i)]);
      nulls += std::find(vals.begin(), vals.end(), "NA") != vals.end();
      want += literal_line(l, num, cs.k, cs.rownames ? "rec " + std::to_string(p) : std::to_string(p + 1), vals);
    }
    EXPECT_EQ(out, want);
    std::string notes = "memshade-assign: new.csv: read as CSV, as with --csv (its fields in double quotes)\n";
    if (num.size() < static_cast<size_t>(cs.g.d)) notes += "memshade-assign: new.csv: columns not used: a0, a2\n";
    if (nulls)
      notes += "memshade-assign: new.csv: " + std::to_string(nulls) +
               " records with a null value in a used column: their degrees are empty (--drop-nulls leaves them "
               "out)\n";
    EXPECT_EQ(r.err, notes);
  }
}

// --fast: the cluster shown is the literal rule's for every record, the
// degrees close to its own and the same bytes for any thread count; where
// the closed form does not apply, the output is the exact one and a note
// says why.
TEST(AssignTool, FastShowsTheExactClusterWithDegreesClose) {
  GenModel g{3, 300, 3, "2, 0, 1, 0, normalized"};
  Dir d;
  d.write("m.cls", gen_description(g));
  d.write("m.tab", gen_objects(g));
  const auto pts = with_nulls(gen_points(g, 400, 77));
  d.write("new.csv", new_csv(g, pts, false));
  RunResult r = d.run({"m.cls", "m.tab", "new.csv", "--fast", "-o", "fast.csv"}, 1);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("the closed form gave "), std::string::npos) << r.out;
  const std::string fast = read_file(d.at("fast.csv"));
  ASSERT_EQ(d.run({"m.cls", "m.tab", "new.csv", "--fast", "-o", "fast.csv", "-q"}, 7).status, 0);
  EXPECT_EQ(read_file(d.at("fast.csv")), fast);
  ASSERT_EQ(d.run({"m.cls", "m.tab", "new.csv", "-o", "exact.csv", "-q"}).status, 0);
  const std::string exact = read_file(d.at("exact.csv"));
  EXPECT_NE(fast, exact);
  // Line by line: the id, the cluster and empty fields alike, the numbers
  // within 1e-12.
  auto fields = [](const std::string &line) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      f.push_back(line.substr(at, comma - at));
      if (comma == std::string::npos) return f;
      at = comma + 1;
    }
  };
  size_t fa = 0, ea = 0, lines = 0;
  for (; fa < fast.size() && ea < exact.size(); lines++) {
    const size_t fe = fast.find('\n', fa), ee = exact.find('\n', ea);
    const auto f = fields(fast.substr(fa, fe - fa)), e = fields(exact.substr(ea, ee - ea));
    ASSERT_EQ(f.size(), e.size());
    EXPECT_EQ(f[0], e[0]);
    EXPECT_EQ(f[4], e[4]) << "record " << f[0];
    for (size_t i : {1, 2, 3, 5}) {
      if (lines == 0 || e[i].empty()) continue;
      EXPECT_NEAR(num_strtod(f[i].c_str(), nullptr), num_strtod(e[i].c_str(), nullptr), 1e-12);
    }
    fa = fe + 1;
    ea = ee + 1;
  }
  EXPECT_EQ(lines, pts.size() + 1);

  // The nearest objects only: the exact degrees, and why.
  r = d.run({"m.cls", "m.tab", "new.csv", "--fast", "--neighbours=5", "-o", "k5.csv", "-q"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("memshade-assign: --fast needs all objects"), std::string::npos) << r.err;
  ASSERT_EQ(d.run({"m.cls", "m.tab", "new.csv", "--neighbours=5", "-o", "k5exact.csv", "-q"}).status, 0);
  EXPECT_EQ(read_file(d.at("k5.csv")), read_file(d.at("k5exact.csv")));
}

// --drop-nulls leaves those records out (their ids with them) and says so
// in the summary; a table in the viewer's format with comments and empty
// lines numbers its records as they come, and the note names the columns
// that are not attributes once.
TEST(AssignTool, DroppedNullsRecordNumbersAndOtherColumns) {
  GenModel g{2, 20, 2, "2, 0, 1, 0"};
  Dir d;
  d.write("m.cls", gen_description(g));
  d.write("m.tab", gen_objects(g));
  d.write("new.tab", "# new records\nlabel a1 a0 weight\nx 1 0.5 3\n\ny ? 0.25 1\n# more\nz -2 0 2\n");
  RunResult r = d.run({"m.cls", "m.tab", "new.tab", "--drop-nulls", "--format=tsv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "memshade-assign: new.tab: columns not used: label, weight\n");
  EXPECT_EQ(r.out,
            "new.tab: 3 records (1 dropped with a null value), 2 attributes (a0, a1)\n"
            "2 clusters, from all 20 objects; wrote new.memberships.tsv\n");
  Loaded l(d.at("m.cls"), d.at("m.tab"));
  EXPECT_EQ(read_file(d.at("new.memberships.tsv")),
            header(2, '\t') + literal_line(l, {0, 1}, 0, "1", {"0.5", "1"}, '\t') +
                literal_line(l, {0, 1}, 0, "3", {"0", "-2"}, '\t'));
}

// Ids with separators, quotes and line ends, read back by Python's csv
// module in both formats: every record, its id and every number.
TEST(AssignTool, ReadableByPythonsCsvModule) {
  GenModel g{2, 30, 3, "2, 0, 1, 0"};
  Dir d;
  d.write("m.cls", gen_description(g));
  d.write("m.tab", gen_objects(g));
  d.write("new.csv",
          "\"\",\"a0\",\"a1\"\n\"plain\",1,2\n\"a, comma\",0.5,1\n\"say \"\"hi\"\"\",2,NA\n\"two\nlines\",0,0\n"
          "\"tab\there\",1,1\n");
  const std::string check =
      "import csv, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter=sys.argv[2]))\n"
      "assert rows[0] == ['id', 'degree_0', 'degree_1', 'degree_2', 'cluster', 'dominance'], rows[0]\n"
      "assert [r[0] for r in rows[1:]] == ['plain', 'a, comma', 'say \"hi\"', 'two\\nlines', 'tab\\there'], rows\n"
      "for r in rows[1:]:\n"
      "    assert len(r) == 6, r\n"
      "    if r[0] == 'say \"hi\"':\n"
      "        assert r[1:] == [''] * 5, r\n"
      "    else:\n"
      "        [float(x) for x in r[1:4] + r[5:]]\n"
      "        assert int(r[4]) in (0, 1, 2), r\n"
      "print(len(rows) - 1)\n";
  d.write("check.py", check);
  for (const char *format : {"csv", "tsv"}) {
    SCOPED_TRACE(format);
    const std::string out = std::string("out.") + format;
    ASSERT_EQ(d.run({"m.cls", "m.tab", "new.csv", "-q", "-o", out, std::string("--format=") + format}).status, 0);
    RunResult r = d.run({"check.py", out, format[0] == 't' ? "\t" : ","}, 0, false, "python3");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\n");
  }
}

// Every bad input: the exact message, the exit status, and no file written
// or left behind; an existing output stays as it was.
TEST(AssignTool, BadInputsTellWhyAndLeaveNoFile) {
  GenModel g{3, 20, 2, "2, 0, 1, 0"};
  Dir d;
  d.write("m.cls", gen_description(g));
  d.write("m.tab", gen_objects(g));
  d.write("short.tab", "tag a0 a1 a2\np 1 2 3\n");
  d.write("new.csv", "a0,a1,a2\n1,2,3\n4,5,6\n");
  d.write("lacking.csv", "a0,extra,a2\n1,2,3\n");
  std::string late = "a0,a1,a2\n";
  for (int i = 0; i < 5000; i++) late += std::to_string(i) + ",1,2\n";
  late += "1,oops,2\n";
  d.write("late.csv", late);
  d.write("out.csv", "an older output");
  const std::string tryhelp = "Try 'memshade-assign --help' for more information.\n";
  struct Bad {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Bad cases[] = {
      {{"m.cls", "m.tab", "lacking.csv", "-o", "out.csv"}, 1,
       "memshade-assign: lacking.csv: no column 'a1'; the columns are a0, extra, a2\n"},
      {{"m.cls", "m.tab", "late.csv", "-o", "out.csv"}, 1,
       "memshade-assign: late.csv:5002(2): invalid attribute value 'oops' (column 'a1' must be numeric)\n"},
      {{"m.cls", "short.tab", "new.csv", "-o", "out.csv"}, 1,
       "memshade-assign: file short.tab: mismatch in number of records\n"},
      {{"nothing.cls", "m.tab", "new.csv", "-o", "out.csv"}, 1,
       "memshade-assign: cannot open file: nothing.cls\n"},
      {{"m.cls", "m.tab", "new.csv", "-o", "out.csv", "--columns=a0,tag"}, 1,
       "memshade-assign: --columns: not a numeric attribute: 'tag'; the numeric attributes are a0, a1, a2\n"},
      {{"m.cls", "m.tab", "new.csv", "-o", "no/such/dir/out.csv"}, 1,
       "memshade-assign: cannot write no/such/dir/out.csv: No such file or directory\n"},
      {{"m.cls", "m.tab", "new.csv", "-o", "."}, 1, "memshade-assign: cannot write .: Is a directory\n"},
      {{"m.cls", "m.tab", "new.csv", "-o", "out.csv", "--format=xml"}, 2,
       "memshade-assign: --format takes csv or tsv, not 'xml'\n" + tryhelp},
      {{"m.cls", "m.tab", "new.csv", "-o", "m.tab"}, 2,
       "memshade-assign: 'm.tab' would overwrite an input file; choose another name with -o\n" + tryhelp},
      {{"m.cls", "m.tab"}, 2, "memshade-assign: no new data given\n" + tryhelp},
      {{"m.cls", "m.tab", "new.csv", "more.csv"}, 2, "memshade-assign: three files only, not also 'more.csv'\n" + tryhelp},
      {{"-", "m.tab", "-", "-o", "out.csv"}, 2, "memshade-assign: only one of the three files can be the standard input\n" + tryhelp},
      {{"m.cls", "m.tab", "-"}, 2,
       "memshade-assign: the file to write (-o) is required with new data from the standard input\n" + tryhelp},
      {{"m.cls", "m.tab", "new.csv", "--neighbours=-1", "-o", "out.csv"}, 2,
       "memshade-assign: --neighbours takes a whole number from 0 to 2147483647, not '-1'\n" + tryhelp},
  };
  const std::vector<std::string> before = d.files();
  for (const Bad &b : cases) {
    SCOPED_TRACE(b.args.back());
    RunResult r = d.run(b.args);
    EXPECT_EQ(r.status, b.status);
    EXPECT_EQ(r.err, b.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.files(), before);
    EXPECT_EQ(read_file(d.at("out.csv")), "an older output");
  }
}

// memshade-cluster on a user's CSV, then memshade-assign on the very same
// records: the degrees are those of the viewer's rule over the pair
// memshade-cluster wrote (the literal functions above), not the degrees
// the clustering gave the records.
TEST(AssignTool, TheSameRecordsAfterClusteringGetTheViewersRule) {
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string csv = "\"\",\"height\",\"weight\",\"age\"\n";
  std::vector<std::vector<std::string>> vals;
  for (int i = 0; i < 150; i++) {
    const int g = i % 3;
    char b[96];
    std::snprintf(b, sizeof b, "%.2f,%.1f,%d", 160 + 10 * g + 4 * noise(rng), 55 + 12 * g + 6 * noise(rng),
                  20 + 15 * g + static_cast<int>(5 * noise(rng)));
    csv += "\"p" + std::to_string(i) + "\"," + b + "\n";
    std::vector<std::string> v;
    for (const char *f = b; *f;) {
      const char *comma = std::strchr(f, ',');
      v.emplace_back(f, comma ? comma : f + std::strlen(f));
      f = comma ? comma + 1 : f + std::strlen(f);
    }
    vals.push_back(v);
  }
  for (const char *norm : {"", "--normalize"}) {
    SCOPED_TRACE(*norm ? norm : "raw values");
    Dir d;
    d.write("people.csv", csv);
    std::vector<std::string> args = {"people.csv", "-c", "3", "-o", "m.cls", "-q"};
    if (*norm) args.push_back(norm);
    ASSERT_EQ(d.run(args, 0, false, MS_BINARY_DIR "/memshade-cluster").status, 0);
    RunResult r = d.run({"m.cls", "m.tab", "people.csv", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    Loaded l(d.at("m.cls"), d.at("m.tab"));
    std::string want = header(3);
    for (size_t p = 0; p < vals.size(); p++) want += literal_line(l, {0, 1, 2}, 0, "p" + std::to_string(p), vals[p]);
    const std::string out = read_file(d.at("people.memberships.csv"));
    EXPECT_EQ(out, want);
    // Not the clustering's degrees: each record lies on its own object,
    // whose distance 0 the rule leaves out.
    size_t differ = 0, line = out.find('\n') + 1;
    for (int j = 0; j < l.m.ptlset->objects; j++) {
      const size_t comma = out.find(',', line);
      const double deg0 = num_strtod(out.c_str() + comma + 1, nullptr);
      differ += std::fabs(deg0 - l.m.ptlset->rows[j][0]) > 1e-3;
      line = out.find('\n', line) + 1;
    }
    EXPECT_GT(differ, 100u);
  }
}

// The example of the manual page and the README, as they show it.
TEST(AssignTool, TheManualsExample) {
  Dir d;
  d.write("stations.csv",
          "\"\",\"Temp.Max\",\"Rain\",\"Wind\"\n\"North Hill\",21.4,NA,3.2\n\"Lake Side\",19.8,12.5,4.1\n"
          "\"Old Mill\",25.1,0.4,2.2\n\"Red Rock\",24.7,1.1,2.5\n\"Bay, East\",18.9,14.2,5\n\"Bay, West\",19.3,13.8,4.7\n");
  d.write("new.csv", "\"\",\"Temp.Max\",\"Rain\",\"Wind\"\n\"Hill Top\",22,0.8,2.9\n\"Harbour\",19.1,13.1,4.8\n"
                     "\"Marsh\",NA,9.5,3.3\n");
  ASSERT_EQ(d.run({"stations.csv", "-c", "2", "--drop-nulls"}, 0, false, MS_BINARY_DIR "/memshade-cluster").status, 0);
  RunResult r = d.run({"stations.cls", "stations.tab", "new.csv"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "memshade-assign: new.csv: read as CSV, as with --csv (its fields in double quotes)\n"
            "memshade-assign: new.csv: 1 record with a null value in a used column: its degrees are empty "
            "(--drop-nulls leaves it out)\n");
  EXPECT_EQ(r.out,
            "new.csv: 3 records, 3 attributes (Temp.Max, Rain, Wind)\n"
            "2 clusters, from all 5 objects; wrote new.memberships.csv\n");
  EXPECT_EQ(read_file(d.at("new.memberships.csv")),
            "id,degree_0,degree_1,cluster,dominance\n"
            "Hill Top,0.96644897563429522,0.033551024365704681,0,0.93289795126859065\n"
            "Harbour,0.0081031332347406681,0.99189686676525934,1,0.98379373353051869\n"
            "Marsh,,,,\n");
}

TEST(AssignTool, ProgressOnATerminalOnly) {
  GenModel g{2, 20, 2, "2, 0, 1, 0"};
  Dir d;
  d.write("m.cls", gen_description(g));
  d.write("m.tab", gen_objects(g));
  d.write("new.csv", "a0,a1\n1,2\n3,4\n");
  RunResult r = d.run({"m.cls", "m.tab", "new.csv"}, 1, true);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\rmemshade-assign: 2 records (100 %)\rmemshade-assign: 2 records\r\n");
  EXPECT_EQ(d.run({"m.cls", "m.tab", "new.csv", "-q"}, 1, true).err, "");
  EXPECT_EQ(d.run({"m.cls", "m.tab", "new.csv"}, 1, false).err, "");
}

TEST(AssignTool, HelpAndVersion) {
  Dir d;
  RunResult r = d.run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: memshade-assign [OPTION]... MODEL.cls OBJECTS.tab NEW-DATA [-o OUT.csv]\n", 0), 0u);
  EXPECT_NE(r.out.find("--field-separators"), std::string::npos);
  r = d.run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("memshade-assign ", 0), 0u);
}

}  // namespace
