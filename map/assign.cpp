// The memberships of new points over several attributes (see assign.h):
// the objects laid out for the kernel and the tree, the points in tasks on
// the worker pool, and the portable build of the kernel.
#include "map/assign.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "map/cfdecide.h"
#include "map/cfnd.h"
#include "map/kdtree.h"
#include "map/render.h"
#include "util/simd.h"
#define ASSIGN_KERNEL_BODY
#include "map/assign_kernel.h"

void asg_kernel_portable(const ASGBLOCK &b) { asg_block(b); }

namespace {

// Points per task: the kernel's costs of a task stay in the cache with a
// tile of objects.
constexpr int TASK = 64;
static_assert(TASK % ASG_BLOCK == 0);

// The k nearest come from the tree when there are at least 2^(d + 2)
// objects for d attributes, from a scan of all of them otherwise: with
// more attributes a tree prunes less.  Measured with bench/bench_assign.cpp
// (k = 5, three blobs): the tree is ahead from 64 objects at 4 attributes,
// at 10^4 objects for 8 but not for 12, at 10^5 for 12 but not for 16.
bool tree_pays(int n, int d) { return d <= 28 && n >= (1 << (d + 2)); }

// A worker's buffers, sized before the points start so that no task
// allocates.
struct Scratch {
  std::vector<double> pt;     // d * TASK: a task's coordinates for the kernel (all objects)
  std::vector<double> acc;    // c * TASK: its costs
  std::vector<double> pts;    // TASK * d: its coordinates, point after point (closed form)
  std::vector<int> exact;     // TASK: the points left to the kernel (closed form)
  std::vector<double> est, lo, hi, dec;  // c, c, c, 3 c: a point's closed form
  long fallback = 0;          // points the closed form left to the kernel
  std::vector<double> q;      // d: one point's coordinates (nearest)
  std::vector<double> nd;     // k: its nearest distances
  std::vector<int> nid;       // k: their objects
  std::vector<double> costs;  // c
};

enum class Method { kernel, tree, scan };

}  // namespace

struct ASSIGN {
  const PTLSET *ps = nullptr;
  int n = 0, c = 0, d = 0;
  int kgiven = 0;              // the neighbour count asked for
  int k = 0;                   // 0 < k < n: the k nearest; else 0 (all objects)
  Method method = Method::kernel;
  ASGFN kernel = asg_kernel_portable;
  const char *name = "kernel/portable";

  // Per used attribute, in the order given (ascending attribute-set index).
  std::vector<int> att;        // attribute-set index
  std::vector<double> scale, off;
  bool normalized = false;

  // Coordinates in the order dv_fromtab visits the attributes: coordinate i
  // of a point is its value of used attribute d - 1 - i.
  std::vector<double> obj;     // n * d
  std::vector<double> w;       // n * c weights u^alpha + beta
  bool finite_w = true;        // every weight finite: no masks in the kernel
  KDTREE_OWNER tree;

  // The closed form (asg_fast), when it applies.
  bool fast = false;
  CFND sums;
  CFDECIDE dec;
  long fallback = 0;             // of the last asg_points call

  std::vector<Scratch> scratch;  // one per worker
};

