// The viewer's whole headless path on one input: a description file and,
// behind a zero byte, its object table (with a header of column names),
// optionally followed by another zero byte (so the table holds none) and a
// few bytes that choose how the map is computed (see Knobs).  Loaded as the
// viewer loads them, then a small membership map is computed pixel by
// pixel, the markers placed and the neighbourhood graph walked, as a
// redraw does.  Numbers from both files reach every conversion of the
// renderer, so the sanitizers watch each float-to-int step.
//
// The same map, and a part of it, is computed again by the map engine,
// which must give rnd_area's pixels bit for bit, the degrees rnd_pixel
// leaves and the attributes' current values of the literal walk; any
// difference aborts.  Every input also goes through the engine without
// degrees, where its closed form decides the pixels it can prove.  One
// engine serves every input, so what it keeps from one model must never
// leak into the next.
//
// Some knobs change the loaded model first, into the closed form's hard
// cases: integer coordinates, duplicate objects, objects very close
// together or near 1e5 with a spread of 1, objects mirrored about a pixel
// column with the degrees of clusters 0 and 1 swapped (so the two costs are
// equal on that column in exact arithmetic, and only rounding separates
// them), identical degree columns, tiny weights, and other exponents.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "map/engine.h"
#include "map/model.h"
#include "map/render.h"
#include "map/view.h"
#include "util/pool.h"

namespace {

constexpr int kWidth = 16, kHeight = 12;

// How the map of one input is computed, from the bytes behind the table's
// zero byte; inputs without them (the seeds) get bytes hashed from the
// whole input, so that they spread over the choices too.
struct Knobs {
  bool pool;       // rows over the worker pool, else on this thread
  bool degs;       // the membership degrees asked for too
  bool part;       // a part of the map computed as well
  bool reset;      // the engine forgets what it derived before the call
  bool hflip, vflip;  // an axis shown from its high end
  int nbmode, nbval;  // the neighbour count: see nbcnt_of
  int hsel, vsel;  // the axes: -1 a load's first ones, else a numeric index (mod count)
  int px, py, pw, ph;  // the part, before it is fitted into the map
  int shdcnt;      // 1 .. 256
  unsigned change; // CH_... : what is done to the loaded model
  int alpha, gamma, beta;  // 0: the model's; else an index into the tables of change()
};

enum : unsigned {
  CH_INTEGER = 1,   // coordinates rounded to integers, pixels on the integers
  CH_DUPES = 2,     // every odd object where the one before it is
  CH_CLOSE = 4,     // coordinates times 1e-6: costs around 1e-12
  CH_OFFSET = 8,    // coordinates moved to 1e5 .. 1e5 + 1
  CH_MIRROR = 16,   // objects and clusters 0, 1 mirrored about the middle column
  CH_SAME = 32,     // cluster 1's degrees made cluster 0's (and 3's made 2's)
  CH_TINY = 64,     // every degree times 3e-8
};

Knobs knobs_of(const uint8_t *data, size_t size, const uint8_t *ctl, size_t csize) {
  uint8_t b[13];
  uint64_t h = 1469598103934665603u;  // FNV-1a over the whole input
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 1099511628211u;
  for (size_t i = 0; i < sizeof b; i++) {
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9u;
    b[i] = static_cast<uint8_t>(h >> 56);
  }
  for (size_t i = 0; i < csize && i < sizeof b; i++) b[i] = ctl[i];
  Knobs k;
  k.pool = b[0] & 1;
  k.degs = b[0] & 2;
  k.part = b[0] & 4;
  k.reset = b[0] & 8;
  k.hflip = b[0] & 16;
  k.vflip = b[0] & 32;
  k.nbmode = b[1] & 7;
  k.nbval = b[2];
  k.hsel = b[3] & 128 ? b[3] & 127 : -1;
  k.vsel = b[4];
  k.px = b[5];
  k.py = b[6];
  k.pw = b[7];
  k.ph = b[8];
  k.shdcnt = 1 + b[9];
  k.change = b[10] & 128 ? 0 : b[10];  // an eighth of the inputs left as loaded
  k.alpha = b[11] % 5;
  k.gamma = b[11] / 5 % 6;
  k.beta = b[12] % 3;
  return k;
}

// A quarter of the choices keep the cluster set's count; the others try
// counts just short of the objects (n - 1 .. n - 3) and from n/2 to n - 1,
// where the lists leave out the farthest few, all objects, the nearest 1 ..
// n (n: all again), more than there are, and the farthest ones (which the
// engine leaves to the literal path).
int nbcnt_of(const Knobs &k, int model, int n) {
  switch (k.nbmode) {
    case 2: return std::max(n - 1 - k.nbval % 3, 1);
    case 3: return std::max(n - 1 - k.nbval % ((n + 1) / 2), 1);
    case 4: return 0;
    case 5: return 1 + k.nbval % n;
    case 6: return n + k.nbval % 3;
    case 7: return -(1 + k.nbval % n);
    default: return model;
  }
}

// What lives as long as the fuzzer: the engine and a pool of 3 threads.
struct Shared {
  ENGINE_OWNER eng{eng_create()};
  POOL *pool = pool_create(3);
};

Shared &shared() {
  static Shared s;
  FUZZ_CHECK(s.eng);
  return s;
}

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

// Aborts on the first pixel where the engine's area differs from the
// literal one, naming it and the choices that led there.
void check_pixels(const char *what, const Knobs &k, int nbcnt, int x, int y, int w, int h,
                  const RNDPIX *want, const RNDPIX *got) {
  for (int i = 0; i < w * h; i++) {
    if (std::memcmp(&want[i], &got[i], sizeof(RNDPIX)) == 0) continue;
    char msg[256];
    int len = std::snprintf(msg, sizeof msg,
                            "%s: pixel (%d, %d) of area (%d, %d, %d, %d): literal %d/%d, engine "
                            "%d/%d; k %d, pool %d, degrees %d\n",
                            what, x + i % w, y + i / w, x, y, w, h, want[i].cluster, want[i].shade,
                            got[i].cluster, got[i].shade, nbcnt, k.pool, k.degs);
    if (len > 0) (void)!write(2, msg, static_cast<size_t>(len) < sizeof msg ? len : sizeof msg - 1);
    fuzz_fail(__FILE__, __LINE__, "engine pixel == rnd_area pixel");
  }
}

// The area (x, y, w, h) literally and by the engine; everything the engine
// promises is compared bitwise.  want holds rnd_area's pixels on return.
void compare_area(const char *what, const Knobs &k, const RNDCTX *ctx, const RNDGEOM *g, int x,
                  int y, int w, int h, std::vector<RNDPIX> &want) {
  Shared &sh = shared();
  const int n = ctx->ptltab->cnt, c = ctx->ptlset->clusters;
  const size_t npx = static_cast<size_t>(w) * h;
  ATT *ha = ctx->attset->atts[ctx->hatt], *va = ctx->attset->atts[ctx->vatt];
  want.resize(npx);
  std::vector<double> want_degs(k.degs ? npx * c : 0);
  rnd_area(ctx, g, {x, y, w, h}, want.data(), k.degs ? want_degs.data() : nullptr);
  const float hval = ha->inst.f, vval = va->inst.f;

  // The engine must not read what the literal walk left in the scratch
  // buffers: they hold garbage now (a wrong index would trip ASan).
  for (int i = 0; i < n + c; i++) ctx->dists[i] = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < n; i++) ctx->nbids[i] = 0x40000000;
  ha->inst.f = va->inst.f = -1.5f;
  if (k.reset) eng_reset(sh.eng.get());

