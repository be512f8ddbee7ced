// The map engine (see engine.h): what it derives and keeps, the rows of an
// area over the worker pool, the nearest objects through the spatial
// index, and the portable build of the k = 0 kernel.
#include "map/engine.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "map/cfcost.h"
#include "map/cfdecide.h"
#include "map/cfsums.h"
#include "map/cftail.h"
#include "map/spatial.h"
#include "util/simd.h"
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
  LineVec<double> dy2;    // OBJ_PIECE: squared vertical differences, a piece of the objects
  LineVec<double> acc;    // c * npx: the row's costs (k = 0)
  LineVec<double> costs;  // c: one pixel's costs
  LineVec<double> nd;     // m: distances of the nearest objects
  LineVec<int> nid;       // m: their indices
  SELBUF sel;             // m: the sort of a long list
};

// A worker's buffers for the closed form, sized before the rows start.
struct CfScratch {
  LineVec<double> lo, hi;  // c * w: a row's cost intervals
  LineVec<double> dec;     // 3 c: cfd_pixel's scratch
  LineVec<double> dy2;     // OBJ_PIECE: squared vertical differences, a piece of the objects
  LineVec<double> acc;     // c * K0_BLOCK: costs of the pixels left to the exact kernel
  LineVec<double> hxb;     // K0_BLOCK: their column values
  LineVec<double> costs;   // c
  LineVec<double> td;      // e: the distances of the objects a list leaves out
  LineVec<int> tid;        // e: their indices
  LineVec<int> tpts;       // TAIL_POINTS: the points a piece of a row may leave out
};

