// Reading the cluster-set section of a description file.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "cluster/ptlset.h"
#include "cluster_support.h"
#include "tests/util/comma_locale.h"

namespace {

// Runs body in the C locale, then again under a locale that writes a decimal
// comma, where the C library's own strtod would read "0.25" as 0: numbers
// in a description are C notation in every locale.
void in_both_locales(const std::function<void(const char *where)> &body) {
  // The first run relies on the process still being in the C locale, so no test may leave another
  // locale set.
  body("C locale");
  test_locale::CommaLocaleScope comma;
  // A failed ASSERT returns from this helper alone. The comma run is then left out, the test is
  // marked as failed, and the code behind the call still runs.
  ASSERT_TRUE(comma.ok()) << comma.why();
  body("comma locale");
}

// Holds what is left of a parse once its scanner is gone. A non-null ps belongs to the caller, who
// frees it with ptl_delete; after an error ps is null and there is nothing to free.
struct Parsed {
  PTLSET *ps;
  std::string err;  // what went to stderr
  int token;        // the scanner's token afterwards
};

// The capture starts before ptl_parse so that no diagnostic escapes it. The token is copied into
// the result before scn_delete, since the scanner cannot be read afterwards.
Parsed parse(const std::string &text) {
  SCANNER *scn = scanner_on(text);
  StderrCapture cap;
  PTLSET *ps = ptl_parse(scn);
  Parsed out{ps, cap.take(), scn->token};
  scn_delete(scn, 1);
  return out;
}

std::string section(const std::string &params, const std::string &degs = "{ { 0.9, 0.1 }, { 0.2, 0.8 } }") {
  return "ptlset = { params = " + params + "; msdegs = " + degs + "; };";
}

// Works on the scanner directly instead of through parse(), because scn_eof needs it alive after
// the section has been read.
TEST(PtlParse, AcceptsTheSectionAndStopsBehindIt) {
  SCANNER *scn = scanner_on(
      "// a cluster set\nptlset = {\n  params = 2, 0, 1, 3, normalized;\n"
      "  msdegs = {\n    { 0.9, 0.1 },\n    { 0.2, 0.8 },\n    { 1, 0 } };\n};\n/* end */\n");
  StderrCapture cap;
  PTLSET *ps = ptl_parse(scn);
  EXPECT_EQ(cap.take(), "");
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->clusters, 2);
  EXPECT_EQ(ps->objects, 3);
  EXPECT_EQ(ps->neighbours, 3);
  EXPECT_EQ(ps->normalized, 1);
  EXPECT_EQ(ps->msexp, 2.0);
  EXPECT_EQ(ps->msoff, 0.0);
  EXPECT_EQ(ps->trexp, 1.0);
  const double want[3][2] = {{0.9, 0.1}, {0.2, 0.8}, {1, 0}};
  for (int i = 0; i < 3; i++) {
    // The rows are views into one contiguous block of degrees, clusters apart: with two clusters,
    // row 2 starts at degrees + 4.
    EXPECT_EQ(ps->rows[i], ps->degrees + 2 * i);
    for (int q = 0; q < 2; q++) EXPECT_EQ(ps->rows[i][q], want[i][q]);
  }
  // A comment behind the section does not count as garbage, so the end check succeeds.
  EXPECT_EQ(scn_eof(scn, 1), 1);
  ptl_delete(ps);
  scn_delete(scn, 1);
}

