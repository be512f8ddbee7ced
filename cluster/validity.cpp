// Validity indices: one pass over the records for the coefficients, the
// entropy, the sizes and the centres' weighted sums, one for the Xie-Beni
// objective, and the silhouette over the sample.

#include "cluster/validity.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <random>

#include "cluster/fcm.h"
#include "util/pool.h"

const VALNAME val_names[VAL_COUNT] = {
    {"pc", "partition coefficient", true},
    {"mpc", "normalised partition coefficient", true},
    {"pe", "partition entropy", false},
    {"xb", "Xie-Beni index", false},
    {"fs", "fuzzy silhouette", true},
};

namespace {

// What one chunk of records adds to the first pass.
struct Partial {
  double pc = 0.0, pe = 0.0;
  std::vector<int> crisp;    // c
  std::vector<double> size;  // c
  std::vector<double> wsum;  // c: sum of u^m
  std::vector<double> sums;  // c rows of p: sum of u^m x
};

// Runs body(chunk) for every chunk of FCM_CHUNK records, over the pool
// when there is more than one and the pass, of about `work` multiply-adds
// per record, is worth the pool's waking.
template <class Body>
void each_chunk(int n, double work, POOL *pool, const Body &body) {
  const int chunks = (n + FCM_CHUNK - 1) / FCM_CHUNK;
  auto task = [&](int k, int) { body(k, k * FCM_CHUNK, std::min(n, (k + 1) * FCM_CHUNK)); };
  if (pool && chunks > 1 && n * work >= FCM_POOL_WORK)
    pool_run(pool, chunks, task);
  else
    for (int k = 0; k < chunks; k++) task(k, 0);
}

double power(double u, double m) { return m == 2.0 ? u * u : std::pow(u, m); }

// The first cluster of the highest degree of a row.
int first_max(const double *u, int c) { return static_cast<int>(std::max_element(u, u + c) - u); }

// Sum over the rows y[lo..hi) (p values each) of their Euclidean distance
// to xi, in four running sums so that the additions need not wait on each
// other; the order is fixed, so is the sum.
double distance_sum(const double *y, int lo, int hi, int p, const double *xi) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int k = lo;
  auto dist = [&](int r) {
    const double *yr = y + static_cast<size_t>(r) * p;
    double d = 0.0;
    for (int a = 0; a < p; a++) {
      double t = yr[a] - xi[a];
      d += t * t;
    }
    return std::sqrt(d);
  };
  for (; k + 4 <= hi; k += 4)
    for (int i = 0; i < 4; i++) s[i] += dist(k + i);
  for (int i = 0; k < hi; k++, i++) s[i] += dist(k);
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// The fuzzy silhouette over the records in sample (all when empty).
double fuzzy_silhouette(const double *x, int n, int p, const double *u, int c, const std::vector<int> &sample,
                        POOL *pool, int *sampled) {
  std::vector<int> all;
  if (sample.empty()) {
    all.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) all[static_cast<size_t>(j)] = j;
  }
  const std::vector<int> &rec = sample.empty() ? all : sample;
  const size_t s = rec.size(), pp = static_cast<size_t>(p), cc = static_cast<size_t>(c);
  *sampled = static_cast<int>(s);
  if (c < 2) return NAN;
  auto row_x = [&](size_t i) { return x + static_cast<size_t>(rec[i]) * pp; };
  auto row_u = [&](size_t i) { return u + static_cast<size_t>(rec[i]) * cc; };
  // The sampled records' values grouped by cluster, each group in sample
  // order (cluster q's rows from start[q] to start[q + 1]): a record's
  // distances to a cluster are one run over a block.
  std::vector<size_t> label(s), start(cc + 1, 0);
  for (size_t i = 0; i < s; i++) start[(label[i] = static_cast<size_t>(first_max(row_u(i), c))) + 1]++;
  for (size_t q = 0; q < cc; q++) start[q + 1] += start[q];
  std::vector<double> y(s * pp);
  std::vector<size_t> at(start.begin(), start.end() - 1);
  for (size_t i = 0; i < s; i++) std::copy(row_x(i), row_x(i) + p, y.begin() + static_cast<long>(at[label[i]]++ * pp));
  auto distances_to = [&](size_t q, const double *xi) {
    return distance_sum(y.data(), static_cast<int>(start[q]), static_cast<int>(start[q + 1]), p, xi);
  };
  std::vector<double> sil(s);
  constexpr size_t BLOCK = 32;  // records per task
  const int tasks = static_cast<int>((s + BLOCK - 1) / BLOCK);
  auto task = [&](int t, int) {
    for (size_t i = static_cast<size_t>(t) * BLOCK; i < std::min(s, static_cast<size_t>(t + 1) * BLOCK); i++) {
      const double *xi = row_x(i);
      const size_t own = label[i], own_n = start[own + 1] - start[own];
      double b = INFINITY;
      for (size_t q = 0; q < cc; q++) {
        const size_t size = start[q + 1] - start[q];
        if (q != own && size > 0) b = std::min(b, distances_to(q, xi) / static_cast<double>(size));
      }
      double v = 0.0;
      if (own_n > 1 && b < INFINITY) {
        // The record itself is in its own block, at distance 0.
        const double a = distances_to(own, xi) / static_cast<double>(own_n - 1), mx = std::max(a, b);
        v = mx > 0.0 ? (b - a) / mx : 0.0;
      }
      sil[i] = v;
    }
  };
  if (pool && tasks > 1 && static_cast<double>(s) * static_cast<double>(s) * p >= FCM_POOL_WORK)
    pool_run(pool, tasks, task);
  else
    for (int t = 0; t < tasks; t++) task(t, 0);
  double num = 0.0, den = 0.0;
  for (size_t i = 0; i < s; i++) {
    const double *ui = row_u(i);
    const int top = first_max(ui, c);
    double second = -INFINITY;
    for (int q = 0; q < c; q++)
      if (q != top) second = std::max(second, ui[q]);
    const double w = ui[top] - second;
    num += w * sil[i];
    den += w;
  }
  return den > 0.0 ? num / den : NAN;
}

}  // namespace

