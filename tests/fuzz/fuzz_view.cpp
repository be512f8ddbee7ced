// The viewer's whole headless path on one input: a description file and,
// behind a zero byte, its object table (with a header of column names).
// Loaded as the viewer loads them, then a small membership map is computed
// pixel by pixel, the markers placed and the neighbourhood graph walked, as
// a redraw does.  Numbers from both files reach every conversion of the
// renderer, so the sanitizers watch each float-to-int step.
#include <cstring>
#include <vector>

#include "app/render.h"
#include "cluster/attset3.h"
#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "cluster/scanner.h"
#include "fuzz_util.h"
#include "table/attset.h"
#include "table/table.h"
#include "table/tabread.h"

namespace {

constexpr int kWidth = 16, kHeight = 12, kShades = 32;

struct Loaded {
  ATTSET *set = nullptr;
  PTLSET *pset = nullptr;
  TABLE *table = nullptr;   // the data as read
  TABLE *ptltab = nullptr;  // the objects: table itself or its normalised copy
  std::vector<int> map_fwd;
  std::vector<double> lo, hi, scale, offset;
  ~Loaded() {
    if (ptltab && ptltab != table) tab_delete(ptltab, 0);
    if (table) tab_delete(table, 0);
    if (pset) ptl_delete(pset);
    if (set) as_delete(set);
  }
};

bool load_description(Loaded &m, const uint8_t *data, size_t size) {
  SCANNER *scn = scn_create();
  FILE *in = fuzz_stream(data, size);
  if (!scn || !in || scn_open(scn, in, "fuzz.cls") != 0) {
    if (in) std::fclose(in);
    if (scn) scn_delete(scn, 0);
    return false;
  }
  m.set = as_create("domains", att_delete);
  bool ok = m.set && as_parse(m.set, scn, 15, 1) == 0;
  if (ok) ok = (m.pset = ptl_parse(scn)) != nullptr;
  if (ok) ok = scn_eof(scn, 1) != 0;
  scn_delete(scn, 1);
  if (!ok) return false;
  for (int i = 0; i < m.set->cnt; i++) {
    ATT *a = m.set->atts[i];
    if (a->type == ATT_INTEGER) FUZZ_CHECK(att_convert(a, ATT_REAL, nullptr) == 0);
    if (a->type == ATT_REAL) m.map_fwd.push_back(i);
  }
  return !m.map_fwd.empty();
}

bool load_objects(Loaded &m, const uint8_t *data, size_t size) {
  for (int i = 0; i < m.set->cnt; i++) m.set->atts[i]->mark = 1;
  m.table = tab_create("table", m.set, tpl_delete);
  TABREAD *trd = trd_create();
  FILE *in = fuzz_stream(data, size);
  bool ok = m.table && trd && in && trd_open(trd, in, "fuzz.tab") == 0;
  if (ok) {
    in = nullptr;  // the reader closes it
    trd_allchs(trd, "\\n", " ,\\t", " \\t\\r", "?", "#");
    ok = tab_read(m.table, trd, RD_HEADER | RD_MARKED) >= 0;
    if (!ok) FUZZ_CHECK(as_errmsg(m.set, nullptr, 0) != nullptr);
  }
  if (in) std::fclose(in);
  if (trd) trd_delete(trd, 1);
  if (!ok || m.table->cnt != m.pset->objects) return false;

  const size_t cnt = m.map_fwd.size();
  m.lo.resize(cnt), m.hi.resize(cnt), m.scale.assign(cnt, 1.0), m.offset.assign(cnt, 0.0);
  for (size_t i = 0; i < cnt; i++) {
    const ATT *a = m.set->atts[m.map_fwd[i]];
    rnd_interval(a->min.f, a->max.f, &m.lo[i], &m.hi[i]);
    FUZZ_CHECK(!(m.lo[i] > m.hi[i]));
  }
  m.ptltab = m.table;
  if (m.pset->normalized) {
    m.ptltab = tab_clone(m.table, 0);
    if (!m.ptltab) return false;
    for (size_t i = 0; i < cnt; i++) tab_colnorm(m.ptltab, m.map_fwd[i], &m.scale[i], &m.offset[i], 0.0, 1.0);
  }
  return true;
}

struct EdgeCheck {
  int n;
  bool pairs;  // every pair once (t < j); else neighbour lists
  long edges;
};

// A neighbour list may name the record itself: a record whose distances
// are not numbers fills its row up with itself (a line of no length).
void check_edge(int j, int t, void *data) {
  auto *e = static_cast<EdgeCheck *>(data);
  FUZZ_CHECK(j >= 0 && j < e->n && t >= 0 && t < e->n);
  if (e->pairs) FUZZ_CHECK(t < j);
  e->edges++;
}

void render(Loaded &m) {
  const int n = m.pset->objects, c = m.pset->clusters;
  const size_t h = 0, v = m.map_fwd.size() > 1 ? 1 : 0;
  const int hatt = m.map_fwd[h], vatt = m.map_fwd[v];
  const int nbcnt = m.pset->neighbours;
  std::vector<double> dists(static_cast<size_t>(n) + c);
  std::vector<int> nbids(2 * static_cast<size_t>(n));

  rnd_setmarks(m.set, hatt, vatt);
  RNDAXES axes = {hatt, vatt, m.lo[h], m.hi[h], m.lo[v], m.hi[v]};
  double norm[4] = {m.scale[h], m.offset[h], m.scale[v], m.offset[v]};
  RNDGEOM g;
  rnd_geometry(&g, &axes, kWidth, kHeight, m.pset->normalized ? norm : nullptr);

  RNDCTX ctx = {m.set, m.pset, m.ptltab, hatt, vatt, nbcnt, kShades, dists.data(), nbids.data()};
  std::vector<RNDPIX> pix(kWidth * kHeight);
  rnd_area(&ctx, &g, 0, 0, kWidth, kHeight, pix.data());
  for (const RNDPIX &p : pix) {
    FUZZ_CHECK(p.cluster >= 0 && p.cluster < c);
    FUZZ_CHECK(p.shade >= 0 && p.shade < kShades);
  }

  int *xs = nbids.data(), *ys = nbids.data() + n;
  rnd_markers(m.table, &axes, &g, xs, ys);
  EdgeCheck all = {n, true, 0};
  if (n <= 64) rnd_edges(nullptr, n, xs, check_edge, &all);  // every pair: keep it small
  if (nbcnt > 0) {
    DISTMAT *dm = dm_create(n, nbcnt);
    if (dm) {
      dm_fromtab(dm, m.table);
      EdgeCheck near = {n, false, 0};
      rnd_edges(dm, n, xs, check_edge, &near);
      dm_delete(dm);
    }
  }
  // Goes to /dev/null unless MS_FUZZ_STDERR=1 keeps the diagnostics.
  std::fprintf(stderr, "rendered %d objects, %d clusters, %ld pairs\n", n, c, all.edges);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_quiet_stderr();
  const auto *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  if (!nul) return 0;
  const size_t dsize = static_cast<size_t>(nul - data);
  Loaded m;
  if (!load_description(m, data, dsize)) return 0;
  if (!load_objects(m, nul + 1, size - dsize - 1)) return 0;
  render(m);
  return 0;
}
