#include "cluster_support.h"

#include <unistd.h>

#include <cstdlib>

FILE *text_stream(std::string_view text) {
  FILE *f = std::tmpfile();
  if (!f) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::rewind(f);
  return f;
}

StderrCapture::StderrCapture() {
  std::fflush(stderr);
  sink_ = std::tmpfile();
  saved_ = dup(2);
  if (!sink_ || saved_ < 0 || dup2(fileno(sink_), 2) < 0) std::abort();
}

std::string StderrCapture::take() {
  if (!sink_) return {};
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  std::string out;
  std::rewind(sink_);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, sink_)) > 0) out.append(buf, n);
  std::fclose(sink_);
  sink_ = nullptr;
  return out;
}

StderrCapture::~StderrCapture() { take(); }

SCANNER *scanner_on(std::string_view text) {
  SCANNER *scn = scn_create();
  if (!scn || scn_open(scn, text_stream(text), "t.cls") != 0) std::abort();
  return scn;
}

std::string tok_text(const SCANNER *scn) { return std::string(scn->text, static_cast<size_t>(scn->len)); }

std::vector<Tok> scan_all(std::string_view text, size_t limit) {
  SCANNER *scn = scanner_on(text);
  std::vector<Tok> out;
  while (out.size() < limit) {
    int t = scn_next(scn);
    out.push_back({t, tok_text(scn), scn->line});
    if (t == TK_EOF) break;
  }
  scn_delete(scn, 1);
  return out;
}

#include "cluster/ptlset.h"

PTLSET *ptl_make(int c, double alpha, double beta, double gamma, const std::vector<double> &degs) {
  auto *ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
  int n = static_cast<int>(degs.size()) / c;
  ps->clusters = c;
  ps->objects = n;
  ps->msexp = alpha;
  ps->msoff = beta;
  ps->trexp = gamma;
  ps->degrees = static_cast<double *>(std::malloc(degs.size() * sizeof(double) + 1));
  ps->rows = static_cast<double **>(std::malloc(static_cast<size_t>(n) * sizeof(double *) + 1));
  for (size_t i = 0; i < degs.size(); i++) ps->degrees[i] = degs[i];
  for (int i = 0; i < n; i++) ps->rows[i] = ps->degrees + static_cast<size_t>(i) * static_cast<size_t>(c);
  return ps;
}
