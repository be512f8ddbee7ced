// The map engine (see engine.h): what it derives and keeps, the rows of an
// area over the worker pool, the nearest objects through the spatial
// index, and the portable build of the k = 0 kernel.
#include "map/engine.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "map/spatial.h"
#define ENGINE_KERNEL_BODY
#include "map/engine_kernel.h"

void k0_portable(const K0ROW &row) { k0_row(row); }

namespace {

// Storage in whole cache lines of its own, so that the small buffers two
// workers write all the time never share a line.
constexpr size_t LINE = 64;
template <class T>
struct LineAlloc {
  using value_type = T;
  LineAlloc() = default;
  template <class U>
  LineAlloc(const LineAlloc<U> &) {}
  T *allocate(size_t n) {
    size_t bytes = (n * sizeof(T) + LINE - 1) / LINE * LINE;
    return static_cast<T *>(::operator new(bytes, std::align_val_t(LINE)));
  }
  void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(LINE)); }
  bool operator==(const LineAlloc &) const { return true; }
};
template <class T>
using LineVec = std::vector<T, LineAlloc<T>>;

// A worker's buffers, sized before the rows start so that no task allocates.
struct Scratch {
  LineVec<double> dy2;    // n: squared vertical differences of the row
  LineVec<double> acc;    // c * npx: the row's costs (k = 0)
  LineVec<double> costs;  // c: one pixel's costs
  LineVec<double> nd;     // m: distances of the nearest objects
  LineVec<int> nid;       // m: their indices
};

// A membership degree raised to alpha plus beta, as the membership
// computation forms it: exact for the exponents 1 and 2.
double weight(double u, double alpha, double beta) {
  double p = alpha == 1 ? u : alpha == 2 ? u * u : std::pow(u, alpha);
  return p + beta;
}

}  // namespace

struct ENGINE {
  K0FN k0 = k0_portable;
  const char *simd = "portable";

  // Derived from the cluster set: a copy of what the weights were made of.
  const PTLSET *ps = nullptr;   // the call's cluster set
  int c = 0, n = 0;
  double alpha = 0, beta = 0;
  std::vector<double> u;        // n * c degrees, object after object
  std::vector<double> w;        // n * c weights u[j][q]^alpha + beta

  // Derived from the object table and the axes.
  int cnt = 0;
  bool laid = false;            // every object holds both axis values
  std::vector<double> ox, oy;   // axis values of the objects (ox 0 for one attribute)
  std::vector<double> nx, ny;   // the values read by the call, compared with ox, oy
  SPATIAL_OWNER tree;  // made when a neighbour count needs it

  // Per call.
  std::vector<double> hx;       // the area's column values, padded
  std::vector<Scratch> scratch; // one per worker
};

