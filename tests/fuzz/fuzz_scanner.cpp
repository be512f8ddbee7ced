// The description-file scanner alone: every token to the end of the input,
// each scan error printed as the parsers print it.
#include <cstring>

#include "cluster/scanner.h"
#include "fuzz_util.h"

namespace {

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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  SCANNER *scn = scn_create();
  if (!scn) return 0;
  FILE *in = fuzz_stream(data, size);
  if (!in || scn_open(scn, in, "fuzz.cls") != 0) {
    if (in) std::fclose(in);
    scn_delete(scn, 0);
    return 0;
  }
  const size_t lines = count_lines(data, size);
  // Every token but the end takes at least one byte, so more scans than
  // bytes means the scanner stopped moving.
  size_t scans = 0;
  for (int tok = scn_first(scn);; tok = scn_next(scn)) {
    check_token(scn, lines);
    FUZZ_CHECK(tok == scn->token);
    if (tok == TK_EOF) break;
    if (tok < 0) scn_error(scn, tok);
    FUZZ_CHECK(++scans <= size + 1);
  }
  FUZZ_CHECK(scn_eof(scn, 1) == 1);
  FUZZ_CHECK(scn_next(scn) == TK_EOF);  // the end stays the end
  scn_delete(scn, 1);
  return 0;
}
