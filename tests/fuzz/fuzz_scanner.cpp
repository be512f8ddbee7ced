// The description-file scanner alone: every token to the end of the input,
// each scan error printed as the parsers print it.  Every eighth input (by
// size) is scanned a second time behind a block of blanks that puts a
// buffer refill into its first bytes; the tokens must come out the same.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cluster/scanner.h"
#include "fuzz_util.h"
#include "util/numconv.h"

namespace {

struct Tok {
  int code;
  std::string text;
  size_t line;
  bool operator==(const Tok &) const = default;
};

size_t count_lines(const uint8_t *data, size_t size) {
  size_t n = 1;
  for (size_t i = 0; i < size; i++) n += data[i] == '\n';
  return n;
}

void check_token(const SCANNER *scn, size_t lines) {
  FUZZ_CHECK(scn->len >= 0 && static_cast<size_t>(scn->len) < SCN_MAXTOK);
  FUZZ_CHECK(scn->text[scn->len] == '\0');
  FUZZ_CHECK(scn->line >= 1 && scn->line <= lines);
  if (scn->token == TK_EOF) FUZZ_CHECK(std::strcmp(scn->text, "<eof>") == 0);
  if (scn->token > 0 && scn->token < TK_EOF) FUZZ_CHECK(scn->len == 1);
  FUZZ_CHECK(scn->token != TK_NONE);
  if (scn->token == TK_NUM) {  // a number token is a whole C number
    char *end = nullptr;
    num_strtod(scn->text, &end);
    FUZZ_CHECK(end == scn->text + scn->len);
  }
}

// All tokens of the stream (closed here), up to and including the end.
std::vector<Tok> scan(FILE *in, size_t size, size_t lines) {
  std::vector<Tok> toks;
  SCANNER *scn = scn_create();
  if (!scn || scn_open(scn, in, "fuzz.cls") != 0) {
    std::fclose(in);
    if (scn) scn_delete(scn, 0);
    return toks;
  }
  for (int tok = scn_first(scn);; tok = scn_next(scn)) {
    check_token(scn, lines);
    FUZZ_CHECK(tok == scn->token);
    toks.push_back({tok, std::string(scn->text, static_cast<size_t>(scn->len)), scn->line});
    if (tok == TK_EOF) break;
    if (tok < 0) scn_error(scn, tok);
    // Every token but the end takes at least one byte of the input.
    FUZZ_CHECK(toks.size() <= size + 1);
  }
  FUZZ_CHECK(scn_eof(scn, 1) == 1);
  FUZZ_CHECK(scn_next(scn) == TK_EOF);  // the end stays the end
  scn_delete(scn, 1);
  return toks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  const size_t lines = count_lines(data, size);
  FILE *in = fuzz_stream(data, size);
  if (!in) return 0;
  std::vector<Tok> plain = scan(in, size, lines);
  // Reading the block in front costs some forty times a small input, so only
  // every eighth input size takes the second round.
  if (size % 8 != 0) return 0;
  in = fuzz_stream_behind_block(data, size, SCN_BUFSIZE, "", ' ', "");
  if (!in) return 0;
  std::vector<Tok> shifted = scan(in, SCN_BUFSIZE + size, lines);
  FUZZ_CHECK(plain == shifted);
  return 0;
}
