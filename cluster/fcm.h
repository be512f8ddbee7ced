// Fuzzy c-means: c clusters of n records of p numeric values each.
//
// The objective is J = sum_j sum_q u_jq^m d_jq, with d_jq the squared
// Euclidean distance of record j to centre q and the fuzzifier m > 1.  An
// iteration computes the degrees from the current centres,
//   u_jq = d_jq^(-1/(m-1)) / sum_r d_jr^(-1/(m-1))
// (a record lying exactly on a centre belongs to the first such centre
// alone), then the centres as the u^m-weighted means of the records.  Its
// objective J(U_t, V_{t-1}) never increases from one iteration to the next.
//
// Results are the same bit for bit for any number of threads: records are
// cut into chunks of FCM_CHUNK whatever the pool's size, each chunk's
// partial sums are formed in record order, and the partial sums are added
// in chunk order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct POOL;

// Records per chunk of the parallel passes.
constexpr int FCM_CHUNK = 1024;

// Multiply-adds of a pass below which it runs on the calling thread alone:
// waking the pool's threads for it would take longer (a pass of the pool
// costs tens to hundreds of microseconds on a busy machine).
constexpr double FCM_POOL_WORK = 1 << 18;

// Result codes.
enum {
  FCM_OK = 0,
  FCM_NOMEM = -1,  // out of memory
  FCM_ARGS = -2,   // bad arguments: n < c, c < 1, p < 1, m <= 1, ...
};

struct FCMPARAMS {
  int clusters = 2;       // c, 1 .. n
  double m = 2.0;         // fuzzifier, > 1
  double tol = 1e-6;      // stop once no degree changed by tol or more
  int max_iter = 500;     // iterations at most, >= 1
  POOL *pool = nullptr;   // workers for the record passes; null: the caller alone
  int together = 0;       // fcm_cluster's runs side by side at most; 0: as many as fit
};

// One iteration as it is reported: its number (from 1), the objective of
// the degrees it computed with the centres they came from, and the largest
// change of a degree against the iteration before (the first against 0).
struct FCMSTEP {
  int restart;   // 0 .. restarts-1 (0 from fcm_run)
  int iter;
  double objective;
  double change;
};
using FCMPROGRESS = std::function<void(const FCMSTEP &)>;

struct FCMRESULT {
  std::vector<double> degrees;  // n rows of c degrees
  std::vector<double> centres;  // c rows of p values, after the last iteration
  double objective = 0.0;       // of the degrees, as in FCMSTEP
  double change = 0.0;          // largest change in the last iteration
  int iterations = 0;
  bool converged = false;       // the last change was below tol
  int restart = 0;              // the run that was kept (fcm_cluster)
};

// Iterates from the c initial centres (c rows of p values) until the
// largest change of a degree is below tol or max_iter iterations have run.
// x holds n rows of p values.  progress, when given, is called after every
// iteration.  FCM_OK, FCM_NOMEM or FCM_ARGS.
int fcm_run(const double *x, int n, int p, const FCMPARAMS &par, const double *init,
            FCMRESULT *res, const FCMPROGRESS &progress = {});

// Seeded initial centres (greedy k-means++ seeding): the first a uniformly
// chosen record; for each further one, 2 + floor(ln c) records drawn with
// probability proportional to their squared distance to the nearest centre
// chosen so far, of which the one leaving the smallest sum of squared
// distances to the nearest centre is taken (the first of equal ones); a
// uniformly drawn record when every record lies on a centre (taking as
// many draws as the others, so that a seeding always takes the same
// number).  Draws come from a 64-bit Mersenne Twister whose state `rng`
// carries from call to call; the raw output of that generator is fixed by
// the C++ standard, so a seed gives the same centres everywhere.  centres
// receives c rows of p values.  The distances are computed on the pool's
// threads when one is given; the centres are the same.
struct FCMRNG;
FCMRNG *fcm_rng_create(uint64_t seed);
void fcm_rng_delete(FCMRNG *rng);
int fcm_seed(const double *x, int n, int p, int c, FCMRNG *rng, double *centres, POOL *pool = nullptr);

// restarts runs of fcm_run, each from fcm_seed with one generator seeded
// with seed, keeping the one of lowest objective (the earliest among
// equal ones).  Every start is drawn first, as by seedings one after
// another from that generator (a restart per thread); then runs iterate
// side by side, as many at once as keep their degrees within 64 MB
// together (and at most par.together when that is above 0), each
// iteration one pass of the pool over the chunks of all of them, so that
// the restarts of a small table use the threads one run leaves idle; runs
// too small for the pool (below FCM_POOL_WORK an iteration) go a run per
// thread instead.  Each run's arithmetic, and so the result, is that of
// the runs made one after another.  progress is called after each
// iteration of each run, one call at a time: on the calling thread (for
// runs side by side, in restart order), or for runs a run per thread on
// those threads, in each run's order.  FCM_OK, FCM_NOMEM or FCM_ARGS (also
// for restarts < 1).
int fcm_cluster(const double *x, int n, int p, const FCMPARAMS &par, uint64_t seed, int restarts,
                FCMRESULT *res, const FCMPROGRESS &progress = {});

// The cluster of each record by hardened membership: the first cluster of
// its largest degree.
std::vector<int> fcm_harden(const std::vector<double> &degrees, int c);