  std::vector<RNDPIX> got(npx, RNDPIX{-1, -1});
  std::vector<double> got_degs(k.degs ? npx * c : 0, -2.0);
  int r = eng_area(sh.eng.get(), ctx, g, {x, y, w, h}, got.data(), k.degs ? got_degs.data() : nullptr,
                   k.pool ? sh.pool : nullptr);
  FUZZ_CHECK(r == ENG_FAST || r == ENG_LITERAL);
  check_pixels(what, k, ctx->nbcnt, x, y, w, h, want.data(), got.data());
  if (k.degs)
    FUZZ_CHECK(std::memcmp(got_degs.data(), want_degs.data(), npx * c * sizeof(double)) == 0);
  // The current values of the literal walk's last pixel.
  FUZZ_CHECK(std::memcmp(&ha->inst.f, &hval, sizeof hval) == 0);
  FUZZ_CHECK(std::memcmp(&va->inst.f, &vval, sizeof vval) == 0);
  if (k.degs) {  // and without degrees, where the closed form may decide
    std::fill(got.begin(), got.end(), RNDPIX{-1, -1});
    ha->inst.f = va->inst.f = -1.5f;
    r = eng_area(sh.eng.get(), ctx, g, {x, y, w, h}, got.data(), nullptr, k.pool ? sh.pool : nullptr);
    FUZZ_CHECK(r == ENG_FAST || r == ENG_LITERAL);
    check_pixels(what, k, ctx->nbcnt, x, y, w, h, want.data(), got.data());
    FUZZ_CHECK(std::memcmp(&ha->inst.f, &hval, sizeof hval) == 0);
    FUZZ_CHECK(std::memcmp(&va->inst.f, &vval, sizeof vval) == 0);
  }
  FUZZ_CHECK(eng_fallback(sh.eng.get()) <= static_cast<long>(npx));
  std::fprintf(stderr, "%s: k %d of %d objects, closed form %d, fallback %ld of %zu\n", what, ctx->nbcnt, n,
               eng_closed(sh.eng.get()), eng_fallback(sh.eng.get()), npx);
}

