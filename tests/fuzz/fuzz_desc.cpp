// A whole description file, loaded the way the viewer loads one: the
// domains (every type admitted, at least one required), the cluster set,
// the end of the file, then integer attributes turned into real ones.
// Read from a file at once and in pieces of a few sizes on four threads,
// it must give the same diagnostics, cluster set and scanner state.
#include "cluster/domains.h"
#include "cluster/ptlset.h"
#include "cluster/scanner.h"
#include "fuzz_util.h"
#include "table/attset.h"
#include "util/pool.h"

#include <bit>
#include <cstdlib>
#include <string>

namespace {

void check_ptlset(const PTLSET *p) {
  FUZZ_CHECK(p->clusters >= 1 && p->objects >= 1);
  FUZZ_CHECK(p->neighbours >= 0);
  FUZZ_CHECK(p->msexp > 0 && p->trexp >= 0);
  for (int i = 0; i < p->objects; i++) {
    FUZZ_CHECK(p->rows[i] == p->degrees + static_cast<size_t>(i) * p->clusters);
    for (int k = 0; k < p->clusters; k++) FUZZ_CHECK(p->rows[i][k] >= 0 && p->rows[i][k] <= 1);
  }
}

void check_attset(const ATTSET *set) {
  for (int i = 0; i < set->cnt; i++) {
    const ATT *a = set->atts[i];
    FUZZ_CHECK(a->id == i && a->set == set);
    FUZZ_CHECK(a->type == ATT_NOMINAL || a->type == ATT_INTEGER || a->type == ATT_REAL);
    if (a->type == ATT_NOMINAL) FUZZ_CHECK(a->nvals >= 0);
  }
}

// What the viewer does once a file has been read: integer attributes
// become real, and at least one numeric attribute is looked for.
int numeric_attributes(ATTSET *set) {
  int cnt = 0;
  for (int i = 0; i < set->cnt; i++) {
    ATT *a = set->atts[i];
    if (a->type == ATT_INTEGER) FUZZ_CHECK(att_convert(a, ATT_REAL, nullptr) == 0);
    if (a->type == ATT_REAL) cnt++;
  }
  return cnt;
}

// The loader's reading of the bytes as a file (pcs null: at once), as text:
// the diagnostics (caught in memory), the cluster set bit for bit, and
// where the scanner ends.
std::string file_state(const uint8_t *data, size_t size, const PIECES *pcs) {
  SCANNER *scn = scn_create();
  FILE *in = fuzz_file(data, size);
  ATTSET *set = as_create("domains", att_delete);
  char *diag = nullptr;
  size_t diaglen = 0;
  FILE *memerr = open_memstream(&diag, &diaglen);
  if (!scn || !in || !set || !memerr || scn_open(scn, in, "fuzz.cls") != 0) {
    if (in) std::fclose(in);
    if (memerr) std::fclose(memerr);
    std::free(diag);
    if (scn) scn_delete(scn, 0);
    as_delete(set);
    return "no memory";
  }
  FILE *quiet = stderr;
  stderr = memerr;
  PTLSET *pset = nullptr;
  const int r = as_parse(set, scn, DOM_ALLTYPES, 1);
  if (r == 0) pset = ptl_pparse(scn, pcs);
  const int eof = pset ? scn_eof(scn, 1) : -1;
  stderr = quiet;
  std::fclose(memerr);
  std::string s = std::string(diag, diaglen) + "\n" + std::to_string(r) + " " + std::to_string(eof);
  std::free(diag);
  if (pset) {
    s += " set " + std::to_string(pset->clusters) + " " + std::to_string(pset->objects);
    for (int i = 0; i < pset->objects * pset->clusters; i++)
      s += " " + std::to_string(std::bit_cast<uint64_t>(pset->degrees[i]));
    ptl_delete(pset);
  }
  s += " scanner " + std::to_string(scn->token) + " " + std::string(scn->text, static_cast<size_t>(scn->len)) + " " +
       std::to_string(scn->line) + " " + std::to_string(scn->cmtline) + " " + std::to_string(scn_tell(scn));
  scn_delete(scn, 1);
  as_delete(set);
  return s;
}

void compare_pieces(const uint8_t *data, size_t size) {
  static POOL *pool = pool_create(4);
  const std::string want = file_state(data, size, nullptr);
  // Pieces behind every line of a small input; some 64 and some 5 pieces
  // of any input.
  for (size_t piece : {size_t{1}, size / 64 + 1, size / 5 + 1}) {
    if (piece == 1 && size > 4096) continue;
    const PIECES pcs{pool, piece};
    FUZZ_CHECK(file_state(data, size, &pcs) == want);
  }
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
  ATTSET *set = as_create("domains", att_delete);
  if (!set) {
    scn_delete(scn, 1);
    return 0;
  }
  PTLSET *pset = nullptr;
  bool ok = as_parse(set, scn, DOM_ALLTYPES, 1) == 0;
  check_attset(set);
  if (ok) ok = (pset = ptl_parse(scn)) != nullptr;
  if (ok) ok = scn_eof(scn, 1) != 0;
  scn_delete(scn, 1);
  if (ok) {
    FUZZ_CHECK(set->cnt >= 1);
    check_ptlset(pset);
    numeric_attributes(set);
    check_attset(set);
  }
  if (pset) ptl_delete(pset);
  as_delete(set);
  compare_pieces(data, size);
  return 0;
}
