// Reading records through an attribute set: headers, column maps, values,
// nulls, weights, and the positioned messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "table/attset.h"
#include "table_support.h"

namespace {

using Atts = std::initializer_list<std::pair<const char *, int>>;

// Keeps the set and the reader together for a whole test. The set refers to the reader for the
// file name and position in its messages, so the reader has to live as long as msg() is called.
struct Rec {
  SetPtr set;
  TrdPtr trd;
  Rec(Atts atts, std::string_view text, int mark = 1, const char *name = "t.dat")
      : set(make_set(atts)), trd(text_reader(text, name)) {
    set_marks(set.get(), mark);
  }
  int read(int mode) { return as_vread(set.get(), trd.get(), mode); }
  // The offset and count go along with RD_RANGE, which is added here so that a caller cannot pass
  // a range without its flag.
  int read(int mode, int off, int n) { return as_vread(set.get(), trd.get(), mode | RD_RANGE, off, n); }
  std::string msg() {
    char buf[AS_MSGSIZE];
    return as_errmsg(set.get(), buf, sizeof buf);
  }
  // The id is used as an index without a check, so the name must be in the set, either from the
  // start or added by a header read before.
  ATT *att(const char *name) { return set->atts[as_attid(set.get(), name)]; }
  // Copies ncols entries: for each column of the input the id of its attribute, or -1 for a column
  // that is read over. Without columns the result is empty.
  std::vector<int> map() { return std::vector<int>(set->map, set->map + set->ncols); }
};

constexpr int HDR = RD_HEADER | RD_MARKED;  // how the viewer reads a header
constexpr int NUM = RD_NUMNAMES | RD_MARKED;

const Atts xyc = {{"x", ATT_REAL}, {"y", ATT_INTEGER}, {"c", ATT_NOMINAL}};

TEST(Records, ViewerAcceptanceFile) {
  Rec r(xyc, "# measurements\nx, y  c\n1.5 2  a\n? 4    b\n");
  ASSERT_EQ(r.read(HDR), 0);
  EXPECT_EQ(r.map(), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(r.read(RD_MARKED), 0);
  EXPECT_EQ(r.att("x")->inst.f, 1.5f);
  EXPECT_EQ(r.att("y")->inst.n, 2);
  // For a nominal attribute the instance holds an index into vals, in order of first appearance:
  // "a" gets 0 here and "b" gets 1 in the next record.
  EXPECT_STREQ(r.att("c")->vals[r.att("c")->inst.n]->text(), "a");
  ASSERT_EQ(r.read(RD_MARKED), 0);
  // Compares bits because a NaN is unequal even to itself, and because the exact null pattern is
  // wanted, not just some NaN.
  EXPECT_EQ(std::bit_cast<uint32_t>(r.att("x")->inst.f), NULL_REAL_BITS);
  EXPECT_EQ(r.att("y")->inst.n, 4);
  EXPECT_EQ(r.att("c")->inst.n, 1);
  // End of input is the positive result 1. It is stored in err like a failure, yet its text is "no
  // error".
  EXPECT_EQ(r.read(RD_MARKED), 1);
  EXPECT_EQ(r.set->err, 1);
  EXPECT_EQ(r.msg(), "no error");

  Rec extra(xyc, "# measurements\nx, y  c\n1.5 2  a z\n? 4    b\n");
  ASSERT_EQ(extra.read(HDR), 0);
  EXPECT_EQ(extra.read(RD_MARKED), -18);
  EXPECT_EQ(extra.msg(), "t.dat:3(3): wrong number of fields/columns");
}

TEST(Records, Headers) {
  struct Case {
    const char *text;
    int mode, mark, result;
    std::vector<int> map;  // when the result is 0
    const char *msg;       // when it is not
  };
  // Without RD_MARKED the marks are ignored and each attribute needs a column; with it, mark 0
  // makes one optional, hence the two results for "x y" with mark 0. An unknown "w" maps to -1
  // under RD_KNOWNATTS and otherwise becomes attribute 3. With RD_WEIGHT the last column is the
  // weight and gets no map entry.
  const Case cases[] = {
      {"c y x\n", HDR, 1, 0, {2, 1, 0}, nullptr},
      {"x,y,x\n", HDR, 1, -16, {}, "t.dat:1(3): duplicate attribute 'x'"},
      {"x y\n", HDR, 1, -17, {}, "t.dat:1(2): missing attribute 'c'"},
      {"x y\n", RD_HEADER, 0, -17, {}, "t.dat:1(2): missing attribute 'c'"},
      {"x y\n", HDR, 0, 0, {0, 1}, nullptr},
      {"x,,y\n", HDR, 1, -19, {}, "t.dat:1(2): field/column is empty"},
      {"x y c ,\n", HDR, 1, -19, {}, "t.dat:1(4): field/column is empty"},
      {"", HDR, 1, -17, {}, "t.dat:1(1): missing attribute 'x'"},
      {"\n", HDR, 0, 0, {}, nullptr},
      {"# only\n# comments\n", HDR, 1, -17, {}, "t.dat:3(1): missing attribute 'x'"},
      {"x y c w\n", HDR | RD_KNOWNATTS, 1, 0, {0, 1, 2, -1}, nullptr},
      {"x y c w\n", HDR, 1, 0, {0, 1, 2, 3}, nullptr},
      {"x y c weight\n", HDR | RD_WEIGHT, 1, 0, {0, 1, 2}, nullptr},
  };
  for (const Case &c : cases) {
    // The header with records behind it, read as a table in pieces too.
    expect_pieces_agree(xyc, c.mark, std::string(c.text) + "1 2 a\n3 4 b\n5 6 c\n7 8 d\n", c.mode);
    Rec r(xyc, c.text, c.mark);
    EXPECT_EQ(r.read(c.mode), c.result) << c.text;
    EXPECT_EQ(r.set->err, c.result);
    if (c.result == 0) {
      EXPECT_EQ(r.map(), c.map) << c.text;
    } else {
      EXPECT_EQ(r.msg(), c.msg) << c.text;
    }
    // A header that lacks a required attribute must not leave a partly built map behind.
    if (c.result == -17) {
      EXPECT_EQ(r.set->ncols, 0);
    }
  }
}

TEST(Records, HeaderFlagsAndMarks) {
  Rec r(xyc, "y x\n3 1.25\n", 1);
  // The three marks now differ: y stays 1 (required), c is 0 (optional) and x is -1 (excluded even
  // though the header names it).
  r.att("c")->mark = 0;
  r.att("x")->mark = -1;
  ASSERT_EQ(r.read(HDR), 0);
  EXPECT_EQ(r.map(), (std::vector<int>{1, -1}));  // x does not take part
  EXPECT_EQ(r.att("c")->mark, -1);                // no column: deselected
  EXPECT_EQ(r.att("y")->read, -1);
  EXPECT_EQ(r.att("x")->read, 0);
  ASSERT_EQ(r.read(RD_MARKED), 0);
  EXPECT_EQ(r.att("y")->inst.n, 3);
  EXPECT_TRUE(std::isnan(r.att("x")->inst.f));  // read over

  // Unknown columns become nominal attributes that receive their values.
  Rec u(xyc, "x y c colour\n1 2 a red\n");
  ASSERT_EQ(u.read(HDR), 0);
  ASSERT_EQ(u.set->cnt, 4);
  ATT *colour = u.att("colour");
  EXPECT_EQ(colour->type, ATT_NOMINAL);
  ASSERT_EQ(u.read(RD_MARKED), 0);
  EXPECT_EQ(colour->nvals, 1);
  EXPECT_STREQ(colour->vals[0]->text(), "red");

  // A range limits the attributes that are required and read.
  Rec g(xyc, "y c\n5 q\n");
  // The range 1, 9 reaches past the three attributes and is cut to y and c, so the missing x is no
  // error.
  ASSERT_EQ(g.read(HDR, 1, 9), 0);
  EXPECT_EQ(g.map(), (std::vector<int>{1, 2}));
  ASSERT_EQ(g.read(RD_MARKED, 1, 9), 0);
  EXPECT_EQ(g.att("y")->inst.n, 5);
  Rec h(xyc, "x y\n");
  EXPECT_EQ(h.read(HDR, 0, 2), 0);
  Rec only_y(xyc, "x y\n");
  // Column x is known but out of range. It keeps its place in the map as -1, so that y is still
  // taken from the second field.
  ASSERT_EQ(only_y.read(HDR, 1, 1), 0);
  EXPECT_EQ(only_y.map(), (std::vector<int>{-1, 1}));
  Rec outside(xyc, "x y\n");
  // Offset plus count exceeds a 32-bit int here; the range has to come out empty, not wrapped
  // around.
  ASSERT_EQ(outside.read(HDR, INT32_MAX, INT32_MAX), 0);  // nothing in range
  EXPECT_EQ(outside.map(), (std::vector<int>{-1, -1}));

  // A new header rebuilds the map and the read flags.
  Rec two(xyc, "x y c\nc y x\n");
  ASSERT_EQ(two.read(HDR), 0);
  ASSERT_EQ(two.read(HDR), 0);
  EXPECT_EQ(two.map(), (std::vector<int>{2, 1, 0}));
}

TEST(Records, NumberedColumns) {
  Rec r({{"1", ATT_REAL}, {"2", ATT_INTEGER}}, "3.5 7\n-1 8\n");
  // The first line names no columns: they are called 1, 2 and so on by position, and the same call
  // stores that line's values. Later records are therefore read without RD_NUMNAMES.
  ASSERT_EQ(r.read(NUM), 0);
  EXPECT_EQ(r.map(), (std::vector<int>{0, 1}));
  EXPECT_EQ(r.att("1")->inst.f, 3.5f);
  EXPECT_EQ(r.att("2")->inst.n, 7);
  ASSERT_EQ(r.read(RD_MARKED), 0);
  EXPECT_EQ(r.att("1")->inst.f, -1.0f);
  EXPECT_EQ(r.read(RD_MARKED), 1);

  Rec bad({{"1", ATT_REAL}, {"2", ATT_INTEGER}}, "3.5 x\n");
  EXPECT_EQ(bad.read(NUM), -20);
  EXPECT_EQ(bad.msg(), "t.dat:1(2): invalid attribute value 'x'");
  Rec empty({{"1", ATT_REAL}}, "?\n");  // a null is a value, not an empty name
  EXPECT_EQ(empty.read(NUM), 0);
  EXPECT_TRUE(std::isnan(empty.att("1")->inst.f));
  Rec weighed({{"1", ATT_REAL}}, "2 0.5\n");
  // The last field goes to the weight and is not looked up as a column "2", which this set lacks.
  EXPECT_EQ(weighed.read(NUM | RD_WEIGHT), 0);
  EXPECT_EQ(weighed.set->wgt, 0.5f);
}

TEST(Records, DataRecords) {
  struct Case {
    const char *text;
    int mode, result;
    const char *msg;
  };
  // A wrong count is reported at the last field read if there are too few, and at the last one
  // wanted if there are too many: "1 2" gives 2, "1 2 a b" gives 3. A blank line is one empty
  // field, so it fails the count instead of being skipped.
  const Case cases[] = {
      {"1 2 a\n", 0, 0, nullptr},
      {"1 2\n", 0, -18, "t.dat:1(2): wrong number of fields/columns"},
      {"1 2 a b\n", 0, -18, "t.dat:1(3): wrong number of fields/columns"},
      {"1 2 a,\n", 0, -18, "t.dat:1(3): wrong number of fields/columns"},
      {"1 2 a", 0, 0, nullptr},
      {"1 2,", 0, 0, nullptr},  // the end of input counts as an empty field
      {"1,,a\n", 0, 0, nullptr},
      {"1,,a\n", RD_NONULL, -20, "t.dat:1(2): invalid attribute value ''"},
      {"abc 2 a\n", 0, -20, "t.dat:1(1): invalid attribute value 'abc'"},
      {"1 2.5 a\n", 0, -20, "t.dat:1(2): invalid attribute value '2.5'"},
      {"1 2 zz\n", RD_KNOWNVALS, -20, "t.dat:1(3): invalid attribute value 'zz'"},
      {"1 2 a\n", RD_KNOWNVALS, 0, nullptr},
      {"\n", 0, -18, "t.dat:1(1): wrong number of fields/columns"},
      {"", 0, 1, nullptr},
      {"# c\n", 0, 1, nullptr},
      {"1 2 a 0.5\n", RD_WEIGHT, 0, nullptr},
      {"1 2 a\n", RD_WEIGHT, -18, "t.dat:1(3): wrong number of fields/columns"},
      {"1 2 a 0.5 9\n", RD_WEIGHT, -18, "t.dat:1(4): wrong number of fields/columns"},
      {"1 2 a w\n", RD_WEIGHT, -20, "t.dat:1(4): invalid attribute value 'w'"},
      {"1 2 a -1\n", RD_WEIGHT, 0, nullptr},
      {"1 2 a -1\n", RD_WEIGHT | RD_POSWGT, -20, "t.dat:1(4): invalid attribute value '-1'"},
      {"1 2 a nan\n", RD_WEIGHT, -20, "t.dat:1(4): invalid attribute value 'nan'"},
  };
  for (const Case &c : cases) {
    // The record behind good ones, read as a table in pieces too.
    const std::string good = c.mode & RD_WEIGHT ? "1 2 a 1\n" : "1 2 a\n";
    expect_pieces_agree(xyc, 1, good + good + good + c.text, RD_MARKED | c.mode,
                        [](ATTSET *set) { att_valadd(set->atts[2], "a", 0); });
    Rec r(xyc, c.text);
    att_valadd(r.att("c"), "a", 0);  // known to RD_KNOWNVALS
    EXPECT_EQ(r.read(RD_MARKED | c.mode), c.result) << c.text;
    if (c.msg) {
      EXPECT_EQ(r.msg(), c.msg) << c.text;
    }
  }
}

TEST(Records, ValuesWeightsAndNulls) {
  Rec r(xyc, "1 2 a 0.5\n? ? ? 2\n");
  ASSERT_EQ(r.read(RD_WEIGHT), 0);
  EXPECT_EQ(r.set->wgt, 0.5f);
  ASSERT_EQ(r.read(RD_WEIGHT), 0);
  EXPECT_EQ(r.set->wgt, 2.0f);
  EXPECT_TRUE(std::isnan(r.att("x")->inst.f));
  EXPECT_EQ(r.att("y")->inst.n, NULL_INT);
  EXPECT_EQ(r.att("c")->inst.n, NULL_NOM);
  EXPECT_EQ(r.read(RD_WEIGHT), 1);

  // Without weights every record weighs 1.
  Rec w(xyc, "1 2 a\n");
  // A value other than 1 shows that the read sets the weight itself and does not just leave it.
  w.set->wgt = 7.0f;
  ASSERT_EQ(w.read(0), 0);
  EXPECT_EQ(w.set->wgt, 1.0f);

  // A failing record leaves the values read before the failure.
  Rec f(xyc, "4 5 a\n9 bad a\n");
  ASSERT_EQ(f.read(0), 0);
  ASSERT_EQ(f.read(0), -20);
  // Fields are stored as they are read: x already has the 9 of the failing record, while y still
  // has the 5 of the one before.
  EXPECT_EQ(f.att("x")->inst.f, 9.0f);
  EXPECT_EQ(f.att("y")->inst.n, 5);

  // A zero byte inside a value makes it invalid instead of cutting it.
  Rec z(xyc, std::string("1 2\0003 a\n", 8));
  // The octal escape ends after three digits, so y is the bytes 2, zero, 3. The length 8 is given
  // because the string would otherwise end at the zero byte.
  EXPECT_EQ(z.read(0), -20);

  // A set without attributes has no columns.
  Rec none({}, "");
  EXPECT_EQ(none.read(0), 1);
  Rec some({}, "x\n");
  EXPECT_EQ(some.read(0), -18);
}

TEST(Records, NullReaderDiscardsTheMap) {
  Rec r(xyc, "x y c\n");
  ASSERT_EQ(r.read(HDR), 0);
  ASSERT_NE(r.set->map, nullptr);
  // A null reader reads nothing; the call just releases the column map and resets its capacity and
  // column count.
  EXPECT_EQ(as_vread(r.set.get(), nullptr, 0), 0);
  EXPECT_EQ(r.set->map, nullptr);
  EXPECT_EQ(r.set->mapcap, 0);
  EXPECT_EQ(r.set->ncols, 0);
}

TEST(Records, ColumnMapGrows) {
  SetPtr set = make_set({});
  std::string header;
  // The header ends in a blank after "a39", which must not count as a 41st, empty column.
  for (int i = 0; i < 40; i++) header += "a" + std::to_string(i) + " ";
  TrdPtr trd = text_reader(header + "\n");
  ASSERT_EQ(as_vread(set.get(), trd.get(), RD_HEADER), 0);
  EXPECT_EQ(set->cnt, 40);
  EXPECT_EQ(set->ncols, 40);
  // The exact capacity is checked, so a change to how the map grows has to be made here too.
  EXPECT_EQ(set->mapcap, 48);
  EXPECT_EQ(set->map[39], 39);
}

TEST(Records, ReadErrors) {
  SetPtr set = make_set(xyc);
  TrdPtr trd(trd_create());
  // On Linux a directory can be opened for reading, and the failure shows up at the first read.
  // This gives a read error without a damaged file.
  ASSERT_EQ(trd_open(trd.get(), nullptr, "/"), 0);
  EXPECT_EQ(as_vread(set.get(), trd.get(), RD_HEADER), -3);
  char buf[64];
  EXPECT_STREQ(as_errmsg(set.get(), buf, sizeof buf), "read error on file /");
}

TEST(Messages, TableAndBounds) {
  SetPtr set = make_set({});
  struct Case {
    int err;
    const char *msg;
  };
  TrdPtr trd = text_reader("", "f.dat");
  // No read takes place here, so the reader is attached by hand for the messages that quote a file
  // name.
  set->trd = trd.get();
  const Case cases[] = {
      {0, "no error"},
      {1, "no error"},
      {-1, "not enough memory"},
      {-2, "cannot open file f.dat"},
      {-4, "write error on file f.dat"},
      {-5, "double assignment of standard input"},
      {-7, "unknown error"},
      {-21, "unknown error"},
      {-99, "unknown error"},
  };
  for (const Case &c : cases) {
    set->err = c.err;
    EXPECT_STREQ(as_errmsg(set.get(), nullptr, 0), c.msg) << c.err;
  }

  // An overlong field and path are cut, the result is always terminated,
  // and percent signs in the data stay text.
  std::string path(4096, 'p');
  std::string text = std::string(1024, 'v') + "%s%n %d" + "\n";
  Rec r({{"x", ATT_REAL}}, text, 1, path.c_str());
  // The blank in the text makes a second field, but the first one fails as a number before the
  // fields are counted, hence -20 and not -18.
  ASSERT_EQ(r.read(0), -20);
  const char *full = as_errmsg(r.set.get(), nullptr, 0);
  // With a null buffer the text comes from storage of AS_MSGSIZE bytes, which this message fills
  // up to the terminator.
  EXPECT_EQ(std::strlen(full), AS_MSGSIZE - 1);
  EXPECT_EQ(std::string(full, 8), "pppppppp");
  // The sizes include the terminator. With the path of 4096 characters, 4100 leaves room for ":1("
  // and 4103 for ":1(1):", while 8000 holds the whole message with the field cut to 1024
  // characters.
  for (size_t size : {size_t{1}, size_t{2}, size_t{10}, size_t{4100}, size_t{4103}, size_t{5200},
                      size_t{8000}}) {
    // The eight extra bytes are a guard: a write past the given size would change the '#' at
    // buf[size].
    std::vector<char> buf(size + 8, '#');
    const char *m = as_errmsg(r.set.get(), buf.data(), size);
    EXPECT_EQ(m, buf.data());
    size_t len = std::strlen(m);
    EXPECT_LT(len, size);
    EXPECT_EQ(buf[size], '#') << size;  // nothing written past the buffer
    if (size == 4100) {
      EXPECT_EQ(std::string(m), path + ":1(");  // only the cut prefix
    }
    if (size == 4103) {
      EXPECT_EQ(std::string(m), path + ":1(1):");
    }
    if (size == 8000) {
      EXPECT_EQ(std::string(m), path + ":1(1): invalid attribute value '" + std::string(1024, 'v') + "'");
    }
  }
  std::vector<char> zero(4, '#');
  // With size 0 there is no room even for the terminator, so a buffer that is given must stay
  // untouched.
  as_errmsg(r.set.get(), zero.data(), 0);
  EXPECT_EQ(zero[0], '#');

  // In the long field the percent signs lay beyond the cut at 1024 characters; this short one
  // brings them into the message itself.
  Rec pct({{"x", ATT_REAL}}, "%s%n\n");
  ASSERT_EQ(pct.read(0), -20);
  EXPECT_EQ(pct.msg(), "t.dat:1(1): invalid attribute value '%s%n'");
}

}  // namespace