namespace {

// The selection of attributes and types the engine lays out: the object
// table over the context's set with as many objects as the cluster set,
// two real axes (or one, twice), exactly those two marked, and a neighbour
// count that asks for the nearest objects or for all.
bool layable(const RNDCTX *ctx) {
  const ATTSET *set = ctx->attset;
  const TABLE *tab = ctx->ptltab;
  const PTLSET *ps = ctx->ptlset;
  if (!set || !tab || !ps || tab->attset != set) return false;
  if (tab->cnt < 1 || tab->cnt != ps->objects || ps->clusters < 1 || ctx->nbcnt < 0) return false;
  if (ctx->hatt < 0 || ctx->hatt >= set->cnt || ctx->vatt < 0 || ctx->vatt >= set->cnt) return false;
  if (set->atts[ctx->hatt]->type != ATT_REAL || set->atts[ctx->vatt]->type != ATT_REAL) return false;
  for (int i = 0; i < set->cnt; i++)
    if ((i == ctx->hatt || i == ctx->vatt) != (set->atts[i]->mark >= 0)) return false;
  return true;
}

bool nearest_form(const RNDCTX *ctx) { return ctx->nbcnt > 0 && ctx->nbcnt < ctx->ptltab->cnt; }

// Bitwise equality of n doubles (so that a NaN equals itself).
bool same_bits(const double *a, const double *b, size_t n) {
  return std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Brings the derived data up to date with ctx.  What it is derived from is
// compared by value, not by address (a record made after another was
// released may sit at its address): the degrees and parameters against a
// copy, the objects' axis values against the arrays, both O(n) next to the
// O(n) per pixel of the area.  Throws std::bad_alloc.
void prepare(ENGINE *e, const RNDCTX *ctx) {
  const PTLSET *ps = ctx->ptlset;
  const int c = ps->clusters, n = ps->objects;
  const size_t nc = static_cast<size_t>(n) * c;
  bool same = e->c == c && e->n == n && same_bits(&e->alpha, &ps->msexp, 1) &&
              same_bits(&e->beta, &ps->msoff, 1);
  for (int j = 0; same && j < n; j++)
    same = same_bits(ps->rows[j], e->u.data() + static_cast<size_t>(j) * c, static_cast<size_t>(c));
  if (!same) {
    e->c = 0;  // incomplete until the end
    e->u.resize(nc);
    e->w.resize(nc);
    for (int j = 0; j < n; j++)
      for (int q = 0; q < c; q++) {
        size_t at = static_cast<size_t>(j) * c + q;
        e->u[at] = ps->rows[j][q];
        e->w[at] = weight(e->u[at], ps->msexp, ps->msoff);
      }
    e->n = n;
    e->alpha = ps->msexp;
    e->beta = ps->msoff;
    e->c = c;
  }
  e->ps = ps;

  // The objects' axis values; the spatial index goes when they change.
  const TABLE *tab = ctx->ptltab;
  const int h = ctx->hatt, v = ctx->vatt;
  const bool one = h == v;
  const int need = (h > v ? h : v) + 1;
  e->nx.resize(static_cast<size_t>(tab->cnt));
  e->ny.resize(static_cast<size_t>(tab->cnt));
  e->laid = true;
  for (int j = 0; j < tab->cnt; j++) {
    const TUPLE *t = tab->tpls[j];
    // A tuple made before an axis attribute existed: dv_fromtab's generic
    // distance decides, so the literal path must.
    if (t->ncols < need) {
      e->laid = false;
      return;
    }
    e->nx[j] = one ? 0.0 : static_cast<double>(t->cols[h].f);
    e->ny[j] = static_cast<double>(t->cols[v].f);
  }
  if (e->nx.size() != e->ox.size() || !same_bits(e->nx.data(), e->ox.data(), e->nx.size()) ||
      !same_bits(e->ny.data(), e->oy.data(), e->ny.size())) {
    e->tree.reset();
    e->ox.swap(e->nx);
    e->oy.swap(e->ny);
  }
  e->cnt = tab->cnt;
  if (nearest_form(ctx) && !e->tree) {
    e->tree.reset(spx_create(e->ox.data(), e->oy.data(), e->cnt));
    if (!e->tree) throw std::bad_alloc();
  }
}

// The literal path, with each pixel's degrees when asked for.
int literal(const RNDCTX *ctx, const RNDGEOM *g, RNDRECT area, RNDPIX *out, double *degs) {
  rnd_area(ctx, g, area, out, degs);
  return ENG_LITERAL;
}

// One call's work, shared read-only by the workers.
struct Area {
  const ENGINE *e;
  const RNDCTX *ctx;
  const RNDGEOM *g;
  int y, w, npx;
  RNDPIX *out;
  double *degs;
};

// Turns the costs of pixel p of row r into its result.
inline void finish(const Area &a, int r, int p, double *costs) {
  size_t at = static_cast<size_t>(r) * a.w + p;
  a.out[at] = eng_fromcosts(a.e->ps, costs, a.ctx->shdcnt);
  if (a.degs) std::memcpy(a.degs + at * a.e->c, costs, sizeof(double) * a.e->c);
}

// Row r of the area over all objects.
void row_all(const Area &a, int r, Scratch &s) {
  const ENGINE *e = a.e;
  const int n = e->cnt, c = e->c;
  const double v = rnd_rowval(a.g, a.y + r);
  for (int j = 0; j < n; j++) {
    double dy = e->oy[j] - v;
    s.dy2[j] = dy * dy;
  }
  std::fill(s.acc.begin(), s.acc.end(), 0.0);
  K0ROW k{e->ox.data(), s.dy2.data(), e->w.data(), n, c, e->hx.data(), a.npx, s.acc.data()};
  e->k0(k);
  double *costs = s.costs.data();
  for (int p = 0; p < a.w; p++) {
    for (int q = 0; q < c; q++) costs[q] = s.acc[static_cast<size_t>(q) * a.npx + p];
    finish(a, r, p, costs);
  }
}

// Row r of the area over the nearest objects: the same entries in the
// same order as dv_fromtab's list, added as the membership computation
// adds them (entries with d <= 0 left out).
void row_nearest(const Area &a, int r, Scratch &s) {
  const ENGINE *e = a.e;
  const int c = e->c, m = a.ctx->nbcnt;
  const double v = rnd_rowval(a.g, a.y + r);
  double *costs = s.costs.data();
  int got = 0;
  for (int p = 0; p < a.w; p++) {
    const double h = e->hx[p];
    // The previous pixel's m nearest objects bound the search of this one.
    double bound = std::numeric_limits<double>::infinity();
    if (got == m) {
      bound = 0;
      for (int i = 0; i < m; i++) {
        double d = spx_dist(e->ox[s.nid[i]], e->oy[s.nid[i]], h, v);
        if (d > bound) bound = d;
      }
    }
    got = spx_nearest(e->tree.get(), h, v, m, -1, bound, s.nd.data(), s.nid.data());
    for (int q = 0; q < c; q++) costs[q] = 0;
    for (int i = 0; i < got; i++) {
      const double d = s.nd[i];
      if (d <= 0) continue;
      const double *wj = e->w.data() + static_cast<size_t>(s.nid[i]) * c;
      for (int q = 0; q < c; q++) costs[q] += wj[q] * d;
    }
    finish(a, r, p, costs);
  }
}

}  // namespace

ENGINE *eng_create() {
  auto *e = new (std::nothrow) ENGINE;
  if (!e) return nullptr;
#if defined(__x86_64__) || defined(__i386__)
  const char *want = std::getenv("MEMSHADE_SIMD");
  if (!(want && std::strcmp(want, "portable") == 0)) {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
      e->k0 = k0_avx2;
      e->simd = "avx2";
    }
  }
#endif
  return e;
}