// Objects per piece of the exact kernel: its buffer of squared vertical
// differences stays small and in the cache, whatever the objects.
constexpr int OBJ_PIECE = 4096;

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
  SPATIAL_OWNER tree;  // made when a neighbour count needs it
  unsigned long gen = 1;        // bumped whenever w, ox or oy change

  // The closed form: its sums, built from generation sums_gen.
  bool closed = true;           // off with MEMSHADE_ENGINE=literal
  unsigned long sums_gen = 0;
  int sums_state = CFS_NOTAPPLICABLE;
  CFSUMS sums;
  std::vector<CfScratch> cfscratch;   // one per worker
  std::vector<unsigned char> undecided;  // per pixel of the call
  std::vector<int> fbpix;       // the undecided pixels, row-major indices
  std::vector<int> fbtask;      // where each exact kernel task starts in fbpix, and the end
  bool last_closed = false;     // the last call's
  long last_fallback = 0;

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
inline bool same_bit(double a, double b) {
  uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

// Runs fn(j0, j1) over the objects 0 .. n-1 in fixed pieces, on the workers
// of pool (null: here); a piece writes only its own objects' entries and
// returns a small code.  The largest code of any piece (0 for none).
// Throws std::bad_alloc.
template <class F>
int each_piece(POOL *pool, int n, F fn) {
  constexpr int PIECE = 16384;
  const int pieces = (n + PIECE - 1) / PIECE;
  std::vector<unsigned char> code(static_cast<size_t>(pieces));
  auto run = [&](int t, int) {
    const int j0 = t * PIECE;
    code[static_cast<size_t>(t)] = static_cast<unsigned char>(fn(j0, n - j0 < PIECE ? n : j0 + PIECE));
  };
  if (pool && pool_size(pool) > 1 && pieces > 1) pool_run(pool, pieces, run);
  else
    for (int t = 0; t < pieces; t++) run(t, 0);
  int top = 0;
  for (unsigned char v : code) top = v > top ? v : top;
  return top;
}

// Brings the derived data up to date with ctx.  What it is derived from is
// compared by value, not by address (a record made after another was
// released may sit at its address): the degrees and parameters against a
// copy, the objects' axis values against the arrays.  Both are O(n) and run
// in pieces on the pool, so that next to a closed-form map, whose cost does
// not grow with n, they stay small.  Throws std::bad_alloc.
void prepare(ENGINE *e, const RNDCTX *ctx, POOL *pool) {
  const PTLSET *ps = ctx->ptlset;
  const int c = ps->clusters, n = ps->objects;
  const size_t nc = static_cast<size_t>(n) * c;
  bool same = e->c == c && e->n == n && same_bits(&e->alpha, &ps->msexp, 1) &&
              same_bits(&e->beta, &ps->msoff, 1);
  same = same && each_piece(pool, n, [&](int j0, int j1) {
           // Rows one after the other in the degree store, as the parser
           // lays them out: one comparison for the piece.
           const size_t c0 = static_cast<size_t>(j0) * c;
           bool block = ps->degrees != nullptr;
           for (int j = j0; block && j < j1; j++) block = ps->rows[j] == ps->degrees + static_cast<size_t>(j) * c;
           if (block) return same_bits(ps->degrees + c0, e->u.data() + c0, static_cast<size_t>(j1 - j0) * c) ? 0 : 1;
           for (int j = j0; j < j1; j++)
             if (!same_bits(ps->rows[j], e->u.data() + static_cast<size_t>(j) * c, static_cast<size_t>(c)))
               return 1;
           return 0;
         }) == 0;
  if (!same) {
    e->c = 0;  // incomplete until the end
    e->u.resize(nc);
    e->w.resize(nc);
    each_piece(pool, n, [&](int j0, int j1) {
      for (int j = j0; j < j1; j++)
        for (int q = 0; q < c; q++) {
          size_t at = static_cast<size_t>(j) * c + q;
          e->u[at] = ps->rows[j][q];
          e->w[at] = weight(e->u[at], ps->msexp, ps->msoff);
        }
      return 0;
    });
    e->n = n;
    e->alpha = ps->msexp;
    e->beta = ps->msoff;
    e->c = c;
    e->gen++;
  }
  e->ps = ps;

  // The objects' axis values; the spatial index goes when they change.
  const TABLE *tab = ctx->ptltab;
  const int h = ctx->hatt, v = ctx->vatt, cnt = tab->cnt;
  const bool one = h == v;
  const int need = (h > v ? h : v) + 1;
  auto value = [&](const TUPLE *t, double *x, double *y) {
    *x = one ? 0.0 : static_cast<double>(t->cols[h].f);
    *y = static_cast<double>(t->cols[v].f);
  };
  // One pass: 2 for a tuple made before an axis attribute existed (there
  // dv_fromtab's generic distance decides, so the literal path must), 1
  // for a value that differs from the arrays (or arrays of another size).
  const bool sized = e->ox.size() == static_cast<size_t>(cnt);
  const int found = each_piece(pool, cnt, [&](int j0, int j1) {
    int r = sized ? 0 : 1;
    for (int j = j0; j < j1; j++) {
      const TUPLE *t = tab->tpls[j];
      if (t->ncols < need) return 2;
      double x, y;
      if (r == 0) {
        value(t, &x, &y);
        if (!same_bit(x, e->ox[j]) || !same_bit(y, e->oy[j])) r = 1;
      }
    }
    return r;
  });
  e->laid = found < 2;
  if (!e->laid) return;
  if (found == 1) {
    e->tree.reset();
    e->ox.resize(static_cast<size_t>(cnt));
    e->oy.resize(static_cast<size_t>(cnt));
    each_piece(pool, cnt, [&](int j0, int j1) {
      for (int j = j0; j < j1; j++) value(tab->tpls[j], &e->ox[j], &e->oy[j]);
      return 0;
    });
    e->gen++;
  }
  e->cnt = cnt;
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

// The exact kernel for the npx pixels hx of the row whose vertical value
// is v, over the objects piece by piece into acc (c * npx, zero on entry):
// each pixel's cost receives the same terms in the same order as over all
// of them at once.  dy2 holds OBJ_PIECE doubles.
void k0_objects(const ENGINE *e, double v, const double *hx, int npx, double *dy2, double *acc) {
  const int n = e->cnt, c = e->c;
  for (int j0 = 0; j0 < n; j0 += OBJ_PIECE) {
    const int j1 = n - j0 < OBJ_PIECE ? n : j0 + OBJ_PIECE;
    for (int j = j0; j < j1; j++) {
      double dy = e->oy[j] - v;
      dy2[j - j0] = dy * dy;
    }
    K0ROW k{e->ox.data() + j0, dy2, e->w.data() + static_cast<size_t>(j0) * c, j1 - j0, c, hx, npx, acc};
    e->k0(k);
  }
}

// Row r of the area over all objects.
void row_all(const Area &a, int r, Scratch &s) {
  const ENGINE *e = a.e;
  const int c = e->c;
  std::fill(s.acc.begin(), s.acc.end(), 0.0);
  k0_objects(e, rnd_rowval(a.g, a.y + r), e->hx.data(), a.npx, s.dy2.data(), s.acc.data());
  double *costs = s.costs.data();
  for (int p = 0; p < a.w; p++) {
    for (int q = 0; q < c; q++) costs[q] = s.acc[static_cast<size_t>(q) * a.npx + p];
    finish(a, r, p, costs);
  }
}

// The costs of the point (h, v) over its m nearest objects: the same
// entries in the same order as dv_fromtab's list, added as the membership
// computation adds them (entries with d <= 0 left out).  bound as for
// spx_nearest.  Returns the number of entries; the list stays in s.nd and
// s.nid.
int nearest_costs(const ENGINE *e, double h, double v, int m, double bound, Scratch &s, double *costs) {
  const int c = e->c;
  const int got = spx_nearest(e->tree.get(), h, v, m, -1, bound, s.nd.data(), s.nid.data(), &s.sel);
  for (int q = 0; q < c; q++) costs[q] = 0;
  for (int i = 0; i < got; i++) {
    const double d = s.nd[i];
    if (d <= 0) continue;
    const double *wj = e->w.data() + static_cast<size_t>(s.nid[i]) * c;
    for (int q = 0; q < c; q++) costs[q] += wj[q] * d;
  }
  return got;
}

// Sizes s for nearest_costs with m objects and c clusters.  Throws
// std::bad_alloc.
void size_nearest(Scratch &s, int m, int c) {
  s.costs.resize(static_cast<size_t>(c));
  s.nd.resize(static_cast<size_t>(m));
  s.nid.resize(static_cast<size_t>(m));
  if (m >= SEL_RADIX) sel_reserve(&s.sel, m);
}

// Row r of the area over the nearest objects.
void row_nearest(const Area &a, int r, Scratch &s) {
  const ENGINE *e = a.e;
  const int m = a.ctx->nbcnt;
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
    got = nearest_costs(e, h, v, m, bound, s, costs);
    finish(a, r, p, costs);
  }
}

// fn(task, worker) for tasks 0 .. n-1, on the pool's workers or here.
template <class F>
void run_tasks(POOL *pool, int n, F fn) {
  if (pool && pool_size(pool) > 1 && n > 1) pool_run(pool, n, fn);
  else
    for (int t = 0; t < n; t++) fn(t, 0);
}

// Tails up to TAIL_FEW objects are found in pieces of TAIL_PIECE pixels of
// a row: one search of the tree for the points any pixel of the piece may
// leave out (at most TAIL_POINTS of them), then each pixel over those alone.
constexpr int TAIL_FEW = 64, TAIL_PIECE = 16, TAIL_POINTS = 4096;

// The closed form's intervals of a row at v (s.lo, s.hi: w pixels) turned
// into those of its neighbour lists, which leave out the `tail` farthest
// objects of each pixel.
void tail_row(const ENGINE *e, double v, int w, int tail, CfScratch &s) {
  const SPATIAL *tree = e->tree.get();
  const double inf = std::numeric_limits<double>::infinity();
  double *td = s.td.data();
  int *tid = s.tid.data(), got = 0;
  for (int p0 = 0; p0 < w; p0 += TAIL_PIECE) {
    const int p1 = w - p0 < TAIL_PIECE ? w : p0 + TAIL_PIECE;
    int pts = -1;
    if (tail <= TAIL_FEW) {
      // The first pixel's tail: every pixel of the piece has at least
      // `tail` objects as far as the nearest of them is from it.
      got = spx_farthest(tree, e->hx[p0], v, tail, -inf, td, tid);
      if (got == tail) {
        double least = inf, h0 = e->hx[p0], h1 = h0;
        for (int p = p0; p < p1; p++) {
          h0 = std::min(h0, e->hx[p]);
          h1 = std::max(h1, e->hx[p]);
          for (int i = 0; i < tail; i++) least = std::min(least, spx_dist(e->ox[tid[i]], e->oy[tid[i]], e->hx[p], v));
        }
        pts = spx_beyond(tree, h0, h1, v, least, s.tpts.data(), TAIL_POINTS);
      }
    }
    for (int p = p0; p < p1; p++) {
      const double h = e->hx[p];
      if (pts >= 0) {
        got = spx_farthest_in(tree, s.tpts.data(), pts, h, v, tail, td, tid);
      } else {
        // The previous pixel's left-out objects bound the search.
        double bound = -inf;
        if (got == tail) {
          bound = inf;
          for (int i = 0; i < tail; i++) bound = std::min(bound, spx_dist(e->ox[tid[i]], e->oy[tid[i]], h, v));
        }
        got = spx_farthest(tree, h, v, tail, bound, td, tid);
      }
      if (got == tail) {
        cft_pixel(&e->sums, e->w.data(), td, tid, tail, s.lo.data() + p, s.hi.data() + p, static_cast<size_t>(w),
                  s.costs.data());
      } else {  // not with finite coordinates, which the sums require; decides nothing
        for (int q = 0; q < e->c; q++) {
          s.lo[static_cast<size_t>(q) * w + p] = 0;
          s.hi[static_cast<size_t>(q) * w + p] = inf;
        }
      }
    }
  }
}

// The closed form (cfsums.h, cfcost.h, cfdecide.h): every pixel's costs as
// intervals from per-view sums, O(c) a pixel; a pixel whose winner and
// shade they make certain is done, the others (the fallback) go through
// the exact kernel, as row_all computes them.  With a neighbour count k
// of at least half the objects the intervals are those of the full cost
// less the terms of the e = n - k farthest objects, which the list leaves
// out (cftail.h): O(c + e log e) a pixel where the exact path sorts k
// distances; its fallback is the exact nearest path, as row_nearest
// computes it.  Where it does not apply, false, and the exact path runs:
//   degrees asked for (degs not null: they are printed or stored, and only
//     the exact path gives rnd_pixel's bits),
//   a neighbour count 0 < k < n/2,
//   both axes one attribute, gamma not finite, a pixel value not finite,
//   sums not applicable (cfs_build): a coordinate not finite (a null
//     value), a weight negative (beta < 0), not a number, or above 2^600,
//   MEMSHADE_ENGINE=literal.
// eng_area has handed every model the engine does not lay out to rnd_area
// before.  Throws std::bad_alloc.
bool closed_form(ENGINE *e, const RNDCTX *ctx, const RNDGEOM *g, int y, int w, int h, RNDPIX *out,
                 const double *degs, POOL *pool) {
  const PTLSET *ps = ctx->ptlset;
  const int tail = nearest_form(ctx) ? e->cnt - ctx->nbcnt : 0;  // objects the list leaves out
  if (!e->closed || degs || 2 * static_cast<long>(tail) > e->cnt || ctx->hatt == ctx->vatt ||
      !std::isfinite(ps->trexp))
    return false;
  for (int p = 0; p < w; p++)
    if (!std::isfinite(e->hx[p])) return false;
  for (int r = 0; r < h; r++)
    if (!std::isfinite(rnd_rowval(g, y + r))) return false;
  if (e->sums_gen != e->gen) {
    e->sums_gen = e->gen;
    e->sums_state = cfs_build(&e->sums, e->ox.data(), e->oy.data(), e->w.data(), e->cnt, e->c, pool);
  }
  if (e->sums_state == CFS_NOMEM) {
    e->sums_gen = 0;  // built again next time; now the exact path
    return false;
  }
  if (e->sums_state != CFS_OK) return false;

  const int c = e->c, workers = pool ? pool_size(pool) : 1;
  const size_t cw = static_cast<size_t>(c) * w, area = static_cast<size_t>(w) * h;
  if (static_cast<int>(e->cfscratch.size()) < workers) e->cfscratch.resize(static_cast<size_t>(workers));
  for (int i = 0; i < workers; i++) {
    CfScratch &s = e->cfscratch[i];
    s.lo.resize(cw);
    s.hi.resize(cw);
    s.dec.resize(3 * static_cast<size_t>(c));
    if (tail) {
      s.costs.resize(static_cast<size_t>(c));
      s.td.resize(static_cast<size_t>(tail));
      s.tid.resize(static_cast<size_t>(tail));
      s.tpts.resize(TAIL_POINTS);
    }
  }
  e->undecided.resize(area);
  CFDECIDE d;
  cfd_init(&d, ps, e->sums.group.data(), ctx->shdcnt);
  run_tasks(pool, h, [&](int r, int worker) {
    CfScratch &s = e->cfscratch[worker];
    const double v = rnd_rowval(g, y + r);
    cfc_row(&e->sums, e->hx.data(), w, v, s.lo.data(), s.hi.data());
    if (tail) tail_row(e, v, w, tail, s);
    for (int p = 0; p < w; p++) {
      const size_t at = static_cast<size_t>(r) * w + p;
      e->undecided[at] = !cfd_pixel(&d, s.lo.data() + p, s.hi.data() + p, static_cast<size_t>(w),
                                    s.dec.data(), &out[at]);
    }
  });

  // The fallback: tasks of up to K0_BLOCK undecided pixels of one row.
  e->fbpix.clear();
  e->fbtask.clear();
  for (size_t i = 0; i < area; i++) {
    if (!e->undecided[i]) continue;
    const int at = static_cast<int>(i);
    if (e->fbtask.empty() || at / w != e->fbpix[e->fbtask.back()] / w ||
        static_cast<int>(e->fbpix.size()) - e->fbtask.back() == K0_BLOCK)
      e->fbtask.push_back(static_cast<int>(e->fbpix.size()));
    e->fbpix.push_back(at);
  }
  e->last_fallback = static_cast<long>(e->fbpix.size());
  e->fbtask.push_back(static_cast<int>(e->fbpix.size()));
  const int tasks = static_cast<int>(e->fbtask.size()) - 1;
  if (tail) {
    // The undecided pixels of a neighbour list: the exact nearest path.
    if (tasks > 0) {
      if (static_cast<int>(e->scratch.size()) < workers) e->scratch.resize(static_cast<size_t>(workers));
      for (int i = 0; i < workers; i++) size_nearest(e->scratch[i], ctx->nbcnt, c);
    }
    run_tasks(pool, tasks, [&](int t, int worker) {
      Scratch &s = e->scratch[worker];
      const double v = rnd_rowval(g, y + e->fbpix[e->fbtask[t]] / w);
      for (int i = e->fbtask[t]; i < e->fbtask[t + 1]; i++) {
        nearest_costs(e, e->hx[e->fbpix[i] % w], v, ctx->nbcnt, std::numeric_limits<double>::infinity(), s,
                      s.costs.data());
        out[e->fbpix[i]] = eng_fromcosts(ps, s.costs.data(), ctx->shdcnt);
      }
    });
    e->last_closed = true;
    return true;
  }
  if (tasks > 0)
    for (int i = 0; i < workers; i++) {
      CfScratch &s = e->cfscratch[i];
      s.dy2.resize(OBJ_PIECE);
      s.acc.resize(static_cast<size_t>(c) * K0_BLOCK);
      s.hxb.resize(K0_BLOCK);
      s.costs.resize(static_cast<size_t>(c));
    }
  run_tasks(pool, tasks, [&](int t, int worker) {
    CfScratch &s = e->cfscratch[worker];
    const int b0 = e->fbtask[t], b1 = e->fbtask[t + 1], r = e->fbpix[b0] / w;
    for (int i = 0; i < K0_BLOCK; i++)  // padded with the last pixel
      s.hxb[i] = e->hx[e->fbpix[b0 + (i < b1 - b0 ? i : b1 - b0 - 1)] % w];
    std::fill(s.acc.begin(), s.acc.end(), 0.0);
    k0_objects(e, rnd_rowval(g, y + r), s.hxb.data(), K0_BLOCK, s.dy2.data(), s.acc.data());
    for (int i = b0; i < b1; i++) {
      for (int q = 0; q < c; q++) s.costs[q] = s.acc[static_cast<size_t>(q) * K0_BLOCK + (i - b0)];
      out[e->fbpix[i]] = eng_fromcosts(ps, s.costs.data(), ctx->shdcnt);
    }
  });
  e->last_closed = true;
  return true;
}

// What the serial walk leaves: the values of its last pixel, the left end
// of the bottom row (the vertical one last, so that it counts when both
// axes are one attribute).
int leave_values(const RNDCTX *ctx, const RNDGEOM *g, int x, int y, int h) {
  ctx->attset->atts[ctx->hatt]->inst.f = rnd_colval(g, x);
  ctx->attset->atts[ctx->vatt]->inst.f = rnd_rowval(g, y + h - 1);
  return ENG_FAST;
}

// Gives back the buffers sized for one call's area; what is derived from
// the model stays.
void release_calls(ENGINE *e) {
  std::vector<double>().swap(e->hx);
  std::vector<Scratch>().swap(e->scratch);
  std::vector<CfScratch>().swap(e->cfscratch);
  std::vector<unsigned char>().swap(e->undecided);
  std::vector<int>().swap(e->fbpix);
  std::vector<int>().swap(e->fbtask);
}

// The buffers of a call over the area a could not be had: the area in two
// halves (of the rows, or of the one row), each again on all workers, down
// to a single pixel, which rnd_area computes.  The same pixels whatever the
// split: every pixel is computed on its own.
int smaller(ENGINE *e, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, RNDPIX *out, double *degs, POOL *pool) {
  release_calls(e);
  if (a.w == 1 && a.h == 1) return literal(ctx, g, a, out, degs);
  RNDRECT first = a, second = a;
  if (a.h > 1) {
    first.h = a.h / 2;
    second.y = a.y + first.h, second.h = a.h - first.h;
  } else {
    first.w = a.w / 2;
    second.x = a.x + first.w, second.w = a.w - first.w;
  }
  const size_t done = static_cast<size_t>(first.w) * first.h;
  double *degs2 = degs ? degs + done * ctx->ptlset->clusters : nullptr;
  // The part whose last pixel the serial walk ends on goes last, so that its
  // values are the ones left: the lower rows, or the left end of the row.
  int r1, r2;
  if (a.h > 1) {
    r1 = eng_area(e, ctx, g, first, out, degs, pool);
    r2 = eng_area(e, ctx, g, second, out + done, degs2, pool);
  } else {
    r2 = eng_area(e, ctx, g, second, out + done, degs2, pool);
    r1 = eng_area(e, ctx, g, first, out, degs, pool);
  }
  return r1 == ENG_FAST && r2 == ENG_FAST ? ENG_FAST : ENG_LITERAL;
}

}  // namespace

