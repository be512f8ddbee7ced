/*
 * Puts a literal text into a temporary file, scans or parses it once as a stream and again in
 * pieces on a pool, and reduces both readings to values that compare with ==. A real file is
 * needed because the pieces are read through its descriptor while the scanner uses the stream.
 * Pieces deliver a leading part of the result, and the stream's scanner carries on from the offset
 * where they stopped. Setup failures abort, while differing readings show up as test expectations.
 */
#include "cluster_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "cluster/domains.h"
#include "cluster/ptlset.h"
#include "util/pool.h"

FILE *text_stream(std::string_view text) {
  FILE *f = std::tmpfile();
  if (!f) std::abort();
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  // Besides moving to the start, this flushes the written bytes, so that reading through the
  // descriptor finds them too.
  std::rewind(f);
  return f;
}

StderrCapture::StderrCapture() {
  // Text still buffered belongs to the old destination and has to leave before descriptor 2
  // changes.
  std::fflush(stderr);
  sink_ = std::tmpfile();
  saved_ = dup(2);
  if (!sink_ || saved_ < 0 || dup2(fileno(sink_), 2) < 0) std::abort();
}

// A null sink_ marks a capture already ended, so the destructor does nothing after an explicit
// call.
std::string StderrCapture::take() {
  if (!sink_) return {};
  // Flushing comes before descriptor 2 is restored, or buffered text would miss the sink.
  std::fflush(stderr);
  dup2(saved_, 2);
  close(saved_);
  saved_ = -1;
  std::string out;
  // Descriptor 2 shared its file offset with the sink, which therefore stands behind the last
  // write.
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

// c must not be 0. Six degrees with c = 2 give three rows, starting at offsets 0, 2 and 4; fields
// not set here stay zero from calloc.
PTLSET *ptl_make(int c, double alpha, double beta, double gamma, const std::vector<double> &degs) {
  auto *ps = static_cast<PTLSET *>(std::calloc(1, sizeof(PTLSET)));
  int n = static_cast<int>(degs.size()) / c;
  ps->clusters = c;
  ps->objects = n;
  ps->msexp = alpha;
  ps->msoff = beta;
  ps->trexp = gamma;
  // The extra byte keeps the request above zero, for which malloc may return null.
  ps->degrees = static_cast<double *>(std::malloc(degs.size() * sizeof(double) + 1));
  ps->rows = static_cast<double **>(std::malloc(static_cast<size_t>(n) * sizeof(double *) + 1));
  for (size_t i = 0; i < degs.size(); i++) ps->degrees[i] = degs[i];
  for (int i = 0; i < n; i++) ps->rows[i] = ps->degrees + static_cast<size_t>(i) * static_cast<size_t>(c);
  return ps;
}

POOL *test_pool() {
  static POOL *pool = pool_create(4);
  return pool;
}

namespace {

PCS_SEPS line_feeds() {
  PCS_SEPS seps{};
  seps['\n'] = true;
  return seps;
}

// Tokens parted by a blank land on separate lines, so a piece can end between them; the length
// stays the same.
std::string blanks_to_line_feeds(std::string_view text) {
  std::string s(text);
  for (char &c : s)
    if (c == ' ') c = '\n';
  return s;
}

// The tokens of each piece, taken while the pieces scan without an error.
class TokenPieces final : public PCS_READER {
 public:
  void begin(size_t pieces) override {
    toks_.assign(pieces, {});
    lines_.assign(pieces, 0);
    clean_.assign(pieces, false);
  }
  void read(size_t k, const char *data, size_t len, int) override {
    SCANNER *s = scn_create();
    scn_openmem(s, data, len, "t.cls");
    bool clean = true;
    // An error code is negative and marks the piece, but scanning goes on to its end. TK_EOF is
    // not stored, as it ends just this piece.
    for (int t; (t = scn_next(s)) != TK_EOF;) {
      toks_[k].push_back({t, tok_text(s), s->line});
      clean = clean && t >= 0;
    }
    lines_[k] = s->line - 1;
    clean_[k] = clean;
    scn_delete(s, 0);
  }
  size_t take(size_t pieces) override {
    size_t k = 0;
    for (; k < pieces && clean_[k]; k++) {
      for (Tok t : toks_[k]) {
        t.line += lines;
        toks.push_back(t);
      }
      lines += lines_[k];
    }
    return k;
  }
  std::vector<Tok> toks;
  size_t lines = 0;

 private:
  std::vector<std::vector<Tok>> toks_;
  std::vector<size_t> lines_;
  std::vector<bool> clean_;
};

// Comparing bit patterns tells 0.0 from -0.0 and lets identical NaNs match.
std::string bits(double d) { return std::to_string(std::bit_cast<uint64_t>(d)); }

}  // namespace

std::vector<Tok> scan_in_pieces(std::string_view text, size_t size, size_t limit) {
  SCANNER *scn = scanner_on(text);
  TokenPieces pieces;
  off_t to = pcs_read(fileno(scn->file), 0, PIECES{test_pool(), size}, line_feeds(), pieces);
  EXPECT_EQ(scn_seek(scn, to), 0);
  scn->line += pieces.lines;
  std::vector<Tok> out = pieces.toks;
  while (out.size() < limit) {
    int t = scn_next(scn);
    out.push_back({t, tok_text(scn), scn->line});
    if (t == TK_EOF) break;
  }
  scn_delete(scn, 1);
  // Pieces are scanned without regard to limit, so the list is cut to what scan_all would return.
  if (out.size() > limit) out.resize(limit);
  return out;
}

void expect_scan_pieces_agree(std::string_view text, size_t limit) {
  for (const std::string &t : {std::string(text), blanks_to_line_feeds(text)}) {
    const std::vector<Tok> want = scan_all(t, limit);
    for (size_t size : kPieceSizes) EXPECT_EQ(scan_in_pieces(t, size, limit), want) << size << " \"" << t << '"';
  }
}

std::string description_state(std::string_view text, bool domains, const PIECES *pcs) {
  SCANNER *scn = scanner_on(text);
  ATTSET *set = as_create("domains", att_delete);
  PTLSET *ps = nullptr;
  std::string s;
  {
    StderrCapture cap;
    int r = domains ? as_parse(set, scn, DOM_ALLTYPES, 1) : 0;
    if (r == 0) ps = ptl_pparse(scn, pcs);
    int eof = ps ? scn_eof(scn, 1) : -1;
    s = cap.take() + "\ndomains " + std::to_string(r) + " (" + std::to_string(set->cnt) + ") eof " +
        std::to_string(eof);
  }
  if (ps) {
    s += "\nset " + std::to_string(ps->clusters) + " " + std::to_string(ps->objects) + " " +
         std::to_string(ps->neighbours) + " " + std::to_string(ps->normalized) + " " + bits(ps->msexp) + " " +
         bits(ps->msoff) + " " + bits(ps->trexp) + "\n";
    for (int i = 0; i < ps->objects; i++) {
      if (ps->rows[i] != ps->degrees + static_cast<size_t>(i) * static_cast<size_t>(ps->clusters)) s += "bad row ";
      for (int q = 0; q < ps->clusters; q++) s += bits(ps->rows[i][q]) + " ";
    }
    ptl_delete(ps);
  } else {
    s += "\nno set";
  }
  // Recorded after failures as well, so both readings must also stop at the same place.
  s += "\nscanner " + std::to_string(scn->token) + " '" + tok_text(scn) + "' line " + std::to_string(scn->line) +
       " comment " + std::to_string(scn->cmtline) + " at " + std::to_string(scn_tell(scn));
  as_delete(set);
  scn_delete(scn, 1);
  return s;
}

void expect_description_pieces_agree(std::string_view text, bool domains) {
  for (const std::string &t : {std::string(text), blanks_to_line_feeds(text)}) {
    const std::string want = description_state(t, domains, nullptr);
    for (size_t size : kPieceSizes) {
      const PIECES pcs{test_pool(), size};
      EXPECT_EQ(description_state(t, domains, &pcs), want) << "in pieces of " << size << " of \"" << t << '"';
    }
  }
}
