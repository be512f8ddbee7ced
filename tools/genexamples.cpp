// genexamples OUTDIR: writes the example description files and data tables
// (blobs, mixed, line) into OUTDIR.
//
// Everything is synthetic and seeded: the raw 32-bit output of std::mt19937
// is fully defined by the C++ standard, and every number derived from it here
// uses only +, -, * and / (normal deviates are Irwin-Hall sums of twelve
// uniforms, not Box-Muller), so the files are byte-identical on every run and
// on every conforming platform.  The data values are rounded to what the
// tables print before the cluster memberships are computed, so the degrees
// belong to exactly the numbers the viewer reads.
//
// Memberships come from fuzzy c-means with exponent 2 (cluster/fcm.h): for
// squared distances d_q of a record to the centres, u_q = (1/d_q) /
// sum_r (1/d_r), and the centres are the u^2-weighted means of the records.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cluster/fcm.h"
#include "util/numconv.h"

namespace {

class Rng {
 public:
  explicit Rng(std::uint32_t seed) : gen_(seed) {}
  // Uniform in [0, 1) with 32 random bits.
  double uniform() { return static_cast<double>(gen_()) / 4294967296.0; }
  // Approximately standard normal: the sum of twelve uniforms has mean 6 and
  // variance 1, and needs no library function whose last bit may vary.
  double normal() {
    double s = 0.0;
    for (int i = 0; i < 12; i++) s += uniform();
    return s - 6.0;
  }
  // Uniform integer in [0, n); the modulo bias is irrelevant for our n.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(gen_() % n); }

 private:
  std::mt19937 gen_;
};

// Rounds to the given number of decimals the way the table prints it, so the
// clustering sees the values the viewer will read.
double rounded(double v, int decimals) {
  char text[64];
  num_snprintf(text, sizeof text, "%.*f", decimals, v);
  return num_strtod(text, nullptr);
}

using Matrix = std::vector<std::vector<double>>;  // rows of records or centres

double sqrdist(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); i++) {
    double d = a[i] - b[i];
    s += d * d;
  }
  return s;
}

// Fuzzy c-means, exponent 2, as memshade-cluster runs it (cluster/fcm.h),
// but from centres of its own choosing: a seeded record, then the record
// farthest from all chosen so far, which separates well-formed groups
// reliably.  Returns one row of c degrees per record.
Matrix fuzzy_cmeans(const Matrix &x, int c, Rng &rng) {
  const std::size_t n = x.size();
  Matrix centres;
  centres.push_back(x[rng.below(n)]);
  while (static_cast<int>(centres.size()) < c) {
    std::size_t best = 0;
    double bestd = -1.0;
    for (std::size_t j = 0; j < n; j++) {
      double dmin = INFINITY;
      for (const auto &v : centres) dmin = std::fmin(dmin, sqrdist(x[j], v));
      if (dmin > bestd) bestd = dmin, best = j;
    }
    centres.push_back(x[best]);
  }

  const std::size_t p = x[0].size();
  std::vector<double> flat, init;
  for (const auto &r : x) flat.insert(flat.end(), r.begin(), r.end());
  for (const auto &v : centres) init.insert(init.end(), v.begin(), v.end());
  FCMPARAMS par;
  par.clusters = c;
  par.tol = 1e-12;
  par.max_iter = 500;
  FCMRESULT res;
  if (fcm_run(flat.data(), static_cast<int>(n), static_cast<int>(p), par, init.data(), &res) != FCM_OK) {
    std::fprintf(stderr, "genexamples: fuzzy c-means failed\n");
    std::exit(1);
  }
  Matrix u(n);
  for (std::size_t j = 0; j < n; j++)
    u[j].assign(res.degrees.begin() + static_cast<long>(j * c), res.degrees.begin() + static_cast<long>((j + 1) * c));
  return u;
}

// Columns rescaled to mean 0 and population standard deviation 1.
Matrix standardised(const Matrix &x) {
  Matrix z = x;
  const std::size_t n = x.size();
  for (std::size_t a = 0; a < x[0].size(); a++) {
    double mean = 0.0;
    for (const auto &r : x) mean += r[a];
    mean /= static_cast<double>(n);
    double var = 0.0;
    for (const auto &r : x) var += (r[a] - mean) * (r[a] - mean);
    double sd = std::sqrt(var / static_cast<double>(n));
    for (auto &r : z) r[a] = sd > 0.0 ? (r[a] - mean) / sd : 0.0;
  }
  return z;
}

template <typename T>
void shuffle(std::vector<T> &v, Rng &rng) {
  for (std::size_t i = v.size(); i > 1; i--) std::swap(v[i - 1], v[rng.below(i)]);
}

struct Params {
  double msexp = 2.0;   // membership exponent
  double msoff = 0.0;   // membership offset
  double trexp = 1.0;   // transformation exponent
  int nbcnt = 0;        // neighbour count, 0: all objects
  bool normalized = false;
};

std::string real16(double v) {
  char text[64];
  num_snprintf(text, sizeof text, "%.16g", v);
  return text;
}

// The cluster-set section in its canonical layout.
void write_ptlset(FILE *f, const Params &p, const Matrix &u) {
  std::fprintf(f, "ptlset = {\n");
  std::fprintf(f, "  params = %s, %s, %s, %d%s;\n", real16(p.msexp).c_str(), real16(p.msoff).c_str(),
               real16(p.trexp).c_str(), p.nbcnt, p.normalized ? ", normalized" : "");
  std::fprintf(f, "  msdegs = {\n");
  for (std::size_t j = 0; j < u.size(); j++) {
    std::fprintf(f, "    { ");
    for (std::size_t q = 0; q < u[j].size(); q++)
      std::fprintf(f, "%s%s", q ? ", " : "", real16(u[j][q]).c_str());
    std::fprintf(f, j + 1 < u.size() ? " },\n" : " } };\n");
  }
  std::fprintf(f, "};\n");
}