namespace {

// A membership degree raised to alpha plus beta, as the membership
// computation forms it: exact for the exponents 1 and 2.
double weight(double u, double alpha, double beta) {
  double p = alpha == 1 ? u : alpha == 2 ? u * u : std::pow(u, alpha);
  return p + beta;
}

// The point's coordinates in summation order.
void coords(const ASSIGN *a, const double *raw, double *q) {
  for (int i = 0; i < a->d; i++) q[i] = static_cast<double>(asg_value(a, a->d - 1 - i, raw[a->d - 1 - i]));
}

// The k nearest objects of a point by a scan of all of them, the bounded
// insertion of dv_fromtab: visited from the last index down, an equal entry
// stays ahead of a new one, and a distance equal to the k-th is not
// admitted.  Returns the entries filled (fewer than k only when some
// distances are not a number or infinite).
int scan_nearest(const ASSIGN *a, const double *q, double *nd, int *nid) {
  const int m = a->k, last = m - 1, d = a->d;
  double bound = std::numeric_limits<double>::infinity();
  int fill = 0, admitted = 0;
  for (int j = a->n - 1; j >= 0; j--) {
    const double dist = kdt_dist(a->obj.data() + static_cast<size_t>(j) * d, q, d);
    if (!(dist < bound)) continue;
    int at = fill;
    while (at > 0 && nd[at - 1] > dist) {
      nd[at] = nd[at - 1];
      nid[at] = nid[at - 1];
      at--;
    }
    nd[at] = dist;
    nid[at] = j;
    if (fill < last) fill++;
    admitted++;
    if (admitted >= m) bound = nd[last];
  }
  return admitted < m ? admitted : m;
}

// Points p0 .. p0+cnt-1 over their nearest objects.
void task_nearest(const ASSIGN *a, const double *raw, int p0, int cnt, double *degs, Scratch &s) {
  const int c = a->c, d = a->d;
  for (int p = p0; p < p0 + cnt; p++) {
    coords(a, raw + static_cast<size_t>(p) * d, s.q.data());
    const int got = a->method == Method::tree ? kdt_nearest(a->tree.get(), s.q.data(), a->k, s.nd.data(), s.nid.data())
                                              : scan_nearest(a, s.q.data(), s.nd.data(), s.nid.data());
    double *costs = s.costs.data();
    std::fill(costs, costs + c, 0.0);
    for (int i = 0; i < got; i++) {
      const double dist = s.nd[static_cast<size_t>(i)];
      if (dist <= 0) continue;
      const double *wj = a->w.data() + static_cast<size_t>(s.nid[static_cast<size_t>(i)]) * c;
      for (int q = 0; q < c; q++) costs[q] += wj[q] * dist;
    }
    ptl_degrees(a->ps, costs);
    std::memcpy(degs + static_cast<size_t>(p) * c, costs, sizeof(double) * c);
  }
}

// The costs of the kernel's points of a task (their coordinates in s.pt,
// npt of them), into their degrees: point i of the block is point at[i]
// of the task starting at p0.
void kernel_degrees(const ASSIGN *a, int npt, int cnt, const int *at, int p0, double *degs, Scratch &s) {
  const int c = a->c;
  std::fill(s.acc.begin(), s.acc.begin() + static_cast<std::ptrdiff_t>(c) * npt, 0.0);
  a->kernel(ASGBLOCK{a->obj.data(), a->w.data(), a->n, a->d, c, s.pt.data(), npt, !a->finite_w, s.acc.data()});
  double *costs = s.costs.data();
  for (int i = 0; i < cnt; i++) {
    for (int q = 0; q < c; q++) costs[q] = s.acc[static_cast<size_t>(q) * npt + i];
    ptl_degrees(a->ps, costs);
    std::memcpy(degs + static_cast<size_t>(p0 + (at ? at[i] : i)) * c, costs, sizeof(double) * c);
  }
}

// Points p0 .. p0+cnt-1 over all objects, through the kernel.
void task_all(const ASSIGN *a, const double *raw, int p0, int cnt, double *degs, Scratch &s) {
  const int d = a->d;
  for (int p = 0; p < TASK; p++) {  // padded with the last point
    coords(a, raw + static_cast<size_t>(p0 + (p < cnt ? p : cnt - 1)) * d, s.q.data());
    for (int i = 0; i < d; i++) s.pt[static_cast<size_t>(i) * TASK + p] = s.q[static_cast<size_t>(i)];
  }
  kernel_degrees(a, TASK, cnt, nullptr, p0, degs, s);
}

// The same points by the closed form where it is certain of the cluster
// shown, the others through the kernel.
void task_fast(const ASSIGN *a, const double *raw, int p0, int cnt, double *degs, Scratch &s) {
  const int c = a->c, d = a->d;
  int left = 0;
  for (int p = 0; p < cnt; p++) {
    double *q = s.pts.data() + static_cast<size_t>(p) * d;
    coords(a, raw + static_cast<size_t>(p0 + p) * d, q);
    bool finite = true;
    for (int i = 0; i < d; i++) finite &= std::isfinite(q[i]);
    RNDPIX px;
    if (finite) {
      cfn_cost(&a->sums, q, s.est.data(), s.lo.data(), s.hi.data());
      if (cfd_pixel(&a->dec, s.lo.data(), s.hi.data(), 1, s.dec.data(), &px)) {
        ptl_degrees(a->ps, s.est.data());
        std::memcpy(degs + static_cast<size_t>(p0 + p) * c, s.est.data(), sizeof(double) * c);
        continue;
      }
    }
    s.exact[static_cast<size_t>(left++)] = p;
  }
  if (left == 0) return;
  s.fallback += left;
  const int npt = (left + ASG_BLOCK - 1) / ASG_BLOCK * ASG_BLOCK;
  for (int k = 0; k < npt; k++) {  // padded with the last one
    const double *q = s.pts.data() + static_cast<size_t>(s.exact[static_cast<size_t>(k < left ? k : left - 1)]) * d;
    for (int i = 0; i < d; i++) s.pt[static_cast<size_t>(i) * npt + k] = q[i];
  }
  kernel_degrees(a, npt, left, s.exact.data(), p0, degs, s);
}

}  // namespace

