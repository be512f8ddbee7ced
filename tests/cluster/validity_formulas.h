// The validity indices written out as their formulas, in plain loops over
// every record and every pair of records: what the tests compare the
// program's values with.  x holds n rows of p values, u n rows of c degrees
// (c >= 2).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cluster/validity.h"

// Computes cluster centres first, as means weighted by degrees to the power m, since compactness
// and separation are both measured from them. The silhouette part then ignores the centres: it
// gives each record the label of its highest degree and works from distances between records
// alone. The results come back in one array indexed by the VAL_ constants.
inline std::array<double, VAL_COUNT> indices_by_formulas(const std::vector<double> &x, int p,
                                                         const std::vector<double> &u, int c, double m) {
  const size_t P = static_cast<size_t>(p), C = static_cast<size_t>(c), n = x.size() / P;
  auto U = [&](size_t j, size_t q) { return u[j * C + q]; };
  auto X = [&](size_t j, size_t a) { return x[j * P + a]; };
  std::array<double, VAL_COUNT> v;
  double pc = 0, pe = 0;
  for (size_t j = 0; j < n; j++)
    for (size_t q = 0; q < C; q++) {
      pc += U(j, q) * U(j, q);
      // A zero degree adds nothing, the limit of u log u; computing it would give 0 times minus
      // infinity, a NaN.
      if (U(j, q) > 0) pe -= U(j, q) * std::log(U(j, q));
    }
  v[VAL_PC] = pc / n;
  // The 1.0 keeps the division real. With c = 2, even degrees give pc / n = 0.5 and the index 0;
  // crisp ones give 1.
  v[VAL_MPC] = 1 - c / (c - 1.0) * (1 - pc / n);
  v[VAL_PE] = pe / n;
  std::vector<std::vector<double>> centre(C, std::vector<double>(P));
  for (size_t q = 0; q < C; q++) {
    double w = 0;
    for (size_t j = 0; j < n; j++) w += std::pow(U(j, q), m);
    for (size_t a = 0; a < P; a++) {
      double s = 0;
      for (size_t j = 0; j < n; j++) s += std::pow(U(j, q), m) * X(j, a);
      centre[q][a] = s / w;
    }
  }
  double jm = 0, sep = INFINITY;
  for (size_t j = 0; j < n; j++)
    for (size_t q = 0; q < C; q++) {
      double d = 0;
      for (size_t a = 0; a < P; a++) d += std::pow(X(j, a) - centre[q][a], 2);
      jm += std::pow(U(j, q), m) * d;
    }
  for (size_t q = 0; q < C; q++)
    for (size_t r = 0; r < C; r++) {
      if (q == r) continue;
      double d = 0;
      for (size_t a = 0; a < P; a++) d += std::pow(centre[q][a] - centre[r][a], 2);
      sep = std::min(sep, d);
    }
  v[VAL_XB] = jm / (n * sep);
  std::vector<size_t> label(n);
  // Labels start at 0 and only a strictly higher degree replaces them, so ties go to the lowest
  // cluster.
  for (size_t j = 0; j < n; j++)
    for (size_t q = 1; q < C; q++)
      if (U(j, q) > U(j, label[j])) label[j] = q;
  double num = 0, den = 0;
  for (size_t j = 0; j < n; j++) {
    std::vector<double> sum(C, 0.0), cnt(C, 0.0);
    for (size_t i = 0; i < n; i++) {
      if (i == j) continue;
      double d = 0;
      for (size_t a = 0; a < P; a++) d += std::pow(X(i, a) - X(j, a), 2);
      sum[label[i]] += std::sqrt(d);
      cnt[label[i]]++;
    }
    const size_t own = label[j];
    double s = 0;
    // A record alone in its cluster keeps s = 0, as does one with no other cluster occupied, where
    // b stays infinite. With a = 1 and b = 4, s is 0.75.
    if (cnt[own] > 0) {
      double a = sum[own] / cnt[own], b = INFINITY;
      for (size_t q = 0; q < C; q++)
        if (q != own && cnt[q] > 0) b = std::min(b, sum[q] / cnt[q]);
      if (b < INFINITY) s = (b - a) / std::max(a, b);
    }
    std::vector<double> row(u.begin() + static_cast<long>(j * C), u.begin() + static_cast<long>((j + 1) * C));
    // Reverse iterators sort in descending order, so degrees 0.2, 0.7, 0.1 give the weight 0.7 -
    // 0.2 = 0.5.
    std::sort(row.rbegin(), row.rend());
    num += (row[0] - row[1]) * s;
    den += row[0] - row[1];
  }
  v[VAL_FS] = num / den;
  return v;
}
