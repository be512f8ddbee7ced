// Reading attribute domains, and a whole description file through the
// calls the viewer makes.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "cluster/domains.h"
#include "cluster/ptlset.h"
#include "cluster_support.h"

namespace {

// Runs as_parse on statements held in strings and checks its result, its stderr text, the
// attributes left in the set and the token the scanner stops on. Most tests go through parse(),
// which makes a new set and scanner for one run and returns a DomRun. The set in it then belongs
// to the test, which has to as_delete it. The whole-file test keeps its own scanner instead,
// because ptl_parse must go on from the token where as_parse stopped.
struct DomRun {
  int result;
  std::string err;
  ATTSET *set;
  int token;         // the scanner's token after the parse
  std::string text;  // and its text
};

// The capture is opened before as_parse so that the messages land in err. Token and text are taken
// before scn_delete, as the scanner does not outlive this call.
DomRun parse(const std::string &text, int types = DOM_ALLTYPES, int required = 1) {
  ATTSET *set = as_create("domains", att_delete);
  SCANNER *scn = scanner_on(text);
  StderrCapture cap;
  int r = as_parse(set, scn, types, required);
  DomRun out{r, cap.take(), set, scn->token, tok_text(scn)};
  scn_delete(scn, 1);
  return out;
}

// Copies the value names in index order, so a comparison checks their order as well.
std::vector<std::string> values(const ATT *att) {
  std::vector<std::string> v;
  for (int i = 0; i < att->nvals; i++) v.emplace_back(att->vals[i]->text());
  return v;
}

TEST(Domains, WholeDescriptionFile) {
  SCANNER *scn = scanner_on(
      "dom(x) = IR [0, 10]; dom(y) = ZZ; dom(c) = { a, b };\n"
      "ptlset = { params = 2, 0, 1, 3, normalized; msdegs = { { 0.9, 0.1 }, { 0.2, 0.8 } }; };\n");
  ATTSET *set = as_create("domains", att_delete);
  StderrCapture cap;
  ASSERT_EQ(as_parse(set, scn, DOM_ALLTYPES, 1), 0);
  PTLSET *ps = ptl_parse(scn);
  ASSERT_NE(ps, nullptr);
  // ptl_parse must have consumed the text up to its end, leaving nothing after the cluster set.
  EXPECT_EQ(scn_eof(scn, 1), 1);
  EXPECT_EQ(cap.take(), "");

  ASSERT_EQ(set->cnt, 3);
  const ATT *x = set->atts[0], *y = set->atts[1], *c = set->atts[2];
  EXPECT_STREQ(x->name, "x");
  EXPECT_EQ(x->type, ATT_REAL);
  EXPECT_EQ(x->min.f, 0.0f);
  EXPECT_EQ(x->max.f, 10.0f);
  EXPECT_EQ(y->type, ATT_INTEGER);
  EXPECT_GT(y->min.n, y->max.n);  // no range given: empty
  EXPECT_EQ(c->type, ATT_NOMINAL);
  EXPECT_EQ(values(c), (std::vector<std::string>{"a", "b"}));
  for (const ATT *a : {x, y, c}) {
    EXPECT_EQ(a->dir, DIR_IN);
    EXPECT_EQ(a->wgt, 1.0f);
  }
  // Both sizes come from the shape of msdegs, two rows of two degrees, and not from the leading 2
  // of params. The neighbour count is the fourth number of params.
  EXPECT_EQ(ps->clusters, 2);
  EXPECT_EQ(ps->objects, 2);
  EXPECT_EQ(ps->neighbours, 3);
  EXPECT_EQ(ps->normalized, 1);
  ptl_delete(ps);
  as_delete(set);
  EXPECT_EQ(scn_delete(scn, 1), 0);
}

TEST(Domains, WhatAStatementSets) {
  DomRun r = parse(
      "dom(a) = {};\n"
      "dom(n) = ZZ [10, 1];\n"
      "dom(i) = integer : id, 0.5;\n"
      "domain(3) = Z;\n"
      "dom('class label') = { a, 'b c', 7 } : out;\n"
      "dom(r) = float [-1.5e3, 16] : none, 2.5;\n"
      "dom(s) = R, 1e-3;\n"
      "rest");
  ASSERT_EQ(r.result, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The parse ends without error at the first token that starts no domain statement and leaves it
  // current for the caller.
  EXPECT_EQ(r.token, TK_ID);
  EXPECT_EQ(r.text, "rest");
  ASSERT_EQ(r.set->cnt, 7);
  ATT *const *at = r.set->atts;
  EXPECT_EQ(at[0]->type, ATT_NOMINAL);
  // Empty braces are a valid nominal domain, although a comma with no value after it is an error.
  EXPECT_EQ(at[0]->nvals, 0);
  EXPECT_EQ(at[1]->type, ATT_INTEGER);
  // The bounds were written as [10, 1]; they are stored in ascending order.
  EXPECT_EQ(at[1]->min.n, 1);
  EXPECT_EQ(at[1]->max.n, 10);
  EXPECT_EQ(at[2]->type, ATT_INTEGER);
  EXPECT_EQ(at[2]->dir, DIR_ID);
  EXPECT_EQ(at[2]->wgt, 0.5f);
  // Without a range the bounds stay inverted, minimum above maximum, which marks the range as
  // empty. The real attribute at[6] does the same with FLT_MAX.
  EXPECT_EQ(at[2]->min.n, INT32_MAX);
  EXPECT_EQ(at[2]->max.n, -INT32_MAX);
  EXPECT_EQ(at[2]->inst.n, NULL_INT);
  EXPECT_STREQ(at[3]->name, "3");
  EXPECT_STREQ(at[4]->name, "class label");
  EXPECT_EQ(at[4]->dir, DIR_OUT);
  // An unquoted number is accepted as a nominal value and kept as its text.
  EXPECT_EQ(values(at[4]), (std::vector<std::string>{"a", "b c", "7"}));
  EXPECT_EQ(at[5]->type, ATT_REAL);
  EXPECT_EQ(at[5]->min.f, -1500.0f);
  EXPECT_EQ(at[5]->max.f, 16.0f);
  EXPECT_EQ(at[5]->dir, DIR_NONE);
  EXPECT_EQ(at[5]->wgt, 2.5f);
  EXPECT_EQ(at[6]->min.f, FLT_MAX);
  EXPECT_EQ(at[6]->max.f, -FLT_MAX);
  // 1e-3 has no exact binary form, so the weight must be the very float nearest to it.
  EXPECT_EQ(at[6]->wgt, 1e-3f);
  as_delete(r.set);
}

TEST(Domains, ErrorsAreReportedAndSkippedToTheNextStatement) {
  struct Case {
    const char *text;
    int types;
    const char *err;  // without the leading "\nt.cls:1: "
  };
  const Case cases[] = {
      {"dom(a) = { x, x };", DOM_ALLTYPES, "duplicate attribute value 'x'"},
      {"dom(a) = ZZ; dom(a) = IR;", DOM_ALLTYPES, "duplicate attribute 'a'"},
      {"dom(n) = IR : both;", DOM_ALLTYPES, "'in' expected instead of 'both'"},
      {"dom(n) = IR : 3;", DOM_ALLTYPES, "'in' expected instead of '3'"},
      {"dom(n) = IR, x;", DOM_ALLTYPES, "number expected instead of 'x'"},
      {"dom(n) = IR, 1e99;", DOM_ALLTYPES, "invalid number '1e99'"},
      {"dom(n) = IR : in 2;", DOM_ALLTYPES, "';' expected instead of '2'"},
      {"dom(n) = ZZ [1.5, 2];", DOM_ALLTYPES, "invalid number '1.5'"},
      {"dom(n) = ZZ [1, 2147483648];", DOM_ALLTYPES, "invalid number '2147483648'"},
      {"dom(n) = IR [0, 1e39];", DOM_ALLTYPES, "invalid number '1e39'"},
      {"dom(n) = ZZ [x, 2];", DOM_ALLTYPES, "number expected instead of 'x'"},
      {"dom(n) = ZZ [1 2];", DOM_ALLTYPES, "',' expected instead of '2'"},
      {"dom(n) = ZZ [1, 2;", DOM_ALLTYPES, "']' expected instead of ';'"},
      {"dom(n) = { a, };", DOM_ALLTYPES, "attribute value expected instead of '}'"},
      {"dom(n) = { a b };", DOM_ALLTYPES, "'}' expected instead of 'b'"},
      {"dom(n) = { ; };", DOM_ALLTYPES, "attribute value expected instead of ';'"},
      {"dom(n) = foo;", DOM_ALLTYPES, "invalid attribute domain 'foo'"},
      {"dom(n) = zz;", DOM_ALLTYPES, "invalid attribute domain 'zz'"},
      {"dom(n) = (;", DOM_ALLTYPES, "invalid attribute domain '('"},
      {"dom(n) = 5;", DOM_ALLTYPES, "invalid attribute domain '5'"},
      {"dom(n) = { a };", ATT_REAL, "invalid attribute domain '{'"},
      {"dom(n) = ZZ;", ATT_NOMINAL | ATT_REAL, "invalid attribute domain 'ZZ'"},
      {"dom(n) = IR;", ATT_NOMINAL | ATT_INTEGER, "invalid attribute domain 'IR'"},
      {"dom(n) = IR;", ATT_NOMINAL | ATT_INTEGER | 2, "invalid attribute domain 'IR'"},  // 2 admits nothing
      {"dom n;", DOM_ALLTYPES, "'(' expected instead of 'n'"},
      {"dom(;", DOM_ALLTYPES, "attribute expected instead of ';'"},
      {"dom(x = IR;", DOM_ALLTYPES, "')' expected instead of '='"},
      {"dom(x) IR;", DOM_ALLTYPES, "'=' expected instead of 'IR'"},
      {"dom(x) = 'IR;", DOM_ALLTYPES, "unterminated string"},
      {"dom(x) = @;", DOM_ALLTYPES, "invalid character '@' (0x40)"},
      {"ptlset", DOM_ALLTYPES, "'dom' expected instead of 'ptlset'"},
      {"", DOM_ALLTYPES, "'dom' expected instead of '<eof>'"},
  };
  const std::string rows = "\nptlset = { params = 2, 0, 1, 3; msdegs = {\n{ 0.5 },\n{ 0.5 },\n{ 0.5 } }; };\n";
  for (const auto &c : cases) {
    // As the loader reads a whole description, also in pieces.
    expect_description_pieces_agree(c.text + rows, true);
    DomRun r = parse(c.text, c.types);
    EXPECT_EQ(r.result, -1) << c.text;
    // Comparing the whole text also proves that one mistake gives one message, with no follow-up
    // errors from the skipped tokens.
    EXPECT_EQ(r.err, std::string("\nt.cls:1: ") + c.err) << c.text;
    as_delete(r.set);
  }
}

TEST(Domains, SeveralErrorsInOneRun) {
  DomRun r = parse(
      "dom(a) = foo;\n"
      "dom(b) = IR;\n"
      "dom(c) = { x, x, y };\n"
      "dom(b) = ZZ;\n"
      "dom(d) = @ ; dom(e) = ZZ;\n"
      "ptlset");
  // The result is -1 however many statements failed.
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err,
            "\nt.cls:1: invalid attribute domain 'foo'"
            "\nt.cls:3: duplicate attribute value 'x'"
            "\nt.cls:4: duplicate attribute 'b'"
            "\nt.cls:5: invalid character '@' (0x40)");
  // Attributes appended before their error stay, as far as they got.
  ASSERT_EQ(r.set->cnt, 5);
  EXPECT_STREQ(r.set->atts[2]->name, "c");
  // Reading stopped at the second x, so y was never added.
  EXPECT_EQ(values(r.set->atts[2]), (std::vector<std::string>{"x"}));
  EXPECT_STREQ(r.set->atts[4]->name, "e");
  EXPECT_EQ(r.set->atts[4]->type, ATT_INTEGER);
  EXPECT_EQ(r.text, "ptlset");
  as_delete(r.set);
}

TEST(Domains, MissingSemicolonSkipsIntoTheClusterSet) {
  DomRun r = parse("dom(n) = int [1, 2]\nptlset = { params = 2, 0, 1, 3; msdegs = {{1}}; };");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.err, "\nt.cls:2: ';' expected instead of 'ptlset'");
  // Recovery discards everything through the next semicolon, here the one that ends params, so the
  // scanner is left inside the cluster set. The attribute n was complete by then and stays.
  EXPECT_EQ(r.text, "msdegs");
  EXPECT_EQ(r.set->cnt, 1);
  as_delete(r.set);
}

TEST(Domains, FirstTokenAndRequirement) {
  DomRun none = parse("ptlset", DOM_ALLTYPES, 0);  // no domain, none required
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.text, "ptlset");
  as_delete(none.set);

  DomRun bad = parse("@ dom(a) = ZZ;");
  // A scanner error on the very first token ends the parse at once with its own code: the valid
  // dom(a) behind it is not read. The same character inside a statement gives -1 and recovery.
  EXPECT_EQ(bad.result, -6);
  EXPECT_EQ(bad.err, "\nt.cls:1: invalid character '@' (0x40)");
  EXPECT_EQ(bad.set->cnt, 0);
  as_delete(bad.set);
}

}  // namespace