std::vector<int> val_sample(int n, int limit, uint64_t seed) {
  std::vector<int> pick;
  if (n <= limit) {
    pick.resize(static_cast<size_t>(std::max(n, 0)));
    for (int j = 0; j < n; j++) pick[static_cast<size_t>(j)] = j;
    return pick;
  }
  pick.reserve(static_cast<size_t>(limit));
  std::mt19937_64 gen(seed);
  for (int j = 0; j < n && static_cast<int>(pick.size()) < limit; j++) {
    const double r = static_cast<double>(gen() >> 11) * 0x1.0p-53;  // [0, 1)
    if (r * (n - j) < limit - static_cast<int>(pick.size())) pick.push_back(j);
  }
  return pick;
}

int val_indices(const double *x, int n, int p, const double *u, int c, double m, const std::vector<int> &sample,
                POOL *pool, VALIDX *out) {
  if (n < 1 || p < 1 || c < 1 || !(m > 1.0)) return VAL_ARGS;
  for (size_t i = 0; i < sample.size(); i++)
    if (sample[i] < 0 || sample[i] >= n || (i && sample[i] <= sample[i - 1])) return VAL_ARGS;
  try {
    const int chunks = (n + FCM_CHUNK - 1) / FCM_CHUNK;
    std::vector<Partial> parts(static_cast<size_t>(chunks));
    for (Partial &pt : parts) {
      pt.crisp.assign(static_cast<size_t>(c), 0);
      pt.size.assign(static_cast<size_t>(c), 0.0);
      pt.wsum.assign(static_cast<size_t>(c), 0.0);
      pt.sums.assign(static_cast<size_t>(c) * p, 0.0);
    }
    each_chunk(n, c * (p + 3.0), pool, [&](int k, int lo, int hi) {
      Partial &pt = parts[static_cast<size_t>(k)];
      for (int j = lo; j < hi; j++) {
        const double *uj = u + static_cast<size_t>(j) * c, *xj = x + static_cast<size_t>(j) * p;
        pt.crisp[static_cast<size_t>(first_max(uj, c))]++;
        for (int q = 0; q < c; q++) {
          const double v = uj[q], w = power(v, m);
          pt.pc += v * v;
          if (v > 0.0) pt.pe += v * std::log(v);
          pt.size[static_cast<size_t>(q)] += v;
          pt.wsum[static_cast<size_t>(q)] += w;
          double *sq = pt.sums.data() + static_cast<size_t>(q) * p;
          for (int a = 0; a < p; a++) sq[a] += w * xj[a];
        }
      }
    });
    Partial total = parts[0];
    for (size_t k = 1; k < parts.size(); k++) {
      const Partial &pt = parts[k];
      total.pc += pt.pc;
      total.pe += pt.pe;
      for (int q = 0; q < c; q++) {
        total.crisp[static_cast<size_t>(q)] += pt.crisp[static_cast<size_t>(q)];
        total.size[static_cast<size_t>(q)] += pt.size[static_cast<size_t>(q)];
        total.wsum[static_cast<size_t>(q)] += pt.wsum[static_cast<size_t>(q)];
      }
      for (size_t i = 0; i < total.sums.size(); i++) total.sums[i] += pt.sums[i];
    }
    VALIDX v;
    const double pc = total.pc / n;
    v.index[VAL_PC] = pc;
    v.index[VAL_MPC] = c > 1 ? 1.0 - static_cast<double>(c) / (c - 1) * (1.0 - pc) : NAN;
    v.index[VAL_PE] = -total.pe / n;
    v.crisp = total.crisp;
    v.size = total.size;

    // The centres the degrees give; none for a cluster without weight.
    bool weightless = false;
    std::vector<double> centre(static_cast<size_t>(c) * p);
    for (int q = 0; q < c; q++) {
      const double ws = total.wsum[static_cast<size_t>(q)];
      weightless = weightless || !(ws > 0.0);
      for (int a = 0; a < p; a++)
        centre[static_cast<size_t>(q) * p + a] = total.sums[static_cast<size_t>(q) * p + a] / ws;
    }
    double xb = NAN;
    if (c > 1 && !weightless) {
      std::vector<double> obj(static_cast<size_t>(chunks), 0.0);
      each_chunk(n, c * (p + 1.0), pool, [&](int k, int lo, int hi) {
        double sum = 0.0;
        for (int j = lo; j < hi; j++) {
          const double *uj = u + static_cast<size_t>(j) * c, *xj = x + static_cast<size_t>(j) * p;
          for (int q = 0; q < c; q++) {
            const double *vq = centre.data() + static_cast<size_t>(q) * p;
            double d = 0.0;
            for (int a = 0; a < p; a++) {
              double t = xj[a] - vq[a];
              d += t * t;
            }
            sum += power(uj[q], m) * d;
          }
        }
        obj[static_cast<size_t>(k)] = sum;
      });
      double j_m = obj[0];
      for (int k = 1; k < chunks; k++) j_m += obj[static_cast<size_t>(k)];
      double sep = INFINITY;
      for (int q = 0; q < c; q++)
        for (int r = q + 1; r < c; r++) {
          double d = 0.0;
          for (int a = 0; a < p; a++) {
            double t = centre[static_cast<size_t>(q) * p + a] - centre[static_cast<size_t>(r) * p + a];
            d += t * t;
          }
          if (d < sep) {
            sep = d;
            v.close[0] = q;
            v.close[1] = r;
          }
        }
      xb = j_m / (n * sep);
      v.objective = j_m;
      v.separation = sep;
    }
    v.index[VAL_XB] = xb;
    v.index[VAL_FS] = fuzzy_silhouette(x, n, p, u, c, sample, pool, &v.sampled);
    *out = std::move(v);
    return VAL_OK;
  } catch (const std::bad_alloc &) {
    return VAL_NOMEM;
  }
}

VALVERDICT val_verdict(const VALIDX &v, int n) {
  VALVERDICT r;
  const int c = static_cast<int>(v.crisp.size());
  r.even = c >= 2 && std::fabs(v.index[VAL_PC] - 1.0 / c) < VAL_EVEN;
  for (int q = 0; q < c; q++)
    if (v.crisp[static_cast<size_t>(q)] == 0 || v.size[static_cast<size_t>(q)] < VAL_EMPTY * n / c)
      r.empty.push_back(q);
  r.coincide = v.close[0] >= 0 && v.separation <= VAL_COINCIDE * v.objective / n;
  return r;
}

bool val_better(int index, double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return val_names[index].higher ? a > b : a < b;
}