// The finite coordinates of the axis columns, as (min, max) each; false
// when there is none.
bool extent(const TABLE *tab, int h, int v, float *hlo, float *hhi, float *vlo, float *vhi) {
  const int need = (h > v ? h : v) + 1;
  bool any = false;
  for (int j = 0; j < tab->cnt; j++) {
    const TUPLE *t = tab->tpls[j];
    if (t->ncols < need) continue;
    const float x = t->cols[h].f, y = t->cols[v].f;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    if (!any) *hlo = *hhi = x, *vlo = *vhi = y;
    *hlo = std::min(*hlo, x), *hhi = std::max(*hhi, x), *vlo = std::min(*vlo, y), *vhi = std::max(*vhi, y);
    any = true;
  }
  return any;
}

// Applies the knobs' changes to the model's objects (in the objects' space,
// normalised or not) and cluster set.  With coordinates changed, the map's
// axes are made from the changed objects, in the objects' space: true, and
// *ax set.
bool change(MODEL &m, const Knobs &k, int h, int v, RNDAXES *ax) {
  PTLSET *ps = m.ptlset;
  const double alphas[] = {0, 0.3, 1, 2, 7}, gammas[] = {0, 0, 0.3, 1, 2, 7}, betas[] = {0, 0, 0.1};
  if (k.alpha) ps->msexp = alphas[k.alpha];
  if (k.gamma) ps->trexp = gammas[k.gamma];
  if (k.beta) ps->msoff = betas[k.beta];
  const int n = ps->objects, c = ps->clusters;
  if (k.change & CH_SAME)
    for (int j = 0; j < n; j++)
      for (int q = 1; q < c; q += 2) ps->rows[j][q] = ps->rows[j][q - 1];
  if (k.change & CH_TINY)
    for (int j = 0; j < n; j++)
      for (int q = 0; q < c; q++) ps->rows[j][q] *= 3e-8;
  const unsigned moves = CH_INTEGER | CH_DUPES | CH_CLOSE | CH_OFFSET | CH_MIRROR;
  TABLE *tab = m.ptltab;
  const int need = (h > v ? h : v) + 1;
  if (!(k.change & moves) || m.attset->atts[h]->type != ATT_REAL || m.attset->atts[v]->type != ATT_REAL)
    return false;
  auto each = [&](auto fn) {
    for (int j = 0; j < tab->cnt; j++) {
      TUPLE *t = tab->tpls[j];
      if (t->ncols >= need) fn(j, t->cols[h].f, t->cols[v].f);
    }
  };
  float hlo, hhi, vlo, vhi;
  if (!extent(tab, h, v, &hlo, &hhi, &vlo, &vhi)) return false;
  if (k.change & CH_INTEGER) each([](int, float &x, float &y) { x = std::rint(x), y = std::rint(y); });
  if (k.change & CH_DUPES)
    for (int j = 1; j < tab->cnt; j += 2) {
      TUPLE *a = tab->tpls[j - 1], *b = tab->tpls[j];
      if (a->ncols >= need && b->ncols >= need) b->cols[h] = a->cols[h], b->cols[v] = a->cols[v];
    }
  if (k.change & CH_CLOSE) each([](int, float &x, float &y) { x *= 1e-6f, y *= 1e-6f; });
  if (k.change & CH_OFFSET) {
    extent(tab, h, v, &hlo, &hhi, &vlo, &vhi);
    const double sh = hhi > hlo ? 1.0 / (static_cast<double>(hhi) - hlo) : 1, sv = vhi > vlo ? 1.0 / (static_cast<double>(vhi) - vlo) : 1;
    each([&](int, float &x, float &y) {
      x = static_cast<float>(1e5 + (x - hlo) * sh);
      y = static_cast<float>(1e5 + (y - vlo) * sv);
    });
  }
  extent(tab, h, v, &hlo, &hhi, &vlo, &vhi);
  double h0, h1, v0, v1;
  rnd_interval(hlo, hhi, &h0, &h1);
  rnd_interval(vlo, vhi, &v0, &v1);
  if (k.change & CH_INTEGER) {  // unit steps from an integer: the pixels are integers
    h0 = std::floor(h0), h1 = h0 + (kWidth - 1);
    v0 = std::floor(v0), v1 = v0 + (kHeight - 1);
  }
  if (k.hflip) std::swap(h0, h1);
  if (k.vflip) std::swap(v0, v1);
  *ax = {h, v, h0, h1, v0, v1};
  if (k.change & CH_MIRROR && c >= 2 && tab->cnt == n) {
    RNDGEOM g;
    rnd_geometry(&g, ax, kWidth, kHeight, nullptr);
    const double xc = rnd_colval(&g, kWidth / 2);
    for (int j = 0; j < n / 2; j++) {
      TUPLE *a = tab->tpls[j], *b = tab->tpls[n - 1 - j];
      if (a->ncols < need || b->ncols < need) continue;
      b->cols[h].f = static_cast<float>(2 * xc - a->cols[h].f);
      b->cols[v].f = a->cols[v].f;
      for (int q = 0; q < c; q++) ps->rows[n - 1 - j][q] = ps->rows[j][q];
      std::swap(ps->rows[n - 1 - j][0], ps->rows[n - 1 - j][1]);
    }
  }
  return true;
}