void eng_delete(ENGINE *e) { delete e; }

void eng_reset(ENGINE *e) {
  K0FN k0 = e->k0;
  const char *simd = e->simd;
  *e = ENGINE{};
  e->k0 = k0;
  e->simd = simd;
}

const char *eng_simd(const ENGINE *e) { return e->simd; }

int eng_area(ENGINE *e, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT area, RNDPIX *out, double *degs, POOL *pool) {
  assert(rnd_ctxvalid(ctx));
  const int x = area.x, y = area.y, w = area.w, h = area.h;
  if (w <= 0 || h <= 0) return ENG_FAST;
  if (!layable(ctx)) return literal(ctx, g, area, out, degs);
  const bool nearest = nearest_form(ctx);
  const int workers = pool ? pool_size(pool) : 1;
  const int npx = (w + K0_BLOCK - 1) / K0_BLOCK * K0_BLOCK;
  try {
    prepare(e, ctx);
    if (!e->laid) return literal(ctx, g, area, out, degs);
    const bool one = ctx->hatt == ctx->vatt;
    e->hx.resize(static_cast<size_t>(npx));
    for (int p = 0; p < npx; p++)  // padded with the last column
      e->hx[p] = one ? 0.0 : static_cast<double>(rnd_colval(g, x + (p < w ? p : w - 1)));
    if (static_cast<int>(e->scratch.size()) < workers) e->scratch.resize(static_cast<size_t>(workers));
    for (int i = 0; i < workers; i++) {
      Scratch &s = e->scratch[i];
      s.costs.resize(static_cast<size_t>(e->c));
      if (nearest) {
        s.nd.resize(static_cast<size_t>(ctx->nbcnt));
        s.nid.resize(static_cast<size_t>(ctx->nbcnt));
      } else {
        s.dy2.resize(static_cast<size_t>(e->cnt));
        s.acc.resize(static_cast<size_t>(e->c) * npx);
      }
    }
  } catch (const std::bad_alloc &) {
    eng_reset(e);
    return literal(ctx, g, area, out, degs);
  }

  const Area a{e, ctx, g, y, w, npx, out, degs};
  auto row = [&](int r, int worker) {
    if (nearest) row_nearest(a, r, e->scratch[worker]);
    else row_all(a, r, e->scratch[worker]);
  };
  if (pool && workers > 1) pool_run(pool, h, row);
  else
    for (int r = 0; r < h; r++) row(r, 0);

  // What the serial walk leaves: the values of its last pixel, the left
  // end of the bottom row (the vertical one last, so that it counts when
  // both axes are one attribute).
  ctx->attset->atts[ctx->hatt]->inst.f = rnd_colval(g, x);
  ctx->attset->atts[ctx->vatt]->inst.f = rnd_rowval(g, y + h - 1);
  return ENG_FAST;
}

RNDPIX eng_fromcosts(const PTLSET *ps, double *out, int shdcnt) {
  ptl_degrees(ps, out);
  return rnd_dominance(out, ps->clusters, shdcnt);
}
