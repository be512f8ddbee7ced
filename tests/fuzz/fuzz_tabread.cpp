// The table reader with its default character classes: every field of the
// input to the end.
#include "fuzz_util.h"
#include "table/tabread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  TABREAD *trd = trd_create();
  if (!trd) return 0;
  FILE *in = fuzz_stream(data, size);
  if (!in || trd_open(trd, in, "fuzz.tab") != 0) {
    if (in) std::fclose(in);
    trd_delete(trd, 0);
    return 0;
  }
  // A call that delivers a field or ends a record takes at least one byte,
  // so more calls than bytes means the reader stopped moving.
  size_t calls = 0;
  for (;;) {
    const int before = trd->delim;
    const size_t rec = trd->rec, fld = trd->fld;
    const int r = trd_read(trd);
    FUZZ_CHECK(r == trd->delim);
    FUZZ_CHECK(r >= -2 && r <= 1);
    FUZZ_CHECK(trd->len <= TRD_MAXFLD && trd->field[trd->len] == '\0');
    if (r < 0) {
      FUZZ_CHECK(r == -1);  // a memory stream has no read errors
      FUZZ_CHECK(trd->len == 0 && trd->last == -1);
      break;
    }
    FUZZ_CHECK(trd->fld == (before != 0 ? 1 : fld + 1));
    FUZZ_CHECK(trd->rec >= rec + (r == 1));
    FUZZ_CHECK(++calls <= size);
  }
  FUZZ_CHECK(trd_read(trd) == -1);  // the end stays the end
  FUZZ_CHECK(trd_delete(trd, 1) == 0);
  return 0;
}
