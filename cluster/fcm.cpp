// Fuzzy c-means.  One pass over the records per iteration: each record's
// degrees from the current centres, and at once its share of the objective
// and of the next centres' weighted sums, gathered per chunk.

#include "cluster/fcm.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <random>

#include "util/pool.h"

struct FCMRNG {
  std::mt19937_64 gen;
};

namespace {

// Below this smallest distance of a record, 1/d might overflow; the
// degrees are then formed from d_min/d instead, which is at most 1.
constexpr double TINY = 1e-290;

double sqrdist(const double *a, const double *b, int p) {
  double s = 0.0;
  for (int i = 0; i < p; i++) {
    double d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

// What one chunk of records adds to an iteration.
struct Partial {
  double objective = 0.0;
  double change = 0.0;
  std::vector<double> wsum;  // c: sum of u^m
  std::vector<double> sums;  // c rows of p: sum of u^m x
};

// A worker's own accumulators while it works through a chunk, kept in one
// block per worker with a cache line between blocks, so that workers never
// write to the same line for every record.
struct Scratch {
  double *d;          // 2c: distances, then the terms of the degrees
  double *acc;        // objective, change, then c sums of u^m, then c rows of p sums
};

struct Iteration {
  const double *x;
  int n, p, c;
  double m;
  double *u;              // n rows of c degrees: the last ones in, the new ones out
  const double *centres;  // c rows of p

  // Degrees of record j into u, its shares into the accumulators.
  void record(int j, double *d, double *acc) const {
    const double *xj = x + static_cast<size_t>(j) * p;
    double *uj = u + static_cast<size_t>(j) * c;
    int exact = -1;  // a record on a centre belongs to it alone
    double dmin = INFINITY;
    for (int q = 0; q < c; q++) {
      d[q] = sqrdist(xj, centres + static_cast<size_t>(q) * p, p);
      if (d[q] == 0.0 && exact < 0) exact = q;
      if (d[q] < dmin) dmin = d[q];
    }
    // The degrees, and u^m of each into d[c + q].
    const bool square = m == 2.0;
    double &change = acc[1];
    auto set = [&](int q, double v) {
      double ch = std::fabs(v - uj[q]);
      if (ch > change) change = ch;
      uj[q] = v;
    };
    if (exact >= 0) {
      for (int q = 0; q < c; q++) {
        set(q, q == exact ? 1.0 : 0.0);
        d[c + q] = uj[q];  // 0 or 1: its own power
      }
    } else if (square && dmin >= TINY) {
      double inv_sum = 0.0;
      for (int q = 0; q < c; q++) inv_sum += (d[c + q] = 1.0 / d[q]);
      for (int q = 0; q < c; q++) {
        set(q, d[c + q] / inv_sum);
        d[c + q] = uj[q] * uj[q];
      }
    } else {
      // (d_min/d)^(1/(m-1)) lies in [0, 1] and is 1 for the nearest centre,
      // so neither the terms nor their sum can overflow.  With r = d_min/d
      // and the sum S, u = r^(1/(m-1)) / S and so u^m = u r / S^(m-1): one
      // power per record instead of one per degree.
      const double e = 1.0 / (m - 1.0);
      double sum = 0.0;
      for (int q = 0; q < c; q++) {
        double r = dmin / d[q];
        d[c + q] = square ? r : std::pow(r, e);
        sum += d[c + q];
      }
      const double sm = square ? sum : std::pow(sum, m - 1.0);
      for (int q = 0; q < c; q++) {
        set(q, d[c + q] / sum);
        d[c + q] = square ? uj[q] * uj[q] : uj[q] * (dmin / d[q]) / sm;
      }
    }
    double *wsum = acc + 2, *sums = acc + 2 + c;
    for (int q = 0; q < c; q++) {
      double w = d[c + q];
      acc[0] += w * d[q];
      wsum[q] += w;
      double *s = sums + static_cast<size_t>(q) * p;
      for (int a = 0; a < p; a++) s[a] += w * xj[a];
    }
  }

  void chunk(int k, Partial &part, const Scratch &sc) const {
    const size_t nacc = 2 + static_cast<size_t>(c) * (1 + p);
    std::fill(sc.acc, sc.acc + nacc, 0.0);
    int lo = k * FCM_CHUNK, hi = std::min(n, lo + FCM_CHUNK);
    for (int j = lo; j < hi; j++) record(j, sc.d, sc.acc);
    part.objective = sc.acc[0];
    part.change = sc.acc[1];
    std::copy(sc.acc + 2, sc.acc + 2 + c, part.wsum.begin());
    std::copy(sc.acc + 2 + c, sc.acc + nacc, part.sums.begin());
  }
};

bool valid(int n, int p, const FCMPARAMS &par) {
  return n >= 1 && p >= 1 && par.clusters >= 1 && par.clusters <= n && par.m > 1.0 && std::isfinite(par.m) &&
         par.tol >= 0.0 && par.max_iter >= 1;
}

// Per worker: 2c doubles of scratch and the accumulators, each block
// rounded up to whole cache lines with one line between blocks.  A worker
// runs one chunk at a time, of whichever run, so the blocks serve every
// run of a batch.
struct Workspace {
  std::vector<double> block;
  std::vector<Scratch> scratch;
  Workspace(int workers, int c, int p) {
    const size_t need = 2 * static_cast<size_t>(c) + 2 + static_cast<size_t>(c) * (1 + p);
    const size_t stride = (need + 7) / 8 * 8 + 8;
    block.resize(stride * workers + 8);
    scratch.resize(static_cast<size_t>(workers));
    for (int w = 0; w < workers; w++) {
      double *b = block.data() + 8 + stride * w;
      scratch[static_cast<size_t>(w)] = Scratch{b, b + 2 * c};
    }
  }
};

// One run between its iterations: the degrees and centres in its result,
// the chunks' partial sums of the iteration under way.
struct Walk {
  FCMRESULT *res;
  int restart;
  std::vector<Partial> parts;
  Partial total;
  Iteration it;

  Walk(const double *x, int n, int p, const FCMPARAMS &par, const double *init, FCMRESULT *r, int restart_)
      : res(r), restart(restart_) {
    const int c = par.clusters;
    res->degrees.assign(static_cast<size_t>(n) * c, 0.0);
    res->centres.assign(init, init + static_cast<size_t>(c) * p);
    res->converged = false;
    res->restart = restart;
    res->iterations = 0;
    parts.resize(static_cast<size_t>((n + FCM_CHUNK - 1) / FCM_CHUNK));
    for (Partial &pt : parts) {
      pt.wsum.resize(static_cast<size_t>(c));
      pt.sums.resize(static_cast<size_t>(c) * p);
    }
    total.wsum.resize(static_cast<size_t>(c));
    total.sums.resize(static_cast<size_t>(c) * p);
    it = Iteration{x, n, p, c, par.m, res->degrees.data(), res->centres.data()};
  }

  // Ends iteration iter once every chunk is done: the partial sums added
  // (chunk 0 taken as it is and the others added in order, so a table of
  // one chunk sums exactly as a plain loop over its records does), the new
  // centres.  True when the run is over.
  bool finish(int iter, const FCMPARAMS &par, const FCMPROGRESS &progress) {
    const int c = it.c, p = it.p;
    total = parts[0];
    for (size_t k = 1; k < parts.size(); k++) {
      const Partial &pt = parts[k];
      total.objective += pt.objective;
      if (pt.change > total.change) total.change = pt.change;
      for (size_t i = 0; i < total.wsum.size(); i++) total.wsum[i] += pt.wsum[i];
      for (size_t i = 0; i < total.sums.size(); i++) total.sums[i] += pt.sums[i];
    }
    // A cluster that lost every record keeps its centre.
    for (int q = 0; q < c; q++) {
      double ws = total.wsum[static_cast<size_t>(q)];
      if (!(ws > 0.0)) continue;
      for (int a = 0; a < p; a++) {
        size_t i = static_cast<size_t>(q) * p + a;
        res->centres[i] = total.sums[i] / ws;
      }
    }
    res->objective = total.objective;
    res->change = total.change;
    res->iterations = iter;
    if (progress) progress(FCMSTEP{restart, iter, total.objective, total.change});
    if (total.change < par.tol) res->converged = true;
    return res->converged || iter == par.max_iter;
  }
};

// The runs iterate side by side: each iteration is one pass of the pool
// over every unfinished run's chunks, then each run's sums in run order.
// A run's arithmetic is the same as alone, whatever runs beside it.
void walk_together(std::vector<Walk> &walks, const FCMPARAMS &par, const FCMPROGRESS &progress) {
  if (walks.empty()) return;
  const int chunks = static_cast<int>(walks[0].parts.size());
  Workspace ws(par.pool ? pool_size(par.pool) : 1, walks[0].it.c, walks[0].it.p);
  std::vector<Walk *> active;
  for (Walk &w : walks) active.push_back(&w);
  for (int iter = 1; !active.empty(); iter++) {
    const int tasks = static_cast<int>(active.size()) * chunks;
    auto task = [&](int t, int w) {
      Walk &wk = *active[static_cast<size_t>(t / chunks)];
      const int k = t % chunks;
      wk.it.chunk(k, wk.parts[static_cast<size_t>(k)], ws.scratch[static_cast<size_t>(w)]);
    };
    const double work = static_cast<double>(active.size()) * walks[0].it.n * walks[0].it.c * (walks[0].it.p + 3);
    if (par.pool && tasks > 1 && work >= FCM_POOL_WORK)
      pool_run(par.pool, tasks, task);
    else
      for (int t = 0; t < tasks; t++) task(t, 0);
    std::erase_if(active, [&](Walk *wk) { return wk->finish(iter, par, progress); });
  }
}

// Degrees held by the runs of one batch beside each other at most: runs
// that fit go side by side, larger ones one after the other.
constexpr size_t BATCH_DEGREES = size_t{8} << 20;

double uniform(FCMRNG *rng) { return static_cast<double>(rng->gen() >> 11) * 0x1.0p-53; }

// Records drawn for each centre after the first.
int seed_tries(int c) { return 2 + static_cast<int>(std::log(static_cast<double>(c))); }

// Draws from the generator that one seeding of c centres takes, whatever
// the data: so the starts of a run of restarts can be drawn at once.
unsigned long long seed_draws(int c) { return 1 + static_cast<unsigned long long>(c - 1) * seed_tries(c); }

int index_below(FCMRNG *rng, int n) { return std::min(n - 1, static_cast<int>(uniform(rng) * n)); }

}  // namespace

int fcm_run(const double *x, int n, int p, const FCMPARAMS &par, const double *init, FCMRESULT *res,
            const FCMPROGRESS &progress) {
  if (!valid(n, p, par)) return FCM_ARGS;
  try {
    std::vector<Walk> walks;
    walks.emplace_back(x, n, p, par, init, res, 0);
    walk_together(walks, par, progress);
    return FCM_OK;
  } catch (const std::bad_alloc &) {
    return FCM_NOMEM;
  }
}

FCMRNG *fcm_rng_create(uint64_t seed) {
  auto *r = new (std::nothrow) FCMRNG;
  if (r) r->gen.seed(seed);
  return r;
}

void fcm_rng_delete(FCMRNG *rng) { delete rng; }

int fcm_seed(const double *x, int n, int p, int c, FCMRNG *rng, double *centres, POOL *pool) {
  if (n < 1 || p < 1 || c < 1 || c > n) return FCM_ARGS;
  try {
    auto put = [&](int q, int j) {
      std::copy(x + static_cast<size_t>(j) * p, x + static_cast<size_t>(j + 1) * p,
                centres + static_cast<size_t>(q) * p);
    };
    // The distance passes run over the pool in chunks of records; every
    // sum is taken afterwards in record order, so the centres are the same
    // for any pool.
    const int chunks = (n + FCM_CHUNK - 1) / FCM_CHUNK;
    auto each_record = [&](const auto &body) {
      auto task = [&](int k, int) {
        for (int j = k * FCM_CHUNK; j < std::min(n, (k + 1) * FCM_CHUNK); j++) body(static_cast<size_t>(j));
      };
      if (pool && chunks > 1 && static_cast<double>(n) * p >= FCM_POOL_WORK)
        pool_run(pool, chunks, task);
      else
        for (int k = 0; k < chunks; k++) task(k, 0);
    };
    int j0 = index_below(rng, n);
    put(0, j0);
    // Not zeroed: each is written whole before it is read, its pages
    // touched first by the pool's threads (fresh pages cost microseconds
    // each, far more than the values put in them).
    auto near = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(n));
    auto cand = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(n));
    auto best = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(n));
    each_record([&](size_t j) { near[j] = sqrdist(x + j * p, centres, p); });
    auto sum_of = [n](const double *v) {
      double sum = 0.0;
      for (int j = 0; j < n; j++) sum += v[j];
      return sum;
    };
    // The sum of near; near then takes the best candidate's values, whose
    // sum (taken the same way) is at hand.
    double total = sum_of(near.get());
    // Several draws per centre, keeping the one that leaves the smallest
    // sum of squared distances: a single draw now and then lands a second
    // centre in a group that has one, and the run then settles with two
    // groups merged and one split.
    const int tries = seed_tries(c);
    for (int q = 1; q < c; q++) {
      if (!(total > 0.0)) {  // every record on a centre
        put(q, index_below(rng, n));
        for (int t = 1; t < tries; t++) rng->gen();  // as many draws as otherwise
        continue;
      }
      int chosen = -1;
      double least = 0.0;
      for (int t = 0; t < tries; t++) {
        double r = uniform(rng) * total, cum = 0.0;
        int pick = -1;
        for (int j = 0; j < n; j++) {
          double v = near[static_cast<size_t>(j)];
          if (v <= 0.0) continue;
          pick = j;  // the last candidate, should rounding leave cum <= r
          cum += v;
          if (cum > r) break;
        }
        const double *v = x + static_cast<size_t>(pick) * p;
        each_record([&](size_t j) { cand[j] = std::min(sqrdist(x + j * p, v, p), near[j]); });
        const double sum = sum_of(cand.get());
        if (chosen < 0 || sum < least) {
          chosen = pick;
          least = sum;
          best.swap(cand);
        }
      }
      put(q, chosen);
      near.swap(best);
      total = least;
    }
    return FCM_OK;
  } catch (const std::bad_alloc &) {
    return FCM_NOMEM;
  }
}