ENGINE *eng_create() {
  auto *e = new (std::nothrow) ENGINE;
  if (!e) return nullptr;
#if defined(__x86_64__) || defined(__i386__)
  if (simd_avx2()) {
    e->k0 = k0_avx2;
    e->simd = "avx2";
  }
#endif
  const char *engine = std::getenv("MEMSHADE_ENGINE");
  e->closed = !(engine && std::strcmp(engine, "literal") == 0);
  return e;
}

void eng_delete(ENGINE *e) { delete e; }

void eng_reset(ENGINE *e) {
  K0FN k0 = e->k0;
  const char *simd = e->simd;
  const bool closed = e->closed;
  *e = ENGINE{};
  e->k0 = k0;
  e->simd = simd;
  e->closed = closed;
}

const char *eng_simd(const ENGINE *e) { return e->simd; }

bool eng_closed(const ENGINE *e) { return e->last_closed; }

long eng_fallback(const ENGINE *e) { return e->last_fallback; }

int eng_area(ENGINE *e, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT area, RNDPIX *out, double *degs, POOL *pool) {
  assert(rnd_ctxvalid(ctx));
  const int x = area.x, y = area.y, w = area.w, h = area.h;
  e->last_closed = false;
  e->last_fallback = 0;
  if (w <= 0 || h <= 0) return ENG_FAST;
  if (!layable(ctx)) return literal(ctx, g, area, out, degs);
  const bool nearest = nearest_form(ctx);
  const int workers = pool ? pool_size(pool) : 1;
  const int npx = (w + K0_BLOCK - 1) / K0_BLOCK * K0_BLOCK;
  try {
    prepare(e, ctx, pool);
  } catch (const std::bad_alloc &) {
    // What the engine derives cannot be had, even without the buffers of
    // earlier calls: the literal path, which allocates nothing.
    eng_reset(e);
    return literal(ctx, g, area, out, degs);
  }
  if (!e->laid) return literal(ctx, g, area, out, degs);
  try {
    const bool one = ctx->hatt == ctx->vatt;
    e->hx.resize(static_cast<size_t>(npx));
    for (int p = 0; p < npx; p++)  // padded with the last column
      e->hx[p] = one ? 0.0 : static_cast<double>(rnd_colval(g, x + (p < w ? p : w - 1)));
    if (closed_form(e, ctx, g, y, w, h, out, degs, pool)) return leave_values(ctx, g, x, y, h);
    if (static_cast<int>(e->scratch.size()) < workers) e->scratch.resize(static_cast<size_t>(workers));
    for (int i = 0; i < workers; i++) {
      Scratch &s = e->scratch[i];
      s.costs.resize(static_cast<size_t>(e->c));
      if (nearest) {
        size_nearest(s, ctx->nbcnt, e->c);
      } else {
        s.dy2.resize(OBJ_PIECE);
        s.acc.resize(static_cast<size_t>(e->c) * npx);
      }
    }
  } catch (const std::bad_alloc &) {
    return smaller(e, ctx, g, area, out, degs, pool);
  }

  const Area a{e, ctx, g, y, w, npx, out, degs};
  auto row = [&](int r, int worker) {
    if (nearest) row_nearest(a, r, e->scratch[worker]);
    else row_all(a, r, e->scratch[worker]);
  };
  if (pool && workers > 1) pool_run(pool, h, row);
  else
    for (int r = 0; r < h; r++) row(r, 0);

  return leave_values(ctx, g, x, y, h);
}

RNDPIX eng_fromcosts(const PTLSET *ps, double *out, int shdcnt) {
  ptl_degrees(ps, out);
  return rnd_dominance(out, ps->clusters, shdcnt);
}
