// Loading a model: cluster sets, object tables and later data tables, each
// result code with its message argument, and what a failure keeps or
// releases.  Run under ASan, the leak check at exit also proves that every
// path releases what it made.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "cluster/owners.h"
#include "map/render.h"
#include "model_support.h"

namespace {

std::string joined_names(const MODEL &m) {
  std::string s;
  for (int i = 0; i < m.attcnt; i++) s += (i ? "," : "") + std::string(m.names[i]);
  return s;
}

std::string text_of(const char *s) { return s ? s : "(null)"; }

std::vector<int> map_fwd(const MODEL &m) { return {m.map_fwd, m.map_fwd + m.attcnt}; }

TEST(ModelPtlset, LoadsDomainsAndClusterSet) {
  struct Case {
    const char *what, *domains, *params;
    const char *names;
    std::vector<int> map_fwd;
    int nbcnt;
  };
  const Case cases[] = {
      {"two reals", "dom(x) = IR; dom(y) = IR;", "2, 0, 1, 0", "x,y", {0, 1}, 0},
      {"nominal first", "dom(k) = { a, b }; dom(x) = IR; dom(y) = IR;", "2, 0, 1, 0", "x,y", {1, 2}, 0},
      {"integers become real", "dom(i) = ZZ; dom(j) = ZZ [0, 5]; dom(x) = IR;", "2, 0, 1, 0", "i,j,x",
       {0, 1, 2}, 0},
      {"one numeric", "dom(k) = { a }; dom(x) = IR;", "2, 0, 1, 0", "x", {1}, 0},
      {"neighbour count", "dom(x) = IR; dom(y) = IR;", "2, 0, 1, 5, normalized", "x,y", {0, 1}, 5},
  };
  TempDir files;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int n = 7;
    std::string path = files.write("m.cls", description(c.domains, n, c.params));
    MODEL m;
    MODEL_GUARD guard{&m};
    int nbcnt = 99;
    const char *arg = "unset";
    ASSERT_EQ(mdl_ptlset(&m, nullptr, path.c_str(), &nbcnt, &arg), MDL_OK);
    EXPECT_EQ(arg, nullptr);
    ASSERT_NE(m.ptlset, nullptr);
    EXPECT_EQ(m.ptlset->objects, n);
    EXPECT_EQ(nbcnt, c.nbcnt);
    EXPECT_EQ(mdl_nbcnt(&m), c.nbcnt);
    EXPECT_EQ(m.domcnt, m.attset->cnt);
    EXPECT_EQ(joined_names(m), c.names);
    EXPECT_EQ(map_fwd(m), c.map_fwd);
    for (int i = 0; i < m.attset->cnt; i++) EXPECT_NE(m.attset->atts[i]->type, ATT_INTEGER) << i;
    EXPECT_EQ(m.ptltab, nullptr);
    EXPECT_EQ(m.table, nullptr);
    EXPECT_EQ(m.distmat, nullptr);
    // The scratch buffers, cleared over their whole extent (ASan sees an
    // overrun of a short one).
    const int nc = n + m.ptlset->clusters;
    EXPECT_EQ(m.scales, m.dists + nc);
    EXPECT_EQ(m.offs, m.scales + m.attcnt);
    for (int i = 0; i < nc + 2 * m.attcnt; i++) EXPECT_EQ(m.dists[i], 0.0) << i;
    for (int i = 0; i < n; i++) EXPECT_EQ(m.nbids[i], 0) << i;
  }
}

// Two objects over (x, y) and the matching object table.
const char *const kDomains = "dom(x) = IR; dom(y) = IR;";
const char *const kObjects = "x y\n1 2\n3 4\n";

// A model with a cluster set and its object table loaded and a neighbour
// matrix built: the state a failing cluster-set load must clear.
void load_full(MODEL *m, const TempDir &files) {
  std::string cls = files.write("full.cls", description(kDomains, 2, "2, 0, 1, 1"));
  std::string tab = files.write("full.tab", kObjects);
  DATAFMT fmt;
  ASSERT_EQ(mdl_ptlset(m, nullptr, cls.c_str(), nullptr, nullptr), MDL_OK);
  ASSERT_EQ(mdl_data(m, nullptr, tab.c_str(), &fmt, 1, 1, nullptr), MDL_OK);
  ASSERT_NE(m->distmat, nullptr);
}