int fcm_cluster(const double *x, int n, int p, const FCMPARAMS &par, uint64_t seed, int restarts,
                FCMRESULT *res, const FCMPROGRESS &progress) {
  if (!valid(n, p, par) || restarts < 1) return FCM_ARGS;
  std::unique_ptr<FCMRNG, decltype(&fcm_rng_delete)> rng(fcm_rng_create(seed), fcm_rng_delete);
  if (!rng) return FCM_NOMEM;
  try {
    // Every start is drawn first.  A seeding takes a fixed number of draws,
    // so restart r's generator is the seeded one moved on by r seedings:
    // the starts are those of seedings one after another, and are drawn at
    // once, a restart per task, each on one thread.
    const size_t cp = static_cast<size_t>(par.clusters) * p;
    std::vector<double> init(cp * restarts);
    std::vector<int> err(static_cast<size_t>(restarts), FCM_OK);
    auto seed_one = [&](int r, int) {
      FCMRNG own{rng->gen};
      own.gen.discard(seed_draws(par.clusters) * static_cast<unsigned long long>(r));
      err[static_cast<size_t>(r)] =
          fcm_seed(x, n, p, par.clusters, &own, init.data() + cp * r, restarts > 1 ? nullptr : par.pool);
    };
    if (par.pool && restarts > 1)
      pool_run(par.pool, restarts, seed_one);
    else
      for (int r = 0; r < restarts; r++) seed_one(r, 0);
    for (int e : err)
      if (e) return e;
    const size_t per_run = static_cast<size_t>(n) * par.clusters;
    int batch = static_cast<int>(std::clamp<size_t>(BATCH_DEGREES / per_run, 1, static_cast<size_t>(restarts)));
    if (par.together > 0) batch = std::min(batch, par.together);
    // Runs whose iterations are too small for the pool each go on one
    // thread instead, a run per task; their progress comes from those
    // threads, one call at a time.
    const bool alone = par.pool && restarts > 1 && static_cast<double>(per_run) * (p + 3) < FCM_POOL_WORK;
    FCMPARAMS own = par;
    own.pool = nullptr;
    std::mutex mu;
    const FCMPROGRESS locked = progress ? FCMPROGRESS([&](const FCMSTEP &st) {
      std::lock_guard lk(mu);
      progress(st);
    })
                                        : FCMPROGRESS();
    std::vector<FCMRESULT> results(static_cast<size_t>(batch));
    bool have = false;
    for (int r0 = 0; r0 < restarts; r0 += batch) {
      const int nb = std::min(batch, restarts - r0);
      if (alone) {
        bool nomem = false;
        pool_run(par.pool, nb, [&](int i, int) {
          try {
            std::vector<Walk> walk;
            walk.emplace_back(x, n, p, own, init.data() + cp * (r0 + i), &results[static_cast<size_t>(i)], r0 + i);
            walk_together(walk, own, locked);
          } catch (const std::bad_alloc &) {
            std::lock_guard lk(mu);
            nomem = true;
          }
        });
        if (nomem) return FCM_NOMEM;
      } else {
        std::vector<Walk> walks;
        walks.reserve(static_cast<size_t>(nb));
        for (int i = 0; i < nb; i++)
          walks.emplace_back(x, n, p, par, init.data() + cp * (r0 + i), &results[static_cast<size_t>(i)], r0 + i);
        walk_together(walks, par, progress);
      }
      // The lowest objective, the earliest run among equal ones.
      for (int i = 0; i < nb; i++) {
        FCMRESULT &cur = results[static_cast<size_t>(i)];
        if (!have || cur.objective < res->objective) std::swap(*res, cur);
        have = true;
      }
    }
    return FCM_OK;
  } catch (const std::bad_alloc &) {
    return FCM_NOMEM;
  }
}

std::vector<int> fcm_harden(const std::vector<double> &degrees, int c) {
  std::vector<int> k(c > 0 ? degrees.size() / static_cast<size_t>(c) : 0);
  for (size_t j = 0; j < k.size(); j++) {
    const double *u = degrees.data() + j * static_cast<size_t>(c);
    k[j] = static_cast<int>(std::max_element(u, u + c) - u);
  }
  return k;
}