FILE *open_out(const std::string &dir, const char *name) {
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "w");
  if (!f) std::perror(path.c_str());
  return f;
}

bool close_out(FILE *f) { return std::fclose(f) == 0; }

// blobs: two real attributes, three round groups of 50, all objects counted.
bool make_blobs(const std::string &dir) {
  Rng rng(20240501u);
  const double centre[3][2] = {{2.0, 3.0}, {7.0, 8.0}, {8.5, 2.5}};
  const double spread[3] = {0.9, 1.1, 0.7};
  Matrix x;
  for (int g = 0; g < 3; g++)
    for (int i = 0; i < 50; i++)
      x.push_back({rounded(centre[g][0] + spread[g] * rng.normal(), 3),
                   rounded(centre[g][1] + spread[g] * rng.normal(), 3)});
  shuffle(x, rng);
  Matrix u = fuzzy_cmeans(x, 3, rng);

  FILE *t = open_out(dir, "blobs.tab");
  if (!t) return false;
  std::fprintf(t, "x\ty\n");
  for (const auto &r : x) num_fprintf(t, "%.3f\t%.3f\n", r[0], r[1]);
  FILE *c = open_out(dir, "blobs.cls");
  if (!c) return close_out(t), false;
  std::fprintf(c, "// Three groups in the plane; made by tools/genexamples, do not edit.\n");
  std::fprintf(c, "dom(x) = IR;\n");
  std::fprintf(c, "dom(y) = IR;\n");
  write_ptlset(c, Params{}, u);
  return close_out(t) & close_out(c);
}

// mixed: a nominal attribute first, three real ones on very different scales
// and an integer count; four groups; the cluster set is normalised and uses
// the 5 nearest objects.
bool make_mixed(const std::string &dir) {
  Rng rng(77031u);
  const char *kinds[4] = {"north", "south", "east", "west"};
  const double centre[4][4] = {
      {2.0, 150.0, -0.5, 4.0}, {7.5, 420.0, 0.6, 15.0}, {3.0, 380.0, 0.2, 9.0}, {8.0, 180.0, -0.8, 22.0}};
  const double spread[4] = {0.8, 45.0, 0.15, 2.0};
  struct Rec {
    int kind;
    std::vector<double> num;  // x, y, z, count
  };
  std::vector<Rec> recs;
  for (int g = 0; g < 4; g++)
    for (int i = 0; i < 30; i++) {
      Rec r;
      // Mostly the group's own kind, sometimes another one, so the nominal
      // column is informative but not a copy of the group.
      r.kind = rng.uniform() < 0.8 ? g : static_cast<int>(rng.below(4));
      for (int a = 0; a < 3; a++)
        r.num.push_back(rounded(centre[g][a] + spread[a] * rng.normal(), a == 2 ? 3 : 2));
      double cnt = std::floor(centre[g][3] + spread[3] * rng.normal() + 0.5);
      r.num.push_back(cnt < 0.0 ? 0.0 : cnt);
      recs.push_back(r);
    }
  shuffle(recs, rng);
  Matrix x;
  for (const auto &r : recs) x.push_back(r.num);
  Matrix u = fuzzy_cmeans(standardised(x), 4, rng);

  FILE *t = open_out(dir, "mixed.tab");
  if (!t) return false;
  std::fprintf(t, "kind\tx\ty\tz\tcount\n");
  for (const auto &r : recs)
    num_fprintf(t, "%s\t%.2f\t%.2f\t%.3f\t%d\n", kinds[r.kind], r.num[0], r.num[1], r.num[2],
                 static_cast<int>(r.num[3]));
  FILE *c = open_out(dir, "mixed.cls");
  if (!c) return close_out(t), false;
  std::fprintf(c, "// A nominal attribute, three real ones and a count; four groups,\n"
                  "// clustered on standardised values.  Made by tools/genexamples, do not edit.\n");
  std::fprintf(c, "dom(kind) = { north, south, east, west };\n");
  std::fprintf(c, "dom(x) = IR [0, 10];\n");
  std::fprintf(c, "dom(y) = IR;\n");
  std::fprintf(c, "dom(z) = IR [-1, 1];\n");
  std::fprintf(c, "dom(count) = ZZ [0, 30];\n");
  Params p;
  p.nbcnt = 5;
  p.normalized = true;
  write_ptlset(c, p, u);
  return close_out(t) & close_out(c);
}

// line: one real attribute, two groups along it.
bool make_line(const std::string &dir) {
  Rng rng(4242u);
  Matrix x;
  for (int g = 0; g < 2; g++)
    for (int i = 0; i < 30; i++) x.push_back({rounded((g ? 6.0 : 2.0) + 0.8 * rng.normal(), 3)});
  shuffle(x, rng);
  Matrix u = fuzzy_cmeans(x, 2, rng);

  FILE *t = open_out(dir, "line.tab");
  if (!t) return false;
  std::fprintf(t, "t\n");
  for (const auto &r : x) num_fprintf(t, "%.3f\n", r[0]);
  FILE *c = open_out(dir, "line.cls");
  if (!c) return close_out(t), false;
  std::fprintf(c, "// Two groups on a line; made by tools/genexamples, do not edit.\n");
  std::fprintf(c, "dom(t) = IR;\n");
  write_ptlset(c, Params{}, u);
  return close_out(t) & close_out(c);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  bool ok = make_blobs(dir) & make_mixed(dir) & make_line(dir);
  return ok ? 0 : 1;
}
