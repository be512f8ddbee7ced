// The escape decoder and the table reader: fields, records, classes,
// comments, null values, limits and odd input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "table/escape.h"
#include "table/tabread.h"
#include "table_support.h"

namespace {

TEST(Escape, DecodesEveryForm) {
  struct Case {
    const char *text;
    int code;
    size_t used;
  };
  const Case cases[] = {
      {"", -1, 0},        {"A", 65, 1},        {"\xe9", 0xe9, 1},  {"\\a", 7, 2},
      {"\\b", 8, 2},      {"\\f", 12, 2},      {"\\n", 10, 2},     {"\\r", 13, 2},
      {"\\t", 9, 2},      {"\\v", 11, 2},      {"\\101", 65, 4},   {"\\0", 0, 2},
      {"\\7", 7, 2},      {"\\1012", 65, 4},   {"\\777", 0777 & 0xff, 4}, {"\\08", 0, 2},
      {"\\x41", 65, 4},   {"\\x4", 4, 3},      {"\\xfF", 255, 4},  {"\\x414", 65, 4},
      {"\\xg", 'x', 2},   {"\\x", 'x', 2},     {"\\q", 'q', 2},    {"\\\\", '\\', 2},
      {"\\,", ',', 2},    {"\\", 92, 1},       {"\\9", '9', 2},
  };
  for (const Case &c : cases) {
    const char *end = nullptr;
    EXPECT_EQ(esc_decode(c.text, &end), c.code) << c.text;
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.used) << c.text;
  }
  EXPECT_EQ(esc_decode("\\t,", nullptr), 9);
}

// The fields r delivers up to the first negative result, as
// "text/result@record:field" (the record a field belongs to, counted on by
// recs); the negative result itself goes to *end.
std::vector<std::string> field_list(TABREAD *r, size_t recs, int *end) {
  std::vector<std::string> out;
  for (int i = 0; i < 10000; i++) {
    int res = trd_read(r);
    if (res < 0) {
      *end = res;
      return out;
    }
    EXPECT_EQ(std::strlen(r->field), r->len);
    EXPECT_EQ(r->delim, res);
    size_t rec = (res == 1 ? r->rec - 1 : r->rec) + recs;
    out.push_back(std::string(r->field, r->len) + "/" + std::to_string(res) + "@" + std::to_string(rec) + ":" +
                  std::to_string(r->fld));
  }
  *end = 0;
  out.push_back("(runaway)");
  return out;
}

std::string joined(const std::vector<std::string> &fields, int end) {
  std::string out;
  for (const std::string &f : fields) out += f + " ";
  return out + (end ? std::to_string(end) : "");
}

// All fields of `text` up to the first negative result, separated by
// blanks.
std::string fields(TABREAD *r) {
  int end;
  std::vector<std::string> list = field_list(r, 0, &end);
  return joined(list, end);
}

std::string fields(std::string_view text) { return fields(text_reader(text).get()); }

// The classes of a reader (null texts keep the defaults).
struct Classes {
  const char *rec = nullptr, *fld = nullptr, *blank = nullptr, *null = nullptr, *comment = nullptr;
};

// The pieces of a text as pcs_read hands them out, each read to its end by
// a reader of its own over memory, its records numbered on from those of
// the pieces before it.
class FieldPieces final : public PCS_READER {
 public:
  explicit FieldPieces(const TABREAD *model) : model_(model) {}
  void begin(size_t pieces) override {
    lists_.assign(pieces, {});
    recs_.assign(pieces, 0);
  }
  void read(size_t k, const char *data, size_t len, int) override {
    TrdPtr r(trd_create());
    std::memcpy(r->cls, model_->cls, sizeof r->cls);
    trd_openmem(r.get(), data, len, "t.dat");
    int end;
    lists_[k] = field_list(r.get(), 0, &end);
    recs_[k] = r->rec - 1;
  }
  size_t take(size_t pieces) override {
    for (size_t k = 0; k < pieces; k++) {
      for (std::string &f : lists_[k]) {  // the record number behind the '@'
        size_t at = f.rfind('@'), colon = f.rfind(':');
        f = f.substr(0, at + 1) + std::to_string(std::stoul(f.substr(at + 1, colon - at - 1)) + recs) + f.substr(colon);
        fields.push_back(f);
      }
      recs += recs_[k];
    }
    return pieces;
  }
  std::vector<std::string> fields;
  size_t recs = 0;

