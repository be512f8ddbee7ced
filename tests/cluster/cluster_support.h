// Helpers shared by the cluster-model tests: streams over literal texts,
// capturing the standard error stream, scanning a text to the end, and
// reading a description both sequentially and in pieces.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/scanner.h"
#include "util/pieces.h"

// A temporary stream holding `text`, positioned at its start.
FILE *text_stream(std::string_view text);

// Redirects file descriptor 2 into a temporary file while it lives;
// take() ends the capture and returns what was written.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  std::string take();

 private:
  int saved_ = -1;
  FILE *sink_ = nullptr;
};

struct Tok {
  int code;
  std::string text;  // exactly len bytes (strings may hold zero bytes)
  size_t line;
  bool operator==(const Tok &) const = default;
};

// A scanner opened on `text` under the name "t.cls"; delete with
// scn_delete(scn, 1).
SCANNER *scanner_on(std::string_view text);

// Scans `text` up to and including the first TK_EOF (at most `limit`
// tokens, so a runaway scanner cannot hang a test).
std::vector<Tok> scan_all(std::string_view text, size_t limit = 64);

// A pool of four threads for the readings in pieces, on any machine.
POOL *test_pool();

// Piece sizes that put piece boundaries behind every line (1) and behind
// every few.
inline constexpr size_t kPieceSizes[] = {1, 2, 5, 16};

// The tokens of `text` as scan_all has them, scanned in pieces of `size`
// bytes (util/pieces.h, behind line feeds): each piece by a scanner of its
// own over memory, its lines counted on from the pieces before it, as long
// as the pieces scan without an error; from the first one that does not,
// by the stream's scanner.  The same as scan_all: that is what reading the
// rows of a description in pieces relies on.
std::vector<Tok> scan_in_pieces(std::string_view text, size_t size, size_t limit = 64);

// scan_all and scan_in_pieces agree on `text` and on it with every blank
// a line feed, in pieces of every size of kPieceSizes.
void expect_scan_pieces_agree(std::string_view text, size_t limit = 64);

// What the loader's reading of a description leaves, as text: with
// `domains` as_parse first (every type, at least one domain) and the
// cluster set only when it succeeds; then ptl_pparse over pcs (null: one
// reading) and the end check.  The diagnostics, the results, the cluster
// set (degrees bit for bit) and the scanner (token, text, line, line of the
// last comment, position in the stream).
std::string description_state(std::string_view text, bool domains, const PIECES *pcs);

// description_state in pieces of every size of kPieceSizes is that of one
// reading, for `text` and for it with every blank a line feed.
void expect_description_pieces_agree(std::string_view text, bool domains);

// Token text of the current token, all len bytes.
std::string tok_text(const SCANNER *scn);

struct PTLSET;

// A cluster set built directly (released with ptl_delete): n rows of the c
// degrees in degs.
PTLSET *ptl_make(int c, double alpha, double beta, double gamma, const std::vector<double> &degs);