void render(MODEL &m, const Knobs &k) {
  const int n = m.ptlset->objects, c = m.ptlset->clusters;
  MAPVIEW v;
  v.width = kWidth, v.height = kHeight;
  view_initial(&v, &m);
  if (k.hsel >= 0) {  // other axes (maybe one twice), each over its full interval
    v.hatt = k.hsel % m.attcnt;
    v.vatt = k.vsel % m.attcnt;
    view_ranges(&v, &m);
  }
  if (k.hflip) std::swap(v.hmin, v.hmax);
  if (k.vflip) std::swap(v.vmin, v.vmax);
  const int nbcnt = m.ptlset->neighbours;
  v.nbcnt = nbcnt_of(k, nbcnt, n);
  v.shdcnt = k.shdcnt;

  view_setmarks(&v, &m);
  RNDAXES axes = view_axes(&v, &m);
  RNDGEOM g;
  if (change(m, k, axes.hatt, axes.vatt, &axes)) rnd_geometry(&g, &axes, kWidth, kHeight, nullptr);
  else g = view_geometry(&v, &m);
  RNDCTX ctx = view_context(&v, &m);
  std::vector<RNDPIX> pix;
  compare_area("whole map", k, &ctx, &g, 0, 0, kWidth, kHeight, pix);
  for (const RNDPIX &p : pix) {
    FUZZ_CHECK(p.cluster >= 0 && p.cluster < c);
    FUZZ_CHECK(p.shade >= 0 && p.shade < k.shdcnt);
  }
  if (k.part) {  // a repaint of part of the window: any rectangle inside it
    const int x = k.px % kWidth, y = k.py % kHeight;
    const int w = 1 + k.pw % (kWidth - x), h = 1 + k.ph % (kHeight - y);
    std::vector<RNDPIX> part;
    compare_area("part", k, &ctx, &g, x, y, w, h, part);
    for (int r = 0; r < h; r++)
      FUZZ_CHECK(std::memcmp(&part[static_cast<size_t>(r) * w], &pix[static_cast<size_t>(y + r) * kWidth + x],
                             w * sizeof(RNDPIX)) == 0);
  }

  std::vector<int> xv(static_cast<size_t>(n)), yv(static_cast<size_t>(n));
  int *xs = xv.data(), *ys = yv.data();
  rnd_markers(m.table, &axes, &g, xs, ys);
  EdgeCheck all = {n, true, 0};
  if (n <= 64) rnd_edges(nullptr, n, xs, check_edge, &all);  // every pair: keep it small
  // The matrix of the load (over all attributes), then one over the axis
  // plane as the neighbours sheet builds it.  A count not smaller than the
  // records joins every pair, with no matrix.
  if (nbcnt >= n) FUZZ_CHECK(!m.distmat);
  for (int pass = 0; pass < 2 && nbcnt > 0 && nbcnt < n; pass++) {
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
  const uint8_t *tab = nul + 1, *end = data + size;
  const auto *ctl = static_cast<const uint8_t *>(std::memchr(tab, 0, static_cast<size_t>(end - tab)));
  const size_t tsize = static_cast<size_t>((ctl ? ctl : end) - tab);
  const Knobs k = ctl ? knobs_of(data, size, ctl + 1, static_cast<size_t>(end - ctl - 1))
                      : knobs_of(data, size, nullptr, 0);
  MODEL m;
  MODEL_GUARD guard{&m};
  if (!load(m, data, dsize, tab, tsize)) return 0;
  render(m, k);
  return 0;
}