 private:
  const TABREAD *model_;
  std::vector<std::vector<std::string>> lists_;
  std::vector<size_t> recs_;
};

// The fields of `text` read in pieces of `size` bytes where the classes
// allow that, then on from where the pieces end by the stream's reader:
// the same as one reading.
std::string fields_in_pieces(std::string_view text, size_t size, const Classes &c = {}) {
  TrdPtr r = text_reader(text);
  trd_allchs(r.get(), c.rec, c.fld, c.blank, c.null, c.comment);
  PCS_SEPS seps;
  FieldPieces pieces(r.get());
  if (trd_seps(r.get(), &seps)) {
    off_t to = pcs_read(fileno(r->file), 0, PIECES{test_pool(), size}, seps, pieces);
    EXPECT_EQ(trd_seek(r.get(), to), 0);
  }
  int end;
  std::vector<std::string> rest = field_list(r.get(), pieces.recs, &end);
  pieces.fields.insert(pieces.fields.end(), rest.begin(), rest.end());
  return joined(pieces.fields, end);
}

TEST(TableReader, FieldsWithDefaultClasses) {
  struct Case {
    const char *text, *want;
  };
  const Case cases[] = {
      {"a  b,c\n", "a/0@1:1 b/0@1:2 c/1@1:3 -1"},
      {"a , b\n", "a/0@1:1 b/1@1:2 -1"},
      {"a,,b\n", "a/0@1:1 /0@1:2 b/1@1:3 -1"},
      {"a,b", "a/0@1:1 b/1@1:2 -1"},
      {"a \t\nb\n", "a/1@1:1 b/1@2:1 -1"},
      {"a\r\nb\r\n", "a/1@1:1 b/1@2:1 -1"},
      {"\n   \n", "/1@1:1 /1@2:1 -1"},
      {"a,\n", "a/0@1:1 /1@1:2 -1"},
      {"a,", "a/0@1:1 -1"},
      {"a\t", "a/1@1:1 -1"},
      {"", "-1"},
      {"  ", "/1@1:1 -1"},
      {"# heading\nx\n", "x/1@2:1 -1"},
      {"#1\n#2\n#3", "-1"},
      {"#1\n#2\nv w\n#3\nz\n", "v/0@3:1 w/1@3:2 z/1@5:1 -1"},
      {"x # y\n", "x/0@1:1 #/0@1:2 y/1@1:3 -1"},
      {" #x\n", "#x/1@1:1 -1"},
      {"a\n#c\n", "a/1@1:1 -1"},
      {"??,?a,*?*\n", "/0@1:1 ?a/0@1:2 /1@1:3 -1"},
      {"? ?\n", "/0@1:1 /1@1:2 -1"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fields(c.text), c.want) << '"' << c.text << '"';
    for (size_t size : kPieceSizes) EXPECT_EQ(fields_in_pieces(c.text, size), c.want) << size << " \"" << c.text << '"';
  }
}

TEST(TableReader, RecordCountAfterTheLastLine) {
  for (const char *text : {"a,b\nc", "a,b\nc\n"}) {
    TrdPtr r = text_reader(text);
    while (trd_read(r.get()) >= 0) {
    }
    EXPECT_EQ(r->rec, 3u) << text;
    EXPECT_EQ(r->last, -1);
    EXPECT_EQ(trd_read(r.get()), -1);  // and it stays at the end
  }
}

