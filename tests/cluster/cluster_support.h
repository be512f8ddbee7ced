// Helpers shared by the cluster-model tests: streams over literal texts,
// capturing the standard error stream, and scanning a text to the end.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/scanner.h"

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

// Token text of the current token, all len bytes.
std::string tok_text(const SCANNER *scn);

struct PTLSET;

// A cluster set built directly (released with ptl_delete): n rows of the c
// degrees in degs.
PTLSET *ptl_make(int c, double alpha, double beta, double gamma, const std::vector<double> &degs);