TEST(PtlParse, Parameters) {
  // The expected values are not in the order of the text: the neighbours come fourth in params but
  // first here, ahead of the three floating-point values.
  struct Case {
    const char *params;
    int neighbours, normalized;
    double msexp, msoff, trexp;
  };
  // The neighbour count is read as an integer with its sign dropped: -3 gives 3, 010 gives 8, and
  // 1e3 gives 1 because reading stops at the 'e'. A count too large for an int becomes INT_MAX.
  const Case cases[] = {
      {"2, 0, 1, -3", 3, 0, 2, 0, 1},
      {"2, -0.5, 0, 3", 3, 0, 2, -0.5, 0},
      {"1.5e0, 1e-1, 2.5, 010", 8, 0, 1.5, 0.1, 2.5},  // a leading 0 is octal
      {"2, 0, 1, 1.5, normalized", 1, 1, 2, 0, 1},      // the integer prefix
      {"2, 0, 1, 0", 0, 0, 2, 0, 1},
      {"0.25, 7.016805942311948e-05, .5, 08", 0, 0, 0.25, 7.016805942311948e-05, 0.5},  // "0", then not octal
      {"2, 1e999, 1, 1e3", 1, 0, 2, HUGE_VAL, 1},  // out of range is HUGE_VAL, as strtod has it
      {"2, 0, 1, 99999999999", INT_MAX, 0, 2, 0, 1},
  };
  in_both_locales([&](const char *where) {
    for (const auto &c : cases) {
      Parsed p = parse(section(c.params));
      // Leaves only the lambda on failure: the remaining cases of this locale are skipped, while
      // the other locale still gets its run.
      ASSERT_NE(p.ps, nullptr) << where << ": " << c.params << p.err;
      EXPECT_EQ(p.ps->neighbours, c.neighbours) << where << ": " << c.params;
      EXPECT_EQ(p.ps->normalized, c.normalized) << where << ": " << c.params;
      // Compared exactly, not within a tolerance: the text must give the same double as the
      // literal in the table.
      EXPECT_EQ(p.ps->msexp, c.msexp) << where << ": " << c.params;
      EXPECT_EQ(p.ps->msoff, c.msoff) << where << ": " << c.params;
      EXPECT_EQ(p.ps->trexp, c.trexp) << where << ": " << c.params;
      const double degs[] = {0.9, 0.1, 0.2, 0.8};
      for (int i = 0; i < 4; i++) EXPECT_EQ(p.ps->degrees[i], degs[i]) << where << ": " << c.params;
      // A successful parse has already read one token past the closing ';', which is the end of
      // the input here.
      EXPECT_EQ(p.token, TK_EOF);
      ptl_delete(p.ps);
    }
  });
}