TEST(TableReader, ConfiguredClasses) {
  struct Case {
    const char *rec, *fld, *blank, *null, *comment;
    const char *text, *want;
  };
  const Case cases[] = {
      // blanks inside a field are kept when blank is no separator
      {nullptr, ",", nullptr, nullptr, nullptr, "a b , c\n", "a b/0@1:1 c/1@1:2 -1"},
      // a character that separates fields and records yields 0
      {"\\n;", ";", nullptr, nullptr, nullptr, "a;b\n", "a/0@1:1 b/1@1:2 -1"},
      // carriage return also a record separator: an extra empty record
      {"\\n\\r", nullptr, nullptr, nullptr, nullptr, "a\r\nb\r\n", "a/1@1:1 /1@2:1 b/1@3:1 /1@4:1 -1"},
      // empty texts empty their classes
      {nullptr, "", "", "", "", "a ?,#b\n", "a ?,#b/1@1:1 -1"},
      // escapes in the class texts; a comment character that ends records
      {"\\x7c", "\\t", "\\040", "\\x2D", "|", "|-\ta|", "/0@2:1 a/1@2:2 -1"},
      {"\\n", "\\,", " \\t\\r", "?", "%", "% c\nq\n", "q/1@2:1 -1"},
  };
  for (const Case &c : cases) {
    TrdPtr r = text_reader(c.text);
    trd_allchs(r.get(), c.rec, c.fld, c.blank, c.null, c.comment);
    EXPECT_EQ(fields(r.get()), c.want) << '"' << c.text << '"';
    for (size_t size : kPieceSizes)
      EXPECT_EQ(fields_in_pieces(c.text, size, {c.rec, c.fld, c.blank, c.null, c.comment}), c.want) << size;
  }
  // A null text leaves its class alone.
  TrdPtr r(trd_create());
  int before[256];
  std::memcpy(before, r->cls, sizeof before);
  trd_allchs(r.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::memcmp(before, r->cls, sizeof before), 0);
  // The program's own default texts give the defaults, less the asterisk.
  trd_allchs(r.get(), "\\n", " ,\\t", " \\t\\r", "?", "#");
  before['*'] &= ~TRD_NULLCH;
  EXPECT_EQ(std::memcmp(before, r->cls, sizeof before), 0);
}

TEST(TableReader, SplitPoints) {
  struct Case {
    const char *rec, *fld, *comment;
    bool splits;
    const char *seps;  // when it does
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true, "\n"},
      {"\n;", nullptr, nullptr, true, "\n;"},
      {"\n\r", nullptr, nullptr, false, nullptr},  // a carriage return is also a blank
      {"\n;", ";", nullptr, false, nullptr},   // a separator of both kinds
      {"|", nullptr, "|", false, nullptr},     // a comment character that ends records
      {"\n\t", nullptr, nullptr, false, nullptr},  // a tab is also a blank and a field separator
      {"", nullptr, nullptr, false, nullptr},        // no record separator at all
  };
  for (const Case &c : cases) {
    TrdPtr r(trd_create());
    trd_allchs(r.get(), c.rec, c.fld, nullptr, nullptr, c.comment);
    PCS_SEPS seps;
    ASSERT_EQ(trd_seps(r.get(), &seps), c.splits) << (c.rec ? c.rec : "default");
    if (!c.splits) continue;
    std::string got;
    for (int ch = 0; ch < 256; ch++)
      if (seps[static_cast<size_t>(ch)]) got += static_cast<char>(ch);
    EXPECT_EQ(got, c.seps);
  }
}

TEST(TableReader, FieldsAreCutAt1024) {
  std::string text = std::string(2000, 'x') + ",y\n";
  TrdPtr r = text_reader(text);
  ASSERT_EQ(trd_read(r.get()), 0);
  EXPECT_EQ(r->len, TRD_MAXFLD);
  EXPECT_EQ(std::string(r->field), std::string(1024, 'x'));
  ASSERT_EQ(trd_read(r.get()), 1);
  EXPECT_STREQ(r->field, "y");
}

TEST(TableReader, OddInput) {
  // A line of three megabytes: one overlong field, then an ordinary one.
  std::string big(3 << 20, 'm');
  TrdPtr r = text_reader(big + " z");
  ASSERT_EQ(trd_read(r.get()), 0);
  EXPECT_EQ(r->len, TRD_MAXFLD);
  ASSERT_EQ(trd_read(r.get()), 1);
  EXPECT_STREQ(r->field, "z");
  EXPECT_EQ(trd_read(r.get()), -1);

  // A megabyte of blank-separated fields on one line.
  std::string many;
  for (int i = 0; i < 200000; i++) many += "ab   ";
  many += "\n";
  TrdPtr m = text_reader(many);
  int n = 0, res;
  while ((res = trd_read(m.get())) == 0) n++;
  EXPECT_EQ(res, 1);
  EXPECT_EQ(n, 199999);
  EXPECT_EQ(m->fld, 200000u);

  // Zero bytes are ordinary characters.
  TrdPtr z = text_reader(std::string("a\0b,\0\n", 6));
  ASSERT_EQ(trd_read(z.get()), 0);
  ASSERT_EQ(z->len, 3u);
  EXPECT_EQ(std::memcmp(z->field, "a\0b", 3), 0);
  ASSERT_EQ(trd_read(z.get()), 1);
  EXPECT_EQ(z->len, 1u);
  EXPECT_EQ(trd_read(z.get()), -1);
}

