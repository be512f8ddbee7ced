// Records and whole tables read through an attribute set, the way the
// viewer loads a data file: every attribute marked as required, the data
// format's default character classes, a header of column names (mode 0x21)
// or columns named by their numbers (mode 0x22), then the error text.  A
// table that reads cleanly is also cloned and normalised column by column,
// as the viewer does for a normalised cluster set.  The same read from a
// file, at once and in pieces of a few sizes on four threads, must leave
// exactly the same behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "cluster/domains.h"
#include "cluster/scanner.h"
#include "fuzz_util.h"
#include "table/attset.h"
#include "table/table.h"
#include "table/tabread.h"
#include "tests/table/read_state.h"
#include "util/pool.h"

namespace {

// Columns named in a header; the integer attribute is kept integer so that
// its conversion is fuzzed too.
constexpr char kNamedDomains[] =
    "dom(x) = IR [0, 10];\n"
    "dom(n) = ZZ;\n"
    "dom(c) = { a, b, c };\n";

// Columns named by their numbers, for data files without a header.
constexpr char kNumberedDomains[] =
    "dom(1) = IR;\n"
    "domain(2) = Z [0, 5];\n"
    "dom(3) = { u, v };\n";

ATTSET *domains(const char *text) {
  ATTSET *set = as_create("domains", att_delete);
  SCANNER *scn = scn_create();
  FILE *in = fmemopen(const_cast<char *>(text), std::strlen(text), "r");
  if (!set || !scn || !in || scn_open(scn, in, "fixed.cls") != 0) {
    if (in) std::fclose(in);
    if (scn) scn_delete(scn, 0);
    if (set) as_delete(set);
    return nullptr;
  }
  const int r = as_parse(set, scn, DOM_ALLTYPES, 1);
  scn_delete(scn, 1);
  FUZZ_CHECK(r == 0);  // the fixed text itself must parse
  return set;
}

bool known_code(int r) { return r == 0 || r == -1 || r == -3 || (r <= -16 && r >= -20); }

void check_table(const TABLE *tab, const ATTSET *set) {
  FUZZ_CHECK(tab->cnt >= 0 && tab->cnt <= tab->size);
  FUZZ_CHECK(tab->total == tab->cnt);  // every record weighs 1
  for (int i = 0; i < tab->cnt; i++) {
    const TUPLE *t = tab->tpls[i];
    FUZZ_CHECK(t->id == i && t->table == tab && t->attset == set);
    for (int k = 0; k < set->cnt; k++) {
      const ATT *a = set->atts[k];
      const CELL v = t->cols[k];
      if (a->type == ATT_REAL && !std::isnan(v.f)) FUZZ_CHECK(v.f >= a->min.f && v.f <= a->max.f);
      if (a->type == ATT_INTEGER && v.n != NULL_INT) FUZZ_CHECK(v.n >= a->min.n && v.n <= a->max.n);
      if (a->type == ATT_NOMINAL) FUZZ_CHECK(v.n >= -1 && v.n < a->nvals);
    }
  }
}

// The message in a buffer of any size is the start of the whole message.
void check_message(ATTSET *set) {
  const char *msg = as_errmsg(set, nullptr, 0);
  FUZZ_CHECK(msg);
  const std::string whole(msg);
  FUZZ_CHECK(whole.size() < AS_MSGSIZE);
  char buf[160];
  for (size_t size : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 160}) {
    std::memset(buf, 'x', sizeof buf);
    FUZZ_CHECK(as_errmsg(set, buf, size) == buf);
    const size_t n = std::min(size - 1, whole.size());
    FUZZ_CHECK(buf[n] == '\0' && whole.compare(0, n, buf, n) == 0);
  }
}

void normalise_copy(TABLE *tab) {
  TABLE *copy = tab_clone(tab, 0);
  if (!copy) return;
  FUZZ_CHECK(copy->cnt == tab->cnt && copy->attset == tab->attset);
  for (int k = 0; k < copy->attset->cnt; k++) {
    if (copy->attset->atts[k]->type != ATT_REAL) continue;
    double scale = 0, offset = 0;
    tab_colnorm(copy, k, &scale, &offset, 0.0, 1.0);
  }
  tab_delete(copy, 0);
}

// What reading the bytes as a file leaves, at once (pcs null) or in pieces.
std::string file_state(const uint8_t *data, size_t size, const char *desc, int mode, const PIECES *pcs) {
  ATTSET *set = domains(desc);
  if (!set) return "no set";
  for (int k = 0; k < set->cnt; k++) set->atts[k]->mark = 1;
  std::string s = "no memory";
  TABLE *tab = tab_create("table", set, tpl_delete);
  TABREAD *trd = trd_create();
  FILE *in = fuzz_file(data, size);
  if (tab && trd && in && trd_open(trd, in, "fuzz.tab") == 0) {
    in = nullptr;
    trd_allchs(trd, "\\n", " ,\\t", " \\t\\r", "?", "#");
    const int r = pcs ? tab_pread(tab, trd, mode, pcs) : tab_read(tab, trd, mode);
    s = read_state(r, set, tab, trd);
  }
  if (in) std::fclose(in);
  if (trd) trd_delete(trd, 1);
  if (tab) tab_delete(tab, 0);
  as_delete(set);
  return s;
}

void compare_pieces(const uint8_t *data, size_t size, const char *desc, int mode) {
  static POOL *pool = pool_create(4);
  const std::string want = file_state(data, size, desc, mode, nullptr);
  // Pieces behind every line of a small input; some 64 and some 5 pieces
  // of any input.
  for (size_t piece : {size_t{1}, size / 64 + 1, size / 5 + 1}) {
    if (piece == 1 && size > 4096) continue;
    const PIECES pcs{pool, piece};
    FUZZ_CHECK(file_state(data, size, desc, mode, &pcs) == want);
  }
}

void read_table(const uint8_t *data, size_t size, const char *desc, int mode) {
  ATTSET *set = domains(desc);
  if (!set) return;
  for (int k = 0; k < set->cnt; k++) set->atts[k]->mark = 1;
  TABLE *tab = tab_create("table", set, tpl_delete);
  TABREAD *trd = trd_create();
  FILE *in = fuzz_stream(data, size);
  if (tab && trd && in && trd_open(trd, in, "fuzz.tab") == 0) {
    in = nullptr;  // the reader closes it
    trd_allchs(trd, "\\n", " ,\\t", " \\t\\r", "?", "#");
    const int r = tab_read(tab, trd, mode);
    FUZZ_CHECK(known_code(r));
    FUZZ_CHECK(r == 0 || set->err == r || r == -1);
    check_message(set);
    // Goes to /dev/null unless MS_FUZZ_STDERR=1 keeps the diagnostics.
    std::fprintf(stderr, "mode 0x%x: %d, %d tuples: %s\n", mode, r, tab->cnt, as_errmsg(set, nullptr, 0));
    check_table(tab, set);
    if (r == 0) normalise_copy(tab);
  }
  if (in) std::fclose(in);
  if (trd) trd_delete(trd, 1);
  if (tab) tab_delete(tab, 0);
  as_delete(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  read_table(data, size, kNamedDomains, RD_HEADER | RD_MARKED);
  read_table(data, size, kNumberedDomains, RD_NUMNAMES | RD_MARKED);
  compare_pieces(data, size, kNamedDomains, RD_HEADER | RD_MARKED);
  compare_pieces(data, size, kNumberedDomains, RD_NUMNAMES | RD_MARKED);
  return 0;
}