TEST(ModelPtlset, FailureLeavesNothingLoaded) {
  struct Case {
    const char *what;
    const char *text;  // null: the file does not exist
    int result;
    bool arg_is_path;
    const char *diagnostic;  // in the scanner's output, after "path:line: "
  };
  const std::string good = description(kDomains, 2);
  const std::string tail = good + "ptlset = { params = 2, 0, 1, 0; msdegs = { { 1 } }; };\n";
  const std::string bad_degs =
      std::string(kDomains) + "\nptlset = { params = 2, 0, 1, 0; msdegs = { { 1, x } }; };\n";
  const Case cases[] = {
      {"missing file", nullptr, MDL_FOPEN, true, nullptr},
      {"domain syntax", "dom(x) = ;", MDL_PARSE, true, ":1: "},
      {"no domains", "ptlset = { };", MDL_PARSE, true, ":1: "},
      {"cluster-set syntax", bad_degs.c_str(), MDL_PARSE, true, ":2: "},
      {"text after the cluster set", tail.c_str(), MDL_PARSE, true, ":9: garbage at end of file"},
      {"only nominal domains", "dom(k) = { a };\nptlset = { params = 2, 0, 1, 0; msdegs = { { 1 } }; };",
       MDL_ATTCNT, false, nullptr},
  };
  TempDir files;
  // Read at once and in pieces, with the same diagnostics.
  std::string first_err;
  for (const Case &c : cases) {
    for (const PIECES &pieces : {sequential_reading(), tiny_pieces()}) {
      SCOPED_TRACE(std::string(c.what) + (pieces.size ? ", in pieces" : ""));
      MODEL m;
      MODEL_GUARD guard{&m};
      m.pieces = pieces;
      load_full(&m, files);
      std::string path = c.text ? files.write("bad.cls", c.text) : files.at("none.cls");
      int nbcnt = 42;
      const char *arg = nullptr;
      testing::internal::CaptureStderr();
      int r = mdl_ptlset(&m, nullptr, path.c_str(), &nbcnt, &arg);
      std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(r, c.result);
      EXPECT_EQ(text_of(arg), c.arg_is_path ? path : "(null)");
      EXPECT_EQ(nbcnt, 42);
      expect_empty(m);
      if (c.diagnostic) {
        EXPECT_NE(err.find(path + c.diagnostic), std::string::npos) << err;
      } else {
        EXPECT_EQ(err, "");
      }
      if (!pieces.size)
        first_err = err;
      else
        EXPECT_EQ(err, first_err);
    }
  }
}

// The clusters a description file has, from its first row alone; -1 where
// that cannot be told (the load then reports the file's fault).
TEST(ModelPtlset, PeekCountsTheClustersOfTheFirstRow) {
  TempDir dir;
  const std::string head = "// degrees below\ndom(x) = IR; dom(y) = { a, b };\nptlset = {\n  params = 2, 0, 1, 0;\n";
  struct Case {
    std::string text;
    int want;
  } cases[] = {
      {head + "  msdegs = { { 0.5, 0.25, 0.25 }, { 1, 0, 0 } };\n};\n", 3},
      {head + "  msdegs = { { 1 } };\n};\n", 1},
      {head + "  msdegs = {\n /* c */ { -0, 1e-3, +1 },\n", 3},  // the rest of the file is not read
      {head + "  msdegs = { { 0.5, 0.5 } , { 1 } };\n};\n", 2},     // the first row counts
      {head + "  msdegs = { { 0.5, x } };\n};\n", -1},
      {head + "  msdegs = { 0.5 };\n};\n", -1},
      {head + "  msdegs = { { 0.5, 0.5", -1},
      {head + "};\n", -1},
      {"dom(x) = IR; @\nptlset = { params = 2, 0, 1, 0; msdegs = { { 1 } }; };\n", -1},
  };
  for (const Case &c : cases) EXPECT_EQ(mdl_peekclusters(dir.write("p.cls", c.text).c_str()), c.want) << c.text;
  EXPECT_EQ(mdl_peekclusters(dir.at("missing.cls").c_str()), -1);
  EXPECT_EQ(mdl_peekclusters(""), -1);
}