TEST(TableReader, SeparatorsAcrossBlockEnds) {
  // The blanks between two fields end just before, at and after the end of
  // the first 65536-byte block; the next field's first character must be
  // put back correctly wherever it falls.
  for (size_t pad = TRD_BUFSIZE - 4; pad <= TRD_BUFSIZE + 1; pad++) {
    std::string text = std::string(pad, 'a') + "  b\n";
    TrdPtr r = text_reader(text);
    ASSERT_EQ(trd_read(r.get()), 0);
    EXPECT_EQ(r->len, TRD_MAXFLD);
    ASSERT_EQ(trd_read(r.get()), 1) << pad;
    EXPECT_STREQ(r->field, "b") << pad;
    EXPECT_EQ(trd_read(r.get()), -1);
  }
}

TEST(TableReader, CharactersOneByOne) {
  TrdPtr r = text_reader("ab\xff");
  EXPECT_EQ(trd_getc(r.get()), 'a');
  EXPECT_EQ(trd_getc(r.get()), 'b');
  EXPECT_EQ(trd_getc(r.get()), 0xff);
  EXPECT_EQ(trd_getc(r.get()), -1);
  TrdPtr none(trd_create());
  EXPECT_EQ(trd_getc(none.get()), -1);
  EXPECT_EQ(trd_read(none.get()), -1);
}

TEST(TableReader, OpeningAndNames) {
  TrdPtr r(trd_create());
  EXPECT_EQ(r->rec, 1u);
  EXPECT_EQ(r->delim, -1);
  EXPECT_EQ(r->last, -1);
  EXPECT_EQ(r->name, nullptr);

  const char *missing = "/nonexistent/dir/none.dat";
  EXPECT_EQ(trd_open(r.get(), nullptr, missing), -2);
  EXPECT_EQ(r->name, missing);
  EXPECT_EQ(r->file, nullptr);

  FILE *f = text_stream("x\n");
  ASSERT_EQ(trd_open(r.get(), f, nullptr), 0);
  EXPECT_STREQ(r->name, "<unknown>");
  ASSERT_EQ(trd_read(r.get()), 1);
  ASSERT_EQ(trd_open(r.get(), stdin, nullptr), 0);  // the old stream stays open
  EXPECT_STREQ(r->name, "<stdin>");
  EXPECT_EQ(r->rec, 1u);
  EXPECT_EQ(r->fld, 0u);
  EXPECT_EQ(r->delim, -1);
  ASSERT_EQ(trd_open(r.get(), nullptr, ""), 0);
  EXPECT_EQ(r->file, stdin);
  EXPECT_STREQ(r->name, "<stdin>");
  EXPECT_EQ(trd_delete(r.release(), 1), 0);  // standard input is not closed
  EXPECT_NE(fileno(stdin), -1);
  std::fclose(f);

  // A named file is opened, read and closed.
  char path[] = "/tmp/trd_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "1 2\n", 4), 4);
  close(fd);
  TABREAD *t = trd_create();
  ASSERT_EQ(trd_open(t, nullptr, path), 0);
  EXPECT_EQ(t->name, path);
  EXPECT_EQ(fields(t), "1/0@1:1 2/1@1:2 -1");
  EXPECT_EQ(trd_delete(t, 1), 0);
  unlink(path);
  EXPECT_EQ(trd_delete(trd_create(), 0), 0);
}

TEST(TableReader, ReadErrors) {
  // A directory opens as a stream but fails on the first read.
  TABREAD *r = trd_create();
  ASSERT_EQ(trd_open(r, nullptr, "/"), 0);
  EXPECT_EQ(trd_read(r), -2);
  EXPECT_EQ(r->delim, -2);
  EXPECT_EQ(trd_getc(r), -2);
  EXPECT_NE(trd_delete(r, 1), 0);  // the error indicator is reported
}

}  // namespace
