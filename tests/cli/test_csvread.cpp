// The reader of comma-separated values: quoted fields as R, pandas and
// RFC 4180 write them, and, without double quotes, the very fields of the
// viewer's table reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/csvread.h"
#include "table/tabread.h"

namespace {

struct Field {
  int result;
  std::string text;
  bool quoted;
  size_t line, fld;
  bool operator==(const Field &) const = default;
};

std::ostream &operator<<(std::ostream &o, const Field &f) {
  return o << "{" << f.result << ", \"" << f.text << "\", " << f.quoted << ", " << f.line << ", " << f.fld << "}";
}

// The class words of the five class texts, as the table reader sets them.
std::vector<int> classes(const char *rec, const char *fld, const char *blank, const char *null, const char *comment) {
  TABREAD *trd = trd_create();
  trd_allchs(trd, rec, fld, blank, null, comment);
  std::vector<int> cls(trd->cls, trd->cls + 256);
  trd_delete(trd, 0);
  return cls;
}

// Every field to the end of the input (or the first error), the last
// result included.
std::vector<Field> fields(const std::string &in, const std::vector<int> &cls) {
  CSVREAD r;
  csv_open(&r, in.data(), in.size(), cls.data(), 1);
  std::vector<Field> out;
  for (;;) {
    int res = csv_read(&r);
    EXPECT_EQ(res, r.delim);
    out.push_back({res, std::string(r.text), r.quoted, r.fline, r.fld});
    if (res < 0) return out;
  }
}

TEST(CsvReader, QuotedFieldsAndTheirPlaces) {
  const std::vector<int> csv = classes("\\n", ",", " \\t\\r", "", "");
  struct Case {
    const char *what;
    std::string in;
    std::vector<Field> want;
  };
  const Case cases[] = {
      {"R's write.csv, with CRLF",
       "\"\",\"x y\"\r\n\"New Hampshire\",NA\r\n",
       {{0, "", true, 1, 1}, {1, "x y", true, 1, 2}, {0, "New Hampshire", true, 2, 1}, {1, "NA", false, 2, 2},
        {-1, "", false, 3, 1}}},
      {"separators, a line end and doubled quotes inside",
       "\"a,b\",\"c\nd\",\"say \"\"hi\"\"\"\ne\n",
       {{0, "a,b", true, 1, 1}, {0, "c\nd", true, 1, 2}, {1, "say \"hi\"", true, 2, 3}, {1, "e", false, 3, 1},
        {-1, "", false, 4, 1}}},
      {"blanks around a quoted field go, those inside stay",
       " \" a \" , b \n",
       {{0, " a ", true, 1, 1}, {1, "b", false, 1, 2}, {-1, "", false, 2, 1}}},
      {"an empty quoted field and an empty one",
       "\"\",,\"\"",
       {{0, "", true, 1, 1}, {0, "", false, 1, 2}, {1, "", true, 1, 3}, {-1, "", false, 1, 1}}},
      {"a double quote inside an unquoted field is a character",
       "5'11\",x\"y\n",
       {{0, "5'11\"", false, 1, 1}, {1, "x\"y", false, 1, 2}, {-1, "", false, 2, 1}}},
      {"the end behind a separator",
       "a,",
       {{0, "a", false, 1, 1}, {-1, "", false, 1, 2}}},
      {"lines counted inside quoted fields",
       "\"1\n2\n3\",x\ny\n",
       {{0, "1\n2\n3", true, 1, 1}, {1, "x", false, 3, 2}, {1, "y", false, 4, 1}, {-1, "", false, 5, 1}}},
      {"a quote never closed",
       "a\n\"open,\nstill",
       {{1, "a", false, 1, 1}, {CSV_UNCLOSED, "", true, 2, 1}}},
      {"text behind a closing quote",
       "\"a\"b,c\n",
       {{CSV_AFTERQUOTE, "a", true, 1, 1}}},
      {"a blank behind a closing quote, then text",
       "x,\"a\" b\n",
       {{0, "x", false, 1, 1}, {CSV_AFTERQUOTE, "a", true, 1, 2}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(fields(k.in, csv), k.want);
  }

  // The classes of other formats: comment lines only at the start of a
  // record (a quoted text there is none), null-value characters only
  // outside quotes, and a separator that is a blank too.
  const std::vector<int> other = classes("\\n", "\\t", " \\t\\r", "?", "#");
  EXPECT_EQ(fields("# note \"x\n\"#a\"\t?\t\"?\"\n", other),
            (std::vector<Field>{{0, "#a", true, 2, 1}, {0, "", false, 2, 2}, {1, "?", true, 2, 3},
                                {-1, "", false, 3, 1}}));
  EXPECT_EQ(fields("\"a\"\t \"b\"\n", other),
            (std::vector<Field>{{0, "a", true, 1, 1}, {1, "b", true, 1, 2}, {-1, "", false, 2, 1}}));
}

// Without double quotes the fields, their texts and places are those of
// the table reader, over seeded random inputs in a few formats (fields
// the table reader would cut are not made).
TEST(CsvReader, WithoutQuotesTheFieldsOfTheTableReader) {
  struct Format {
    const char *rec, *fld, *blank, *null, *comment;
  };
  const Format formats[] = {
      {"\\n", " ,\\t", " \\t\\r", "?", "#"},
      {"\\n", ",", " \\t\\r", "", ""},
      {"\\n;", ",", " ", "?*", "#"},
  };
  const char alphabet[] = " ,\t\n\r?*#;ab1.";
  std::mt19937 gen(22);
  for (const Format &f : formats) {
    const std::vector<int> cls = classes(f.rec, f.fld, f.blank, f.null, f.comment);
    for (int round = 0; round < 300; round++) {
      std::string in;
      const size_t len = gen() % 60;
      for (size_t i = 0; i < len; i++) in += alphabet[gen() % (sizeof alphabet - 1)];
      SCOPED_TRACE(testing::Message() << f.fld << " / " << f.rec << ": '" << in << "'");
      std::vector<Field> want;
      TABREAD *trd = trd_create();
      trd_allchs(trd, f.rec, f.fld, f.blank, f.null, f.comment);
      // fmemopen refuses an empty buffer; a stream at its end reads the same.
      std::string copy = in.empty() ? " " : in;
      FILE *s = fmemopen(copy.data(), copy.size(), "r");
      ASSERT_NE(s, nullptr);
      if (in.empty()) std::fgetc(s);
      trd_open(trd, s, "t");
      for (;;) {
        int r = trd_read(trd);
        want.push_back({r, std::string(trd->field, trd->len), false, trd->delim == 1 ? trd->rec - 1 : trd->rec,
                        trd->fld});
        if (r < 0) break;
      }
      trd_delete(trd, 1);
      std::vector<Field> got = fields(in, cls);
      // The line of the final "no field" is where the input ends; the
      // table reader names the record it would have begun.
      ASSERT_FALSE(got.empty());
      got.back().line = want.back().line;
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
