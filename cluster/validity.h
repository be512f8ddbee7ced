// Validity indices of a fuzzy partition: how crisp and how well separated
// the clusters of a result are, to compare the results of different
// cluster counts, and the rule that calls a result degenerate.
//
// For n records x_j (p values each), c clusters, degrees u_jq and the
// fuzzifier m:
//   partition coefficient      PC  = 1/n sum_j sum_q u_jq^2, in [1/c, 1]
//   normalised coefficient     MPC = 1 - c/(c-1) (1 - PC), in [0, 1]
//   partition entropy          PE  = -1/n sum_j sum_q u_jq ln u_jq (0 ln 0 = 0),
//                                    in [0, ln c]
//   Xie-Beni                   XB  = J / (n min_{q<r} |v_q - v_r|^2), where
//                                    v_q = sum_j u_jq^m x_j / sum_j u_jq^m are the
//                                    centres the degrees give and
//                                    J = sum_j sum_q u_jq^m |x_j - v_q|^2
//   fuzzy silhouette           FS  = sum_j w_j s_j / sum_j w_j, in [-1, 1], where
//                                    w_j is record j's highest degree less its
//                                    second highest and s_j its crisp silhouette
//                                    (b_j - a_j) / max(a_j, b_j) in the partition
//                                    by highest degree (the first of equal ones):
//                                    a_j the mean Euclidean distance to the other
//                                    records of its cluster, b_j the least mean
//                                    distance to the records of another cluster;
//                                    s_j = 0 when j is alone in its cluster or no
//                                    other cluster has a record.
// Higher PC, MPC and FS, lower PE and XB mark the clearer partition.  An
// index that is not defined is NaN: MPC, XB and FS for c = 1, XB when a
// cluster has no weight (every u_jq^m 0), FS when every w_j is 0.  XB is
// +inf when two centres coincide.
//
// The silhouette takes every pair of records, so on large tables it is
// computed over a sample (val_sample): the records of the sample and their
// distances among themselves only.
//
// Results are the same bit for bit for any number of threads: the sums run
// over chunks of FCM_CHUNK records whatever the pool, each in record order,
// added in chunk order.  The functions keep no state; several may run at
// once on different data.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

struct POOL;

// Result codes.
enum {
  VAL_OK = 0,
  VAL_NOMEM = -1,
  VAL_ARGS = -2,  // n < 1, p < 1, c < 1, m <= 1, or a sample index out of range
};

// The indices, in the order of val_names.
enum { VAL_PC, VAL_MPC, VAL_PE, VAL_XB, VAL_FS, VAL_COUNT };

struct VALNAME {
  const char *key;    // short name: "pc", "mpc", "pe", "xb", "fs"
  const char *title;  // "partition coefficient", ...
  bool higher;        // higher values mark the clearer partition
};
extern const VALNAME val_names[VAL_COUNT];

struct VALIDX {
  double index[VAL_COUNT] = {};  // by VAL_PC ... VAL_FS
  int sampled = 0;               // records the silhouette was computed over
  std::vector<int> crisp;        // c: records whose highest degree is in the cluster
  std::vector<double> size;      // c: sum_j u_jq, the cluster's fuzzy size
  double objective = NAN;        // J of Xie-Beni; NaN where XB is
  double separation = NAN;       // min_{q<r} |v_q - v_r|^2; NaN where XB is
  int close[2] = {-1, -1};       // q < r of the closest centres; -1 where XB is NaN
};

// Records of the silhouette's sample at most.
constexpr int VAL_SAMPLE = 5000;

// The records the silhouette is computed over: all n when n <= limit,
// otherwise limit of them drawn uniformly without repetition (selection
// sampling from a 64-bit Mersenne Twister seeded with seed, whose raw
// output the C++ standard fixes), in increasing order.  limit >= 1.
std::vector<int> val_sample(int n, int limit, uint64_t seed);

// The indices of the degrees u (n rows of c) of records x (n rows of p)
// with fuzzifier m, the silhouette over the records in sample (increasing
// indices below n; empty: every record), on the pool's threads when one is
// given.  VAL_OK, VAL_NOMEM or VAL_ARGS.
int val_indices(const double *x, int n, int p, const double *u, int c, double m, const std::vector<int> &sample,
                POOL *pool, VALIDX *out);

// Degenerate results: degrees nearly even (c >= 2 and PC within VAL_EVEN of
// 1/c); a cluster of (near) zero size: no record has its highest degree
// there, or its fuzzy size is below VAL_EMPTY times an even share n/c; or
// two clusters in one: the squared distance of the closest centres at most
// VAL_COINCIDE times the objective per record, J/n (so XB at least
// 1/VAL_COINCIDE; the centres lie closer than a thousandth of the records'
// typical distance to their centres).
constexpr double VAL_EVEN = 1e-3;
constexpr double VAL_EMPTY = 1e-3;
constexpr double VAL_COINCIDE = 1e-6;

struct VALVERDICT {
  bool even = false;       // the degrees are nearly even
  std::vector<int> empty;  // clusters of (near) zero size, in increasing order
  bool coincide = false;   // the centres of VALIDX::close all but coincide
  bool degenerate() const { return even || !empty.empty() || coincide; }
};
VALVERDICT val_verdict(const VALIDX &v, int n);

// Whether value a of the index is better than b (NaN is never better; a
// number is better than NaN).
bool val_better(int index, double a, double b);