TEST(ModelPtlset, ReadsAGivenStreamUnderItsName) {
  TempDir files;
  MODEL m;
  MODEL_GUARD guard{&m};
  FILE *in = std::fopen(files.write("s.cls", "dom(x) = ;").c_str(), "r");
  ASSERT_NE(in, nullptr);
  int fd = fileno(in);
  const char *arg = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(mdl_ptlset(&m, in, "named.cls", nullptr, &arg), MDL_PARSE);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed (checked before another file may take the number)
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(arg, "named.cls");
  EXPECT_NE(err.find("named.cls:1: "), std::string::npos) << err;

  in = std::fopen(files.write("s.cls", description(kDomains, 2)).c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(mdl_ptlset(&m, in, "named.cls", nullptr, nullptr), MDL_OK);
  in = std::fopen(files.write("s.tab", kObjects).c_str(), "r");
  ASSERT_NE(in, nullptr);
  DATAFMT fmt;
  EXPECT_EQ(mdl_data(&m, in, "named.tab", &fmt, 0, 0, nullptr), MDL_OK);
  EXPECT_EQ(m.table->cnt, 2);
}

TEST(ModelData, NeedsAClusterSet) {
  TempDir files;
  MODEL m;
  DATAFMT fmt;
  FILE *in = std::fopen(files.write("t.tab", kObjects).c_str(), "r");
  ASSERT_NE(in, nullptr);
  int fd = fileno(in);
  const char *arg = "unset";
  EXPECT_EQ(mdl_data(&m, in, "t.tab", &fmt, 0, 0, &arg), MDL_NOPTLSET);
  EXPECT_EQ(arg, nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the stream is closed all the same
  expect_empty(m);
}

// A cluster set over the domains with one object per record of the object
// table, loaded with that table.  Every load goes to a twin as well that
// reads its files in pieces behind every line and record, and both must
// then hold the same, with the same result and message.
struct Loaded {
  TempDir files;
  MODEL m, twin;
  MODEL_GUARD guard{&m}, twin_guard{&twin};
  DATAFMT fmt;

  Loaded() {
    m.pieces = sequential_reading();
    twin.pieces = tiny_pieces();
  }

  int load(const std::string &domains, const std::string &objects, const std::string &params = "2, 0, 1, 0",
           int nbcnt = 0, int graph = 0) {
    int n = 0;
    for (char ch : objects) n += ch == '\n';
    std::string cls = files.write("m.cls", description(domains, n - (fmt.names ? 1 : 0), params));
    if (ptlset(cls) != MDL_OK) return -100;
    return data(objects, nbcnt, graph);
  }
  int ptlset(const std::string &path, int *nbcnt = nullptr) {
    int k = 0;
    const int r = mdl_ptlset(&m, nullptr, path.c_str(), nbcnt, nullptr);
    EXPECT_EQ(mdl_ptlset(&twin, nullptr, path.c_str(), &k, nullptr), r);
    if (nbcnt && r == MDL_OK) {
      EXPECT_EQ(k, *nbcnt);
    }
    EXPECT_EQ(model_state(twin), model_state(m));
    return r;
  }
  int data(const std::string &text, int nbcnt = 0, int graph = 0, const char **arg = nullptr) {
    // A path given back as the argument stays valid while the record lives.
    const std::string &path = paths.emplace_back(files.write("d" + std::to_string(serial++) + ".tab", text));
    const char *a = nullptr, *b = nullptr;
    const int r = mdl_data(&m, nullptr, path.c_str(), &fmt, nbcnt, graph, &a);
    EXPECT_EQ(mdl_data(&twin, nullptr, path.c_str(), &fmt, nbcnt, graph, &b), r);
    EXPECT_EQ(text_of(b), text_of(a));
    EXPECT_EQ(model_state(twin), model_state(m));
    if (arg) *arg = a;
    return r;
  }
  int serial = 0;
  std::list<std::string> paths;
};

TEST(ModelData, ObjectTableSetsIntervals) {
  struct Case {
    const char *what, *domains, *objects;
    std::vector<AXRANGE> ranges;
  };
  const Case cases[] = {
      {"widened by 5 %, a constant by 1", kDomains, "x y\n2 3\n12 3\n", {{1.5, 12.5}, {2, 4}}},
      {"nominal first: entries per numeric attribute", "dom(k) = { a, b }; dom(x) = IR; dom(y) = IR;",
       "k x y\na 2 3\nb 12 3\n", {{1.5, 12.5}, {2, 4}}},
      {"declared range and an empty one", "dom(z) = IR [0, 1]; dom(w) = IR;", "z w\n0.5 ?\n",
       {{-0.05, 1.05}, {0, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    ASSERT_EQ(l.load(c.domains, c.objects), MDL_OK);
    MODEL &m = l.m;
    EXPECT_EQ(m.ptltab, m.table);  // not normalised: one table
    EXPECT_EQ(m.table->cnt, m.ptlset->objects);
    ASSERT_EQ(m.attcnt, static_cast<int>(c.ranges.size()));
    for (int i = 0; i < m.attcnt; i++) {
      double lo, hi;
      const ATT *att = m.attset->atts[m.map_fwd[i]];
      rnd_interval(att->min.f, att->max.f, &lo, &hi);
      EXPECT_EQ(m.ranges[i].min, lo) << i;
      EXPECT_EQ(m.ranges[i].max, hi) << i;
      EXPECT_NEAR(m.ranges[i].min, c.ranges[i].min, 1e-6) << i;
      EXPECT_NEAR(m.ranges[i].max, c.ranges[i].max, 1e-6) << i;
    }
  }
}

TEST(ModelData, NormalisedClusterSetGetsAStandardisedCopy) {
  Loaded l;
  ASSERT_EQ(l.load("dom(k) = { a, b }; dom(x) = IR; dom(y) = IR;", "k x y\na 1 10\nb 2 30\na 6 20\nb 3 60\n",
                   "2, 0, 1, 0, normalized"),
            MDL_OK);
  MODEL &m = l.m;
  ASSERT_NE(m.ptltab, m.table);
  ASSERT_EQ(m.ptltab->cnt, 4);
  for (int i = 0; i < m.attcnt; i++) {
    SCOPED_TRACE(i);
    int col = m.map_fwd[i];
    double sum = 0, sq = 0;
    for (int j = 0; j < 4; j++) {
      double raw = m.table->tpls[j]->cols[col].f, norm = m.ptltab->tpls[j]->cols[col].f;
      EXPECT_NEAR(norm, m.scales[i] * raw + m.offs[i], 1e-6);
      sum += norm;
      sq += norm * norm;
    }
    EXPECT_NEAR(sum / 4, 0.0, 1e-6);
    EXPECT_NEAR(sq / 4, 1.0, 1e-6);  // population form
  }
  // The intervals come from the raw values.
  EXPECT_NEAR(m.ranges[0].min, 0.75, 1e-6);
  EXPECT_NEAR(m.ranges[1].max, 62.5, 1e-6);
  // The displayed table keeps its raw values; the nominal column is copied.
  EXPECT_EQ(m.table->tpls[2]->cols[m.map_fwd[0]].f, 6.0f);
  EXPECT_EQ(m.ptltab->tpls[1]->cols[0].n, m.table->tpls[1]->cols[0].n);
}

TEST(ModelData, LaterTablesReplaceOnlyTheDisplayedOne) {
  for (const char *params : {"2, 0, 1, 0", "2, 0, 1, 0, normalized"}) {
    SCOPED_TRACE(params);
    Loaded l;
    ASSERT_EQ(l.load(kDomains, kObjects, params), MDL_OK);
    MODEL &m = l.m;
    const TABLE *objects = m.ptltab;
    AXRANGE r0 = m.ranges[0];
    // More records than objects, with values beyond the object range.
    ASSERT_EQ(l.data("x y\n100 2\n3 4\n5 6\n"), MDL_OK);
    EXPECT_EQ(m.ptltab, objects);
    EXPECT_NE(m.table, m.ptltab);
    EXPECT_EQ(m.table->cnt, 3);
    EXPECT_EQ(m.ranges[0].max, r0.max);
    EXPECT_GE(m.attset->atts[0]->max.f, 100.0f);  // the attribute's own range widened
    ASSERT_EQ(l.data("x y\n7 8\n"), MDL_OK);  // the second one goes (leak check)
    EXPECT_EQ(m.table->cnt, 1);
    EXPECT_EQ(m.ptltab, objects);
  }
}

TEST(ModelData, RecordCountOfTheObjectTableMustMatch) {
  Loaded l;
  ASSERT_EQ(l.load(kDomains, kObjects), MDL_OK);
  MODEL &m = l.m;
  l.ptlset(l.files.at("m.cls"));  // cluster set alone
  ASSERT_EQ(m.ptltab, nullptr);
  const char *arg = nullptr;
  const std::string three = "x y\n1 2\n3 4\n5 6\n";
  EXPECT_EQ(l.data(three, 1, 1, &arg), MDL_MISFLD);
  EXPECT_EQ(text_of(arg), l.files.at("d1.tab"));
  EXPECT_EQ(m.ptltab, nullptr);
  EXPECT_EQ(m.table, nullptr);
  EXPECT_EQ(m.distmat, nullptr);
  EXPECT_EQ(m.ranges[0].min, 0.0);  // not yet set
  // The right file still loads, and then the longer one as a later table.
  EXPECT_EQ(l.data(kObjects), MDL_OK);
  EXPECT_EQ(l.data(three, 0, 0, &arg), MDL_OK);
  EXPECT_EQ(m.table->cnt, 3);
}

TEST(ModelData, FailedReadsKeepTheLoadedState) {
  struct Case {
    const char *what;
    const char *text;  // null: the file does not exist
    int result;
    const char *message;  // after "path:"; null: the argument is the path
  };
  const Case cases[] = {
      {"missing file", nullptr, MDL_FOPEN, nullptr},
      {"missing column", "x\n1\n2\n", 17, "1(1): missing attribute 'y'"},
      {"wrong number of fields", "x y\n1 2\n3\n", 18, "3(1): wrong number of fields/columns"},
      {"invalid value", "x y\n1 2\n3 four\n", 20, "3(2): invalid attribute value 'four'"},
      {"duplicate column", "x y x\n1 2 3\n", 16, "1(3): duplicate attribute 'x'"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    ASSERT_EQ(l.load(kDomains, kObjects, "2, 0, 1, 1", 1, 1), MDL_OK);
    MODEL &m = l.m;
    const TABLE *objects = m.ptltab;
    const DISTMAT *dm = m.distmat;
    AXRANGE r = m.ranges[1];
    std::string path = c.text ? l.files.write("bad.tab", c.text) : l.files.at("none.tab");
    const char *arg = nullptr;
    EXPECT_EQ(mdl_data(&m, nullptr, path.c_str(), &l.fmt, 1, 1, &arg), c.result);
    const char *twin_arg = nullptr;
    EXPECT_EQ(mdl_data(&l.twin, nullptr, path.c_str(), &l.fmt, 1, 1, &twin_arg), c.result);
    EXPECT_EQ(text_of(twin_arg), text_of(arg));
    EXPECT_EQ(model_state(l.twin), model_state(m));
    if (c.message) {
      EXPECT_EQ(arg, m.ldmsg);
      EXPECT_EQ(std::string(m.ldmsg), path + ":" + c.message);
    } else {
      EXPECT_STREQ(arg, path.c_str());
    }
    EXPECT_EQ(m.ptltab, objects);
    EXPECT_EQ(m.table, objects);
    EXPECT_EQ(m.distmat, dm);
    EXPECT_EQ(m.ranges[1].min, r.min);
    EXPECT_EQ(m.ranges[1].max, r.max);
  }
}

// Columns the domains do not name are appended to the attribute set by a
// read; later reads take them when present but never require them.
TEST(ModelData, AppendedAttributesAreOptional) {
  Loaded l;
  MODEL &m = l.m;
  std::string cls = l.files.write("m.cls", description(kDomains, 2));
  ASSERT_EQ(l.ptlset(cls), MDL_OK);
  EXPECT_EQ(l.data("x y extra\n1 2 3\n4\n"), 18);
  ASSERT_EQ(m.attset->cnt, 3);
  EXPECT_EQ(m.domcnt, 2);
  EXPECT_EQ(l.data(kObjects), MDL_OK);
  EXPECT_EQ(l.data("x y extra\n1 2 3\n"), MDL_OK);
  EXPECT_EQ(m.attcnt, 2);  // the axis candidates stay those of the domains
}

TEST(ModelData, FormatClassesAndNames) {
  struct Case {
    const char *what, *domains, *text;
    int names;
    const char *field, *comment;
    int result, records;
  };
  const Case cases[] = {
      {"default", kDomains, "x y\n# note\n1,2\n3\t4\n", 1, nullptr, nullptr, MDL_OK, 2},
      {"own separators", kDomains, "x;y\n% note\n1;2\n3;4\n", 1, ";", "%", MDL_OK, 2},
      {"numbered columns", "dom(1) = IR; dom(2) = IR;", "1 2\n3 4\n", 0, nullptr, nullptr, MDL_OK, 2},
      {"numbered columns, named domains", kDomains, "1 2\n3 4\n", 0, nullptr, nullptr, 17, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    l.fmt.names = c.names;
    if (c.field) std::snprintf(l.fmt.field, sizeof l.fmt.field, "%s", c.field);
    if (c.comment) std::snprintf(l.fmt.comment, sizeof l.fmt.comment, "%s", c.comment);
    std::string cls = l.files.write("m.cls", description(c.domains, 2));
    ASSERT_EQ(l.ptlset(cls), MDL_OK);
    EXPECT_EQ(l.data(c.text), c.result);
    if (c.result == MDL_OK) {
      EXPECT_EQ(l.m.table->cnt, c.records);
    }
  }
}

TEST(ModelData, NeighbourMatrixWhenCountAndGraph) {
  struct Case {
    int nbcnt, graph;
    bool built;      // over the three records
    int neighbours;  // of the matrix
  };
  // A count not smaller than the records builds none: the graph joins every
  // pair without one.
  const Case cases[] = {{0, 1, false, 0}, {2, 0, false, 0}, {2, 2, false, 0},
                        {2, 1, true, 2},  {3, 1, false, 0}, {9, 1, false, 0}};
  const char *objects = "x y\n0 0\n1 0\n3 0\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.nbcnt) + " neighbours, graph " + std::to_string(c.graph));
    Loaded l;
    ASSERT_EQ(l.load(kDomains, objects, "2, 0, 1, 0", c.nbcnt, c.graph), MDL_OK);
    MODEL &m = l.m;
    ASSERT_EQ(m.distmat != nullptr, c.built);
    if (c.built) {
      EXPECT_EQ(m.distmat->tuples, 3);
      EXPECT_EQ(m.distmat->neighbours, c.neighbours);
      int id = -1;
      dm_getdist(m.distmat, 2, 0, &id);
      EXPECT_EQ(id, 1);  // the record at 3 is nearest to the one at 1
    }
    if (c.nbcnt <= 0 || c.graph != 1) continue;
    // A later table gets its own matrix, when the count is below its four
    // records; one without the graph has none.
    ASSERT_EQ(l.data("x y\n0 0\n5 5\n1 1\n2 2\n", c.nbcnt, c.graph), MDL_OK);
    ASSERT_EQ(m.distmat != nullptr, c.nbcnt < 4);
    if (m.distmat) {
      EXPECT_EQ(m.distmat->tuples, 4);
      EXPECT_EQ(m.distmat->neighbours, c.nbcnt);
    }
    ASSERT_EQ(l.data(objects, c.nbcnt, 0), MDL_OK);
    EXPECT_EQ(m.distmat, nullptr);
    // Rebuilt on its own, as after a change of the settings.
    EXPECT_EQ(mdl_neighbours(&m, c.nbcnt, 1), MDL_OK);
    EXPECT_EQ(m.distmat != nullptr, c.built);
    EXPECT_EQ(mdl_neighbours(&m, 0, 1), MDL_OK);
    EXPECT_EQ(m.distmat, nullptr);
  }
}

// n records on a small integer grid (many ties and duplicates), with a
// third column z for the domains that have one.
std::string grid_records(int n, bool with_z) {
  std::string s = with_z ? "x y z\n" : "x y\n";
  uint32_t r = 2463534242u;
  auto next = [&r](int m) {  // xorshift: the same numbers everywhere
    r ^= r << 13;
    r ^= r >> 17;
    r ^= r << 5;
    return static_cast<int>(r % static_cast<uint32_t>(m));
  };
  for (int j = 0; j < n; j++) {
    s += std::to_string(next(40)) + " " + std::to_string(next(30));
    s += with_z ? " " + std::to_string(next(5)) + "\n" : "\n";
  }
  return s;
}

// The matrix the loader builds is dm_fromtab's to the bit, over the plane
// of two attributes (the spatial index) and over three (row by row).
TEST(ModelData, NeighbourMatrixIsTheListsOfEveryRecord) {
  for (bool with_z : {false, true}) {
    SCOPED_TRACE(with_z ? "x, y, z" : "x, y");
    const int n = 1500, k = 7;
    Loaded l;
    ASSERT_EQ(l.load(with_z ? "dom(x) = IR; dom(y) = IR; dom(z) = IR;" : kDomains, grid_records(n, with_z),
                     "2, 0, 1, 0", k, 1),
              MDL_OK);
    const DISTMAT *got = l.m.distmat;
    ASSERT_NE(got, nullptr);
    DISTMAT_OWNER want(dm_create(n, k));
    ASSERT_NE(want, nullptr);
    dm_fromtab(want.get(), l.m.table);  // over the marks the load left
    ASSERT_EQ(got->tuples, n);
    ASSERT_EQ(got->neighbours, k);
    for (int i = 0; i < n; i++) {
      ASSERT_EQ(std::memcmp(got->ids[i], want->ids[i], sizeof(int) * k), 0) << "record " << i;
      ASSERT_EQ(std::memcmp(got->dists[i], want->dists[i], sizeof(double) * k), 0) << "record " << i;
    }
  }
}

// At 100 000 records a count not smaller than the records builds no
// matrix (a full one would need 40 GB); a smaller one builds its lists.
TEST(ModelData, NoMatrixForEveryPairAtScale) {
  const int n = 100000;
  Loaded l;
  ASSERT_EQ(l.load(kDomains, grid_records(n, false), "2, 0, 1, 0", n, 1), MDL_OK);
  EXPECT_EQ(l.m.distmat, nullptr);
  EXPECT_EQ(mdl_neighbours(&l.m, 2 * n, 1), MDL_OK);
  EXPECT_EQ(l.m.distmat, nullptr);
  ASSERT_EQ(mdl_neighbours(&l.m, 5, 1), MDL_OK);
  ASSERT_NE(l.m.distmat, nullptr);
  EXPECT_EQ(l.m.distmat->neighbours, 5);
  // A build that is told to stop leaves no matrix.
  std::atomic<bool> stop{true};
  EXPECT_EQ(mdl_neighbours(&l.m, 5, 1, &stop), MDL_OK);
  EXPECT_EQ(l.m.distmat, nullptr);
  stop = false;
  ASSERT_EQ(mdl_neighbours(&l.m, 5, 1, &stop), MDL_OK);
  EXPECT_NE(l.m.distmat, nullptr);
}

TEST(ModelPtlset, NewClusterSetReleasesTheData) {
  for (const char *params : {"2, 0, 1, 1", "2, 0, 1, 1, normalized"}) {
    SCOPED_TRACE(params);
    Loaded l;
    ASSERT_EQ(l.load(kDomains, kObjects, params, 1, 1), MDL_OK);
    ASSERT_EQ(l.data("x y\n5 6\n7 8\n9 9\n", 1, 1), MDL_OK);
    // Both tables, the copy and the matrix go, each once (ASan sees a
    // double free or a leak).
    std::string cls = l.files.write("other.cls", description("dom(a) = IR;", 3));
    int nbcnt = 7;
    ASSERT_EQ(l.ptlset(cls, &nbcnt), MDL_OK);
    EXPECT_EQ(nbcnt, 0);
    EXPECT_EQ(l.m.table, nullptr);
    EXPECT_EQ(l.m.ptltab, nullptr);
    EXPECT_EQ(l.m.distmat, nullptr);
    EXPECT_EQ(joined_names(l.m), "a");
    mdl_release(&l.m);
    expect_empty(l.m);
    mdl_release(&l.m);  // twice is harmless
  }
}

}  // namespace