TEST(PtlParse, ErrorsGiveOneDiagnosticAndNull) {
  struct Case {
    std::string text;
    const char *err;
  };
  // Valid parameters, for the cases whose fault lies in the degrees.
  const std::string ok = "2, 0, 1, 3";
  // The cases pin the ranges: the first parameter must be above 0 (-0.0 fails too), the third must
  // not be negative, and a degree must lie in 0 to 1. The first row fixes the number of degrees
  // for all later ones. A rejected number is quoted as written, '1e999' and not its value.
  const Case cases[] = {
      {section("0, 0, 1, 3"), "invalid number '0'"},
      {section("-1, 0, 1, 3"), "invalid number '-1'"},
      {section("2, 0, -1, 3"), "invalid number '-1'"},
      {section("2, 0, 1, 3, normal"), "'normalized' expected instead of 'normal'"},
      {section("2, 0, 1, 3 normalized"), "';' expected instead of 'normalized'"},
      {section("2 0, 1, 3"), "',' expected instead of '0'"},
      {section("2, x, 1, 3"), "number expected instead of 'x'"},
      {section("2, 0, 1"), "',' expected instead of ';'"},
      {section(ok, "{ { 1.0001, 0 } }"), "invalid number '1.0001'"},
      {section(ok, "{ { 0.5, -0.1 } }"), "invalid number '-0.1'"},
      {section(ok, "{ { 0.5, 0.5 }, { 1 } }"), "wrong number of membership degrees"},
      {section(ok, "{ { 0.5 }, { 0.5, 0.5 } }"), "wrong number of membership degrees"},
      {section(ok, "{ {} }"), "number expected instead of '}'"},
      {section(ok, "{}"), "'{' expected instead of '}'"},
      {section(ok, "{ { 0.5 } { 0.5 } }"), "'}' expected instead of '{'"},
      {section(ok, "{ { 0.5 ; } }"), "'}' expected instead of ';'"},
      {"ptl = {", "'ptlset' expected instead of 'ptl'"},
      {"ptlset { params", "'=' expected instead of '{'"},
      {"ptlset = { parms", "'params' expected instead of 'parms'"},
      {"ptlset = { params = 2, 0, 1, 3; degs", "'msdegs' expected instead of 'degs'"},
      {"ptlset = { params = 2, 0, 1, 3; msdegs = { { 1 } } } };", "';' expected instead of '}'"},
      {"ptlset = { params = 2, 0, 1, 3; msdegs = { { 1 } }; } }", "';' expected instead of '}'"},
      {"ptlset = { params = 2, 0, 1, 3; msdegs = { { 1 } }; ;", "'}' expected instead of ';'"},
      {"ptlset = { params = 2, 0, 1, 3; msdegs = { { 1 } }; }", "';' expected instead of '<eof>'"},
      {"ptlset = @", "invalid character '@' (0x40)"},
      {"ptlset = { params = 2, 0, 1, 3; msdegs = { { 'x", "unterminated string"},
      {"", "'ptlset' expected instead of '<eof>'"},
      {section(ok, "{ { 0.5, 1e999 } }"), "invalid number '1e999'"},
      {section("2, 0, -1e-5, 3"), "invalid number '-1e-5'"},
      {section("-0.0, 0, 1, 3"), "invalid number '-0.0'"},
  };
  in_both_locales([&](const char *where) {
    for (const auto &c : cases) {
      Parsed p = parse(c.text);
      EXPECT_EQ(p.ps, nullptr) << where << ": " << c.text;
      // Compares all of stderr, so a second message after the first would fail the case as well.
      EXPECT_EQ(p.err, std::string("\nt.cls:1: ") + c.err) << where << ": " << c.text;
    }
  });
  for (const auto &c : cases) expect_description_pieces_agree(c.text, false);
}

// A description whose rows differ in every way a piece can see: comments
// of both kinds between and inside rows (a block comment across lines and
// holding row text), rows across lines, several on one line, blank lines,
// a degree of 0 and 1 and in exponent form; then the same with a fault at
// every row.
TEST(PtlParse, InPiecesAsInOneReading) {
  const std::vector<std::string> rows = {
      "{ 0.25, 0.75 }", "// a line comment, { 1 },", "{ 0, 1 }", "{ 1, 0 }, { 0.5, 0.5 }",
      "/* a block\n   comment }, { 0.5 */ { 1e-1, 9e-1 }", "", "{ 0.5,\n  0.5 }", "{ 0.125, /* in a row */ 0.875 }",
      "{ .5, 5e-1 }", "{ 0.375, 0.625 }",
  };
  auto text_of = [](const std::vector<std::string> &rs) {
    std::string t = "ptlset = {\n  params = 2, 0, 1, 3;\n  msdegs = {\n    { 0.5, 0.5 }";
    for (const std::string &r : rs) t += (r.empty() || r.compare(0, 2, "//") == 0 ? "\n" : ",\n    ") + r;
    return t + "\n  };\n};\n";
  };
  expect_description_pieces_agree(text_of(rows), false);
  const char *const faults[] = {"{ 0.5 }",         "{ 0.5, 1.5 }", "{ 0.5, x }",  "{ 0.5 0.5 }",
                                "{ 0.5, 0.5 } {", "'a string'",   "/* open",     "{ 0.5, '0.5 }"};
  for (const char *fault : faults) {
    // The bound is inclusive: each fault goes before each of the ten entries and once behind the
    // last. Even at 0 it follows the fixed first row, which has set two degrees per row.
    for (size_t at = 0; at <= rows.size(); at++) {
      std::vector<std::string> rs = rows;
      rs.insert(rs.begin() + static_cast<std::ptrdiff_t>(at), fault);
      expect_description_pieces_agree(text_of(rs), false);
    }
  }
}