ASSIGN *asg_create(const MODEL *m, const int *num, int d, int k) {
  assert(m->ptlset && m->ptltab && m->ptltab->cnt == m->ptlset->objects);
  assert(d >= 1 && k >= 0);
  auto *a = new (std::nothrow) ASSIGN;
  if (!a) return nullptr;
  try {
    const PTLSET *ps = m->ptlset;
    const TABLE *tab = m->ptltab;
    a->ps = ps;
    a->n = ps->objects;
    a->c = ps->clusters;
    a->d = d;
    a->kgiven = k;
    a->k = k > 0 && k < a->n ? k : 0;
    a->normalized = ps->normalized != 0;
    for (int i = 0; i < d; i++) {
      assert(num[i] >= 0 && num[i] < m->attcnt && (i == 0 || num[i] > num[i - 1]));
      a->att.push_back(m->map_fwd[num[i]]);
      a->scale.push_back(m->scales[num[i]]);
      a->off.push_back(m->offs[num[i]]);
    }
    const size_t n = static_cast<size_t>(a->n), c = static_cast<size_t>(a->c);
    a->obj.resize(n * d);
    for (size_t j = 0; j < n; j++) {
      const TUPLE *t = tab->tpls[j];
      for (int i = 0; i < d; i++) {
        const int col = a->att[static_cast<size_t>(d - 1 - i)];
        assert(col < t->ncols);  // the object table holds every attribute of the domains
        a->obj[j * d + i] = static_cast<double>(t->cols[col].f);
      }
    }
    a->w.resize(n * c);
    for (size_t j = 0; j < n; j++)
      for (size_t q = 0; q < c; q++) {
        a->w[j * c + q] = weight(ps->rows[j][q], ps->msexp, ps->msoff);
        a->finite_w = a->finite_w && std::isfinite(a->w[j * c + q]);
      }
    if (a->k == 0) {
#if defined(__x86_64__) || defined(__i386__)
      if (simd_avx2()) {
        a->kernel = asg_kernel_avx2;
        a->name = "kernel/avx2";
      }
#endif
    } else if (tree_pays(a->n, d)) {
      a->method = Method::tree;
      a->name = "tree";
      a->tree.reset(kdt_create(a->obj.data(), a->n, d));
      if (!a->tree) throw std::bad_alloc();
    } else {
      a->method = Method::scan;
      a->name = "scan";
    }
  } catch (const std::bad_alloc &) {
    delete a;
    return nullptr;
  }
  return a;
}

void asg_delete(ASSIGN *a) { delete a; }

const char *asg_method(const ASSIGN *a) { return a->name; }

float asg_value(const ASSIGN *a, int i, double raw) {
  const float f = rnd_float(raw);
  if (!a->normalized) return f;
  return rnd_float(static_cast<double>(f) * a->scale[static_cast<size_t>(i)] + a->off[static_cast<size_t>(i)]);
}

bool asg_fast(ASSIGN *a, POOL *pool) {
  a->fast = false;
  if (a->method != Method::kernel || !std::isfinite(a->ps->trexp)) return false;
  const int r = cfn_build(&a->sums, a->obj.data(), a->w.data(), a->n, a->c, a->d, pool);
  if (r == CFS_NOMEM) throw std::bad_alloc();
  if (r != CFS_OK) return false;
  cfd_init(&a->dec, a->ps, a->sums.group.data(), 1);
  a->fast = true;
  return true;
}

long asg_fallback(const ASSIGN *a) { return a->fallback; }

void asg_points(ASSIGN *a, const double *raw, int cnt, double *degs, POOL *pool) {
  a->fallback = 0;
  if (cnt <= 0) return;
  const int workers = pool ? pool_size(pool) : 1;
  if (static_cast<int>(a->scratch.size()) < workers) a->scratch.resize(static_cast<size_t>(workers));
  const size_t d = static_cast<size_t>(a->d), c = static_cast<size_t>(a->c), k = static_cast<size_t>(a->k);
  for (Scratch &s : a->scratch) {
    s.q.resize(d);
    s.costs.resize(c);
    s.fallback = 0;
    if (a->method == Method::kernel) {
      s.pt.resize(d * TASK);
      s.acc.resize(c * TASK);
      if (a->fast) {
        s.pts.resize(TASK * d);
        s.exact.resize(TASK);
        s.est.resize(c);
        s.lo.resize(c);
        s.hi.resize(c);
        s.dec.resize(3 * c);
      }
    } else {
      s.nd.resize(k);
      s.nid.resize(k);
    }
  }
  const int tasks = (cnt + TASK - 1) / TASK;
  auto run = [&](int t, int worker) {
    const int p0 = t * TASK, num = cnt - p0 < TASK ? cnt - p0 : TASK;
    Scratch &s = a->scratch[static_cast<size_t>(worker)];
    if (a->method != Method::kernel) task_nearest(a, raw, p0, num, degs, s);
    else if (a->fast) task_fast(a, raw, p0, num, degs, s);
    else task_all(a, raw, p0, num, degs, s);
  };
  if (pool && workers > 1 && tasks > 1) pool_run(pool, tasks, run);
  else
    for (int t = 0; t < tasks; t++) run(t, 0);
  for (const Scratch &s : a->scratch) a->fallback += s.fallback;
}

void asg_literal(ASSIGN *a, MODEL *m, const double *raw, int cnt, double *degs) {
  ATTSET *set = m->attset;
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = -1;
  for (int att : a->att) set->atts[att]->mark = 0;
  const int n = a->n, c = a->c, d = a->d;
  for (int p = 0; p < cnt; p++) {
    for (int i = 0; i < d; i++)
      set->atts[a->att[static_cast<size_t>(i)]]->inst.f = asg_value(a, i, raw[static_cast<size_t>(p) * d + i]);
    dv_fromtab(m->dists, n, m->nbids, a->kgiven, m->ptltab, nullptr);
    ptl_exec(a->ps, m->dists, m->nbids, a->kgiven, degs + static_cast<size_t>(p) * c);
  }
}
