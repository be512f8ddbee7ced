// The table reader with its default character classes: every field of the
// input to the end.  Every eighth input (by size) is read a second time
// behind a comment line that puts a buffer refill into its first bytes; the
// fields must come out the same, each record numbered one higher.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "table/tabread.h"

namespace {

struct Field {
  int result;
  std::string text;
  size_t rec, fld;
  bool operator==(const Field &) const = default;
};

// What the default classes make of a delivered field: separators end it,
// blanks around it are gone, and only null-value characters make it empty.
void check_text(const TABREAD *trd) {
  const std::string_view f(trd->field, trd->len);
  FUZZ_CHECK(f.find_first_of(std::string_view(" ,\t\n", 4)) == std::string_view::npos);
  if (f.empty()) return;
  FUZZ_CHECK(f.front() != '\r' && f.back() != '\r');
  FUZZ_CHECK(f.find_first_not_of("?*") != std::string_view::npos);
}

// All fields of the stream (closed here), the final -1 included.
std::vector<Field> read_all(FILE *in, size_t size) {
  std::vector<Field> out;
  TABREAD *trd = trd_create();
  if (!trd || trd_open(trd, in, "fuzz.tab") != 0) {
    std::fclose(in);
    if (trd) trd_delete(trd, 0);
    return out;
  }
  for (;;) {
    const int before = trd->delim;
    const size_t rec = trd->rec, fld = trd->fld;
    const int r = trd_read(trd);
    FUZZ_CHECK(r == trd->delim);
    FUZZ_CHECK(r >= -2 && r <= 1);
    FUZZ_CHECK(trd->len <= TRD_MAXFLD && trd->field[trd->len] == '\0');
    check_text(trd);
    out.push_back({r, std::string(trd->field, trd->len), trd->rec, trd->fld});
    if (r < 0) {
      FUZZ_CHECK(r == -1);  // a memory stream has no read errors
      FUZZ_CHECK(trd->len == 0 && trd->last == -1);
      break;
    }
    FUZZ_CHECK(trd->fld == (before != 0 ? 1 : fld + 1));
    FUZZ_CHECK(trd->rec >= rec + (r == 1));
    // A call that delivers a field or ends a record takes at least one byte.
    FUZZ_CHECK(out.size() <= size);
  }
  FUZZ_CHECK(trd_read(trd) == -1);  // the end stays the end
  FUZZ_CHECK(trd_delete(trd, 1) == 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  FILE *in = fuzz_stream(data, size);
  if (!in) return 0;
  std::vector<Field> plain = read_all(in, size);
  // Reading the block in front costs some forty times a small input, so only
  // every eighth input size takes the second round.
  if (size % 8 != 0) return 0;
  in = fuzz_stream_behind_block(data, size, TRD_BUFSIZE, "#", 'x', "\n");
  if (!in) return 0;
  std::vector<Field> shifted = read_all(in, TRD_BUFSIZE + size);
  for (Field &f : plain) f.rec++;  // the comment line was record 1
  FUZZ_CHECK(plain == shifted);
  return 0;
}