TEST(PtlParse, InPiecesOverALargeFile) {
  // Over several windows of the default piece size, with a block comment
  // in the middle, and text behind the cluster set.
  std::string text = "ptlset = { params = 2, 0, 1, 3; msdegs = {\n  { 0.5, 0.5 }";
  // Each row takes 26 bytes, as std::to_string writes six decimals, so the text grows to about 1
  // MB. The remainder keeps the first degree within 0 to 0.999 and the second within 0.001 to 1.
  for (int i = 0; i < 40000; i++) {
    text += ",\n  { " + std::to_string((i % 1000) / 1000.0) + ", " + std::to_string(1 - (i % 1000) / 1000.0) + " }";
    if (i == 20000) text += " /* here\n */";
  }
  text += "\n}; };\n// end\n";
  for (const std::string &t : {text, text + "garbage\n"}) {
    // The reading without pieces is the reference. Both texts must show 2 clusters and 40001
    // objects, the loop's rows and the one before it, even with garbage behind the section.
    const std::string want = description_state(t, false, nullptr);
    EXPECT_NE(want.find("set 2 40001"), std::string::npos);
    for (size_t size : {size_t{0}, size_t{4096}}) {
      const PIECES pcs{test_pool(), size};
      EXPECT_TRUE(description_state(t, false, &pcs) == want) << size;  // not the whole text on failure
    }
  }
}

TEST(PtlParse, DiagnosticCarriesTheLine) {
  Parsed p = parse("ptlset = {\n params = 2, 0, 1, 3;\n msdegs = {\n { 0.5 },\n { 0.5, 0.5 } };\n};");
  EXPECT_EQ(p.ps, nullptr);
  EXPECT_EQ(p.err, "\nt.cls:5: wrong number of membership degrees");
}

TEST(PtlParse, ManyRowsGrowTheStore) {
  // 60 rows of 3 take the store through every step of its growth.
  std::string degs = "{ ";
  for (int i = 0; i < 60; i++) {
    if (i) degs += ", ";
    degs += "{ " + std::to_string(i / 100.0) + ", 0.5, " + std::to_string(1 - i / 100.0) + " }";
  }
  degs += " }";
  Parsed p = parse(section("2, 0, 1, 0", degs));
  ASSERT_NE(p.ps, nullptr) << p.err;
  EXPECT_EQ(p.ps->objects, 60);
  EXPECT_EQ(p.ps->clusters, 3);
  // Checked only after all 180 degrees are stored, so a row pointer left on a block from before a
  // growth step would show here.
  for (int i = 0; i < 60; i++) {
    EXPECT_DOUBLE_EQ(p.ps->rows[i][0], i / 100.0);
    EXPECT_EQ(p.ps->rows[i][1], 0.5);
    // The text holds the decimal value, while 1 - i / 100.0 carries its own rounding, so the two
    // may differ in the last bits. The 0.5 above is exact in binary and can be compared exactly.
    EXPECT_DOUBLE_EQ(p.ps->rows[i][2], 1 - i / 100.0);
  }
  ptl_delete(p.ps);
}

TEST(PtlParse, TextBehindTheSectionIsGarbageForTheEndCheck) {
  SCANNER *scn = scanner_on(section("2, 0, 1, 3") + "\n// ok\nptlset");
  PTLSET *ps = ptl_parse(scn);
  ASSERT_NE(ps, nullptr);
  StderrCapture cap;
  EXPECT_EQ(scn_eof(scn, 1), 0);
  EXPECT_EQ(cap.take(), "\nt.cls:3: garbage at end of file");
  ptl_delete(ps);
  scn_delete(scn, 1);
}

}  // namespace
