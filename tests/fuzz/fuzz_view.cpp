// The viewer's whole headless path on one input: a description file and,
// behind a zero byte, its object table (with a header of column names).
// Loaded as the viewer loads them, then a small membership map is computed
// pixel by pixel, the markers placed and the neighbourhood graph walked, as
// a redraw does.  Numbers from both files reach every conversion of the
// renderer, so the sanitizers watch each float-to-int step.
#include <cstring>
#include <vector>

#include "map/render.h"
#include "fuzz_util.h"
#include "map/model.h"

namespace {

constexpr int kWidth = 16, kHeight = 12, kShades = 32;

// The description file and then its object table, through the viewer's
// loader: the neighbour matrix with the graph on, as after a load in the
// viewer with the graph shown.
bool load(MODEL &m, const uint8_t *desc, size_t dsize, const uint8_t *tab, size_t tsize) {
  FILE *in = fuzz_stream(desc, dsize);
  if (!in) return false;
  int nbcnt = 0;
  const char *arg = nullptr;
  int r = mdl_ptlset(&m, in, "fuzz.cls", &nbcnt, &arg);  // closes in
  if (r != MDL_OK) {
    FUZZ_CHECK(!m.ptlset && !m.attset);
    return false;
  }
  for (int i = 0; i < m.attset->cnt; i++) FUZZ_CHECK(m.attset->atts[i]->type != ATT_INTEGER);
  FUZZ_CHECK(m.attcnt > 0 && nbcnt == m.ptlset->neighbours);
  if (!(in = fuzz_stream(tab, tsize))) return false;
  const DATAFMT fmt;
  r = mdl_data(&m, in, "fuzz.tab", &fmt, nbcnt, 1, &arg);
  if (r > 0) FUZZ_CHECK(arg == m.ldmsg);
  if (r != MDL_OK) {
    // Only a shortage of memory may come after the table was taken.
    FUZZ_CHECK(r == MDL_NOMEM || (!m.ptltab && !m.table));
    return false;
  }
  for (int i = 0; i < m.attcnt; i++) FUZZ_CHECK(!(m.ranges[i].min > m.ranges[i].max));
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

void render(MODEL &m) {
  const int n = m.ptlset->objects, c = m.ptlset->clusters;
  const SELATT &s = m.selatt;
  const int hatt = m.map_fwd[s.h_att], vatt = m.map_fwd[s.v_att];
  const int nbcnt = m.ptlset->neighbours;

  rnd_setmarks(m.attset, hatt, vatt);
  RNDAXES axes = {hatt, vatt, s.h_min, s.h_max, s.v_min, s.v_max};
  double norm[4] = {m.scales[s.h_att], m.offs[s.h_att], m.scales[s.v_att], m.offs[s.v_att]};
  RNDGEOM g;
  rnd_geometry(&g, &axes, kWidth, kHeight, m.ptlset->normalized ? norm : nullptr);

  RNDCTX ctx = {m.attset, m.ptlset, m.ptltab, hatt, vatt, nbcnt, kShades, m.dists, m.nbids};
  std::vector<RNDPIX> pix(kWidth * kHeight);
  rnd_area(&ctx, &g, 0, 0, kWidth, kHeight, pix.data());
  for (const RNDPIX &p : pix) {
    FUZZ_CHECK(p.cluster >= 0 && p.cluster < c);
    FUZZ_CHECK(p.shade >= 0 && p.shade < kShades);
  }

  int *xs = m.nbids, *ys = m.nbids + n;
  rnd_markers(m.table, &axes, &g, xs, ys);
  EdgeCheck all = {n, true, 0};
  if (n <= 64) rnd_edges(nullptr, n, xs, check_edge, &all);  // every pair: keep it small
  // The matrix of the load (over all attributes), then one over the axis
  // plane as the neighbours sheet builds it.
  for (int pass = 0; pass < 2 && nbcnt > 0; pass++) {
    if (pass == 1 && mdl_neighbours(&m, nbcnt, 1) != MDL_OK) break;
    FUZZ_CHECK(m.distmat && m.distmat->tuples == n);
    EdgeCheck near = {n, false, 0};
    rnd_edges(m.distmat, n, xs, check_edge, &near);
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
  MODEL m;
  MODEL_GUARD guard{&m};
  if (!load(m, data, dsize, nul + 1, size - dsize - 1)) return 0;
  render(m);
  return 0;
}
