// A whole description file, loaded the way the viewer loads one: the
// domains (every type admitted, at least one required), the cluster set,
// the end of the file, then integer attributes turned into real ones.
#include "cluster/domains.h"
#include "cluster/ptlset.h"
#include "cluster/scanner.h"
#include "fuzz_util.h"
#include "table/attset.h"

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
  return 0;
}
