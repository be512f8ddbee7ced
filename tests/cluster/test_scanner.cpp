// The scanner through real streams: token boundaries, strings, comments,
// the buffer limits, block refills and the diagnostics on stderr.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cluster_support.h"

namespace {

using Pairs = std::vector<std::pair<int, std::string>>;

// Scanning `text` in pieces gives its tokens with their lines, and so does
// reading a description that holds it among the rows of degrees.
void expect_pieces_agree(std::string_view text) {
  expect_scan_pieces_agree(text);
  expect_description_pieces_agree(
      "ptlset = { params = 2, 0, 1, 3; msdegs = {\n{ 0.5 },\n{ 0.5 },\n" + std::string(text) + "\n{ 0.5 } }; };\n",
      false);
}

// The tokens of `text` without the final TK_EOF and without line numbers.
Pairs tokens(std::string_view text) {
  Pairs out;
  for (const Tok &t : scan_all(text))
    if (t.code != TK_EOF) out.emplace_back(t.code, t.text);
  return out;
}

struct BoundaryCase {
  const char *text;
  Pairs want;
};

TEST(Scanner, TokenBoundaries) {
  const BoundaryCase cases[] = {
      {"1.5e-3", {{TK_NUM, "1.5e-3"}}},
      {"1E+5 .5 1. +.5 007", {{TK_NUM, "1E+5"}, {TK_NUM, ".5"}, {TK_NUM, "1."}, {TK_NUM, "+.5"}, {TK_NUM, "007"}}},
      // A number running into a letter, point or sign is one identifier.
      {"1.5e-3x 1+2 1e 1e+ 12abc 1.2.3 1e5x",
       {{TK_ID, "1.5e-3x"}, {TK_ID, "1+2"}, {TK_ID, "1e"}, {TK_ID, "1e+"}, {TK_ID, "12abc"},
        {TK_ID, "1.2.3"}, {TK_ID, "1e5x"}}},
      {". .e5 ..", {{TK_ID, "."}, {TK_ID, ".e5"}, {TK_ID, ".."}}},
      {"-5 - + -x", {{TK_NUM, "-5"}, {TK_ID, "-"}, {TK_ID, "+"}, {TK_ID, "-x"}}},
      {"-- -> <- +- -+a", {{TK_DDASH, "--"}, {TK_RARROW, "->"}, {TK_LARROW, "<-"}, {TK_ID, "+-"}, {TK_ID, "-+a"}}},
      {"+>", {{TK_ID, "+"}, {'>', ">"}}},
      {"<= != == >= < ! =", {{TK_CMPOP, "<="}, {TK_CMPOP, "!="}, {TK_CMPOP, "=="}, {TK_CMPOP, ">="},
                            {'<', "<"}, {'!', "!"}, {'=', "="}}},
      // Signs and points continue a name, comparisons end it.
      {"a-b x->y", {{TK_ID, "a-b"}, {TK_ID, "x-"}, {'>', ">"}, {TK_ID, "y"}}},
      {"{0.5,1};a/b", {{'{', "{"}, {TK_NUM, "0.5"}, {',', ","}, {TK_NUM, "1"}, {'}', "}"}, {';', ";"},
                       {TK_ID, "a"}, {'/', "/"}, {TK_ID, "b"}}},
      {"dom(x)=ZZ[0,9]:in,2;",
       {{TK_ID, "dom"}, {'(', "("}, {TK_ID, "x"}, {')', ")"}, {'=', "="}, {TK_ID, "ZZ"}, {'[', "["},
        {TK_NUM, "0"}, {',', ","}, {TK_NUM, "9"}, {']', "]"}, {':', ":"}, {TK_ID, "in"}, {',', ","},
        {TK_NUM, "2"}, {';', ";"}}},
      {"@5 a\x80", {{-6, "@"}, {TK_NUM, "5"}, {TK_ID, "a"}, {-6, "\x80"}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tokens(c.text), c.want) << "input: " << c.text;
    expect_pieces_agree(c.text);
  }
}

TEST(Scanner, EmptyInputKeepsYieldingEof) {
  SCANNER *scn = scanner_on("");
  EXPECT_EQ(scn->token, TK_NONE);
  EXPECT_EQ(scn_first(scn), TK_EOF);
  EXPECT_EQ(scn_first(scn), TK_EOF);  // already read: not scanned again
  EXPECT_EQ(tok_text(scn), "<eof>");
  EXPECT_EQ(scn->len, 5);
  EXPECT_EQ(scn->line, 1u);
  EXPECT_EQ(scn_next(scn), TK_EOF);
  EXPECT_EQ(scn_next(scn), TK_EOF);
  EXPECT_EQ(scn_delete(scn, 1), 0);
}

TEST(Scanner, StringsAndEscapes) {
  const std::pair<const char *, std::string> cases[] = {
      {"'a b'", "a b"},
      {"\"a b\"", "a b"},
      {"`a b`", "a b"},
      {"'a\"b`c'", "a\"b`c"},
      {"'\\x41'", "A"},
      {"'\\x4g'", "\x04g"},
      {"'\\x414'", "A4"},
      {"'\\x'", "x"},
      {"'\\101'", "A"},
      {"'\\12x'", "\nx"},
      {"'\\1234'", "S4"},  // at most three octal digits
      {"'\\777'", "\xff"},  // modulo 256
      {"'\\0z'", std::string("\0z", 2)},
      {"'\\a\\b\\f\\n\\r\\t\\v'", "\a\b\f\n\r\t\v"},
      {"'\\'\\\\\\q'", "'\\q"},
      {"'a\\\nb'", "ab"},
      {"'\xe9@'", "\xe9@"},
      {"''", ""},
  };
  for (const auto &[in, want] : cases) {
    expect_pieces_agree(in);
    auto toks = scan_all(in);
    ASSERT_EQ(toks.size(), 2u) << in;
    EXPECT_EQ(toks[0].code, TK_ID) << in;
    EXPECT_EQ(toks[0].text, want) << in;
  }
  // The joined line still counts.
  EXPECT_EQ(scan_all("'a\\\nb' x")[1].line, 2u);
}

TEST(Scanner, UnterminatedStringsResumeAfterTheLineFeed) {
  expect_pieces_agree("'abc\nx \"d\\\"");
  expect_pieces_agree("'ab\\");
  auto toks = scan_all("'abc\nx \"d\\\"");
  ASSERT_EQ(toks.size(), 4u);
  EXPECT_EQ(toks[0], (Tok{-8, "abc", 2}));
  EXPECT_EQ(toks[1], (Tok{TK_ID, "x", 2}));
  EXPECT_EQ(toks[2].code, -8);  // the escaped quote does not close
  EXPECT_EQ(toks[2].text, "d\"");
  EXPECT_EQ(toks[3].code, TK_EOF);
  // A backslash that ends the input leaves the string open too.
  toks = scan_all("'ab\\");
  EXPECT_EQ(toks[0], (Tok{-8, "ab", 1}));
  EXPECT_EQ(toks[1].code, TK_EOF);
}

TEST(Scanner, Comments) {
  const BoundaryCase cases[] = {
      {"/* a /* b */ c */ 7", {{TK_NUM, "7"}}},
      {"/* a */ */", {{'*', "*"}, {'/', "/"}}},
      {"/***/ 1 /*/ */ 2", {{TK_NUM, "1"}, {TK_NUM, "2"}}},
      {"/* //* */ */ 3", {{TK_NUM, "3"}}},  // the last slash of a run opens
      {"/* **/ 4", {{TK_NUM, "4"}}},        // the last asterisk of a run closes
      {"/* /*/ */ 5 */ 6", {{TK_NUM, "6"}}},  // a nested opener's asterisk closes nothing
      {"1 // rest */ 2\n3", {{TK_NUM, "1"}, {TK_NUM, "3"}}},
      {"1 // no line feed", {{TK_NUM, "1"}}},
      {"a/ b", {{TK_ID, "a"}, {'/', "/"}, {TK_ID, "b"}}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(tokens(c.text), c.want) << "input: " << c.text;
    expect_pieces_agree(c.text);
  }
  for (const char *text : {"/* 1\n2 */ x\n// y\nz", "a\n\n/* x /* y */\n\n", "/* }, {\n 0.5 }, */ { 1 },",
                           "// { 1 },\n{ 0.5 },", "/*\n/*\n*/\n*/ { 0.5 },\n", "{ 0.5,\n 0.5 },"})
    expect_pieces_agree(text);

  auto toks = scan_all("/* 1\n2 */ x\n// y\nz");
  EXPECT_EQ(toks[0], (Tok{TK_ID, "x", 2}));
  EXPECT_EQ(toks[1], (Tok{TK_ID, "z", 4}));
}

TEST(Scanner, UnclosedCommentReportsItsStartLine) {
  SCANNER *scn = scanner_on("a\n\n/* x /* y */\n\n");
  EXPECT_EQ(scn_next(scn), TK_ID);
  EXPECT_EQ(scn_next(scn), -9);
  EXPECT_EQ(scn->cmtline, 3u);
  StderrCapture cap;
  EXPECT_EQ(scn_error(scn, scn->token), -9);
  EXPECT_EQ(cap.take(), "\nt.cls:5: unexpected end of file in comment started on line 3");
  EXPECT_EQ(scn_next(scn), TK_EOF);
  scn_delete(scn, 1);
}

TEST(Scanner, TokenLengthLimits) {
  const std::string a1023(1023, 'a'), d1022(1022, '7'), d1023(1023, '7');
  struct Case {
    std::string text;
    int code;
    size_t len;
    int next;  // the token after it: the scan resumes behind the misfit
  };
  const Case cases[] = {
      {a1023 + " ;", TK_ID, 1023, ';'},
      {a1023 + "b;", -7, 1023, ';'},
      {a1023 + "bc;", -7, 1023, TK_ID},
      {"'" + a1023 + "'", TK_ID, 1023, TK_EOF},
      {"'" + a1023 + "bc'", -7, 1023, TK_ID},  // the rest is a new string
      {d1022 + " ;", TK_NUM, 1022, ';'},
      {d1023 + " ;", -7, 1023, ';'},  // even the blank that ends it overflows
      {d1023 + ";", -7, 1023, TK_EOF},
      {"1." + std::string(1020, '5') + " ;", TK_NUM, 1022, ';'},
      {std::string(1022, '1') + "x", TK_ID, 1023, TK_EOF},
  };
  for (const auto &c : cases) {
    expect_scan_pieces_agree(c.text);
    auto toks = scan_all(c.text);
    ASSERT_GE(toks.size(), 2u);
    EXPECT_EQ(toks[0].code, c.code) << c.text.size();
    EXPECT_EQ(toks[0].text.size(), c.len) << c.text.size();
    EXPECT_EQ(toks[1].code, c.next) << c.text.size();
  }
}

TEST(Scanner, TokensStraddleTheBlockBoundary) {
  // Each token begins one byte before the end of the first 65536-byte
  // block, so its second character, or the character that ends it and is
  // given back, comes from the next block.
  struct Case {
    const char *tail;
    Pairs want;
  };
  const Case cases[] = {
      {"12,", {{TK_NUM, "12"}, {',', ","}}},
      {"->", {{TK_RARROW, "->"}}},
      {"1\n2", {{TK_NUM, "1"}, {TK_NUM, "2"}}},
      {"abcdefghij", {{TK_ID, "abcdefghij"}}},
      {"/*\n*/x", {{TK_ID, "x"}}},
  };
  for (const auto &c : cases) {
    std::string text(SCN_BUFSIZE - 2, ' ');
    text.insert(text.begin() + 1000, '\n');
    text += c.tail;
    auto toks = scan_all(text);
    Pairs got;
    for (const Tok &t : toks)
      if (t.code != TK_EOF) got.emplace_back(t.code, t.text);
    EXPECT_EQ(got, c.want) << c.tail;
    size_t lfs = 1;
    for (const char *p = c.tail; *p; p++) lfs += *p == '\n';
    EXPECT_EQ(toks.back().line, 1 + lfs) << c.tail;
  }
}

TEST(Scanner, Diagnostics) {
  SCANNER *scn = scanner_on("\n\n\n\n\n\n\n\n\n\n\n}\n@ 1.5 x");
  ASSERT_EQ(scn_next(scn), '}');
  {
    StderrCapture cap;
    EXPECT_EQ(scn_error(scn, -12, ';'), -12);
    EXPECT_EQ(scn_error(scn, -13, "dom"), -13);
    EXPECT_EQ(scn_error(scn, -14), -14);
    EXPECT_EQ(scn_error(scn, -1), -1);
    EXPECT_EQ(scn_error(scn, -2), -2);
    EXPECT_EQ(scn_error(scn, -3), -3);
    EXPECT_EQ(cap.take(),
              "\nt.cls:12: ';' expected instead of '}'"
              "\nt.cls:12: 'dom' expected instead of '}'"
              "\nt.cls:12: number expected instead of '}'"
              "\nnot enough memory"
              "\ncannot open file t.cls"
              "\nread error on file t.cls");
  }
  {
    StderrCapture cap;
    ASSERT_EQ(scn_next(scn), -6);
    scn_error(scn, scn->token);
    ASSERT_EQ(scn_next(scn), TK_NUM);
    scn_error(scn, -15);
    EXPECT_EQ(cap.take(), "\nt.cls:13: invalid character '@' (0x40)\nt.cls:13: invalid number '1.5'");
  }
  {
    // Only the standing token matters to scn_eof, and a report leaves -11.
    StderrCapture cap;
    EXPECT_EQ(scn_eof(scn, 0), 0);
    EXPECT_EQ(scn_eof(scn, 1), 0);
    EXPECT_EQ(scn->token, -11);
    EXPECT_EQ(cap.take(), "\nt.cls:13: garbage at end of file");
  }
  EXPECT_EQ(scn_next(scn), TK_ID);
  EXPECT_EQ(scn_next(scn), TK_EOF);
  EXPECT_EQ(scn_eof(scn, 1), 1);
  scn_delete(scn, 1);
}

TEST(Scanner, InstalledMessagesBelongToTheirParser) {
  static const char *const first[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, "#first %s", "plain %d"};
  static const char *const second[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, "#second"};
  SCANNER *scn = scanner_on("x");
  scn_next(scn);
  StderrCapture cap;
  scn_setmsgs(scn, first, 18);
  scn_error(scn, -16, "arg");
  scn_error(scn, -17, 42);
  scn_setmsgs(scn, second, 17);
  scn_error(scn, -16);
  EXPECT_EQ(scn_error(scn, -17), -17);  // beyond the installed table
  EXPECT_EQ(cap.take(), "\nt.cls:1: first arg\nplain 42\nt.cls:1: second\nt.cls:1: unknown error -17");
  scn_delete(scn, 1);
}

TEST(Scanner, OpenNamesAndFailures) {
  SCANNER *scn = scn_create();
  ASSERT_NE(scn, nullptr);
  EXPECT_EQ(scn->token, TK_NONE);
  EXPECT_EQ(scn->line, 1u);
  EXPECT_EQ(scn->msgs, nullptr);

  FILE *f = text_stream("a b");
  ASSERT_EQ(scn_open(scn, f, nullptr), 0);
  EXPECT_STREQ(scn->name, "<unknown>");
  EXPECT_EQ(scn_next(scn), TK_ID);

  // A missing file leaves the old input in place, under the new name.
  EXPECT_EQ(scn_open(scn, nullptr, "/nonexistent/dir/x.cls"), -2);
  EXPECT_STREQ(scn->name, "/nonexistent/dir/x.cls");
  EXPECT_EQ(scn->file, f);
  EXPECT_EQ(scn_next(scn), TK_ID);
  EXPECT_EQ(tok_text(scn), "b");

  ASSERT_EQ(scn_open(scn, stdin, nullptr), 0);
  EXPECT_STREQ(scn->name, "<stdin>");
  ASSERT_EQ(scn_open(scn, nullptr, ""), 0);
  EXPECT_EQ(scn->file, stdin);
  EXPECT_STREQ(scn->name, "<stdin>");
  EXPECT_EQ(scn->token, TK_NONE);
  std::fclose(f);
  EXPECT_EQ(scn_delete(scn, 1), 0);  // stdin is not closed
}

TEST(Scanner, ReadErrorIsMinusThree) {
  FILE *w = std::fopen("/dev/null", "w");  // reading a write-only stream fails
  ASSERT_NE(w, nullptr);
  SCANNER *scn = scn_create();
  ASSERT_EQ(scn_open(scn, w, "out"), 0);
  EXPECT_EQ(scn_next(scn), -3);
  EXPECT_EQ(tok_text(scn), "<eof>");
  scn_delete(scn, 1);
}

TEST(Scanner, RecoverSkipsToTheTokenAfterStop) {
  struct Case {
    const char *text;
    int result;
    const char *at;
  };
  const Case cases[] = {
      {"a b ; c", TK_ID, "c"},
      {"; c", TK_ID, "c"},  // the current token itself may be the stop
      {"a b", TK_EOF, "<eof>"},
      {"a @ ; c", -6, "@"},
      {"a ;", TK_EOF, "<eof>"},
  };
  for (const auto &c : cases) {
    SCANNER *scn = scanner_on(c.text);
    scn_next(scn);
    EXPECT_EQ(scn_recover(scn, ';'), c.result) << c.text;
    EXPECT_EQ(tok_text(scn), c.at) << c.text;
    scn_delete(scn, 1);
  }
}

}  // namespace
