// The reader of comma-separated values: every field of the input to the
// end, with the classes of --csv or of the viewer's defaults (chosen by
// the first byte).  Unquoted texts hold no separator and no blank at
// their ends, places only move on, and an input without double quotes
// splits into the very fields of the table reader.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csvread.h"
#include "fuzz_util.h"
#include "table/tabread.h"

namespace {

struct Field {
  int result;
  std::string text;
  size_t line, fld;
  bool operator==(const Field &) const = default;
};

struct Format {
  const char *rec, *fld, *blank, *null, *comment;
};
constexpr Format formats[] = {
    {"\\n", ",", " \\t\\r", "", ""},
    {"\\n", " ,\\t", " \\t\\r", "?", "#"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  if (size == 0) return 0;
  const Format &f = formats[data[0] & 1];
  const std::string in(reinterpret_cast<const char *>(data) + 1, size - 1);
  TABREAD *trd = trd_create();
  if (!trd) return 0;
  trd_allchs(trd, f.rec, f.fld, f.blank, f.null, f.comment);
  int cls[256];
  std::memcpy(cls, trd->cls, sizeof cls);

  CSVREAD r;
  csv_open(&r, in.data(), in.size(), cls, 1);
  std::vector<Field> got;
  size_t line = 1;
  for (;;) {
    const int before = r.delim;
    const size_t fld = r.fld;
    const int res = csv_read(&r);
    FUZZ_CHECK(res == r.delim);
    FUZZ_CHECK(res == 0 || res == 1 || res == -1 || res == CSV_UNCLOSED || res == CSV_AFTERQUOTE);
    FUZZ_CHECK(r.fld == (before != 0 ? 1 : fld + 1));
    FUZZ_CHECK(r.fline >= line && r.line >= r.fline);
    line = r.fline;
    if (!r.quoted) {
      const std::string_view t = r.text;
      for (unsigned char c : t) FUZZ_CHECK(!(cls[c] & (TRD_FLDSEP | TRD_RECSEP)) || c == '"');
      if (!t.empty()) {
        FUZZ_CHECK(!(cls[static_cast<unsigned char>(t.front())] & TRD_BLANK) || t.front() == '"');
        FUZZ_CHECK(!(cls[static_cast<unsigned char>(t.back())] & TRD_BLANK) || t.back() == '"');
      }
    }
    got.push_back({res, std::string(r.text), r.fline, r.fld});
    if (res < 0) break;
    FUZZ_CHECK(got.size() <= in.size());  // a field or a record end takes at least one byte
  }
  if (got.back().result == -1) {
    FUZZ_CHECK(r.next == r.end);
    FUZZ_CHECK(csv_read(&r) == -1);  // the end stays the end
  }

  // Without double quotes (and fields the table reader would cut), the
  // table reader's fields.
  bool long_field = false;
  for (const Field &g : got) long_field |= g.text.size() > TRD_MAXFLD;
  if (in.find('"') == std::string::npos && !long_field) {
    std::string copy = in.empty() ? " " : in;
    FILE *s = fmemopen(copy.data(), copy.size(), "r");
    if (s) {
      if (in.empty()) std::fgetc(s);
      trd_open(trd, s, "fuzz.csv");
      std::vector<Field> want;
      for (;;) {
        const int res = trd_read(trd);
        want.push_back({res, std::string(trd->field, trd->len), trd->delim == 1 ? trd->rec - 1 : trd->rec, trd->fld});
        if (res < 0) break;
      }
      // The line of the final "no field" is where the input ends; the
      // table reader names the record it would have begun.
      got.back().line = want.back().line;
      FUZZ_CHECK(got == want);
      trd_delete(trd, 1);
      return 0;
    }
  }
  trd_delete(trd, 0);
  return 0;
}
