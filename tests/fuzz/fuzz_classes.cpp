// The table reader with character classes typed by the user: the input
// starts with the five class texts of the data format (record separators,
// field separators, blanks, null-value and comment characters), each ended
// by a zero byte and cut to the 80 characters the dialog keeps; the rest is
// the table.  A text whose zero byte is missing stays null (class
// unchanged).  Checks the decoder against an independent one, the class
// table against the texts, then reads every field to the end.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "table/escape.h"
#include "table/tabread.h"

namespace {

constexpr size_t kMaxText = 80;

// Escape decoding written out once more, straight from its rules: the code
// and the number of characters taken, or -1 for an empty text.
int reference_decode(const char *t, size_t *used) {
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  *used = 0;
  if (!t[0]) return -1;
  *used = 1;
  if (t[0] != '\\') return static_cast<unsigned char>(t[0]);
  if (!t[1]) return '\\';
  *used = 2;
  switch (t[1]) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: break;
  }
  if (oct(t[1])) {
    int v = 0;
    size_t i = 1;
    while (i < 4 && oct(t[i])) v = v * 8 + (t[i++] - '0');
    *used = i;
    return v % 256;
  }
  if (t[1] == 'x' && hex(t[2]) >= 0) {
    int v = hex(t[2]);
    *used = 3;
    if (hex(t[3]) >= 0) {
      v = v * 16 + hex(t[3]);
      *used = 4;
    }
    return v;
  }
  return static_cast<unsigned char>(t[1]);
}

// The set of codes a text stands for, each decoding step checked.
std::array<bool, 256> decode_all(const char *text) {
  std::array<bool, 256> in{};
  const char *p = text;
  for (;;) {
    size_t used = 0;
    const int want = reference_decode(p, &used);
    const char *end = nullptr;
    const int got = esc_decode(p, &end);
    FUZZ_CHECK(got == want);
    if (got < 0) break;
    FUZZ_CHECK(end == p + used);
    FUZZ_CHECK(esc_decode(p, nullptr) == got);
    in[got] = true;
    p = end;
  }
  return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  std::array<std::string, 5> texts;
  std::array<const char *, 5> args{};
  size_t pos = 0;
  for (size_t k = 0; k < texts.size(); k++) {
    const void *nul = std::memchr(data + pos, 0, size - pos);
    if (!nul) break;
    const size_t len = static_cast<const uint8_t *>(nul) - (data + pos);
    texts[k].assign(reinterpret_cast<const char *>(data + pos), std::min(len, kMaxText));
    args[k] = texts[k].c_str();
    pos += len + 1;
  }

  TABREAD *trd = trd_create();
  if (!trd) return 0;
  int before[256];
  std::memcpy(before, trd->cls, sizeof before);
  trd_allchs(trd, args[0], args[1], args[2], args[3], args[4]);
  constexpr int bits[5] = {TRD_RECSEP, TRD_FLDSEP, TRD_BLANK, TRD_NULLCH, TRD_COMMENT};
  for (size_t k = 0; k < 5; k++) {
    if (!args[k]) {
      for (int c = 0; c < 256; c++) FUZZ_CHECK((trd->cls[c] & bits[k]) == (before[c] & bits[k]));
      continue;
    }
    const std::array<bool, 256> in = decode_all(args[k]);
    for (int c = 0; c < 256; c++) FUZZ_CHECK(((trd->cls[c] & bits[k]) != 0) == in[c]);
  }

  FILE *in = fuzz_stream(data + pos, size - pos);
  if (!in || trd_open(trd, in, "fuzz.tab") != 0) {
    if (in) std::fclose(in);
    trd_delete(trd, 0);
    return 0;
  }
  size_t calls = 0;
  for (;;) {
    const int r = trd_read(trd);
    FUZZ_CHECK(r == trd->delim && r >= -1 && r <= 1);
    FUZZ_CHECK(trd->len <= TRD_MAXFLD && trd->field[trd->len] == '\0');
    if (r < 0) break;
    if (trd->len > 0) {  // blanks around a field are gone
      auto blank = [&](char c) { return (trd->cls[static_cast<unsigned char>(c)] & TRD_BLANK) != 0; };
      FUZZ_CHECK(!blank(trd->field[0]) && !blank(trd->field[trd->len - 1]));
    }
    // A call that delivers a field or ends a record takes at least one byte.
    FUZZ_CHECK(++calls <= size - pos);
  }
  FUZZ_CHECK(trd_delete(trd, 1) == 0);
  return 0;
}
