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

inline std::array<double, VAL_COUNT> indices_by_formulas(const std::vector<double> &x, int p, const std::vector<double> &u,
                                                       int c, double m) {
  const int n = static_cast<int>(x.size()) / p;
  auto U = [&](int j, int q) { return u[static_cast<size_t>(j) * c + q]; };
  auto X = [&](int j, int a) { return x[static_cast<size_t>(j) * p + a]; };
  std::array<double, VAL_COUNT> v;
  double pc = 0, pe = 0;
  for (int j = 0; j < n; j++)
    for (int q = 0; q < c; q++) {
      pc += U(j, q) * U(j, q);
      if (U(j, q) > 0) pe -= U(j, q) * std::log(U(j, q));
    }
  v[VAL_PC] = pc / n;
  v[VAL_MPC] = 1 - c / (c - 1.0) * (1 - pc / n);
  v[VAL_PE] = pe / n;
  std::vector<std::vector<double>> centre(static_cast<size_t>(c), std::vector<double>(static_cast<size_t>(p)));
  for (int q = 0; q < c; q++) {
    double w = 0;
    for (int j = 0; j < n; j++) w += std::pow(U(j, q), m);
    for (int a = 0; a < p; a++) {
      double s = 0;
      for (int j = 0; j < n; j++) s += std::pow(U(j, q), m) * X(j, a);
      centre[static_cast<size_t>(q)][static_cast<size_t>(a)] = s / w;
    }
  }
  double jm = 0, sep = INFINITY;
  for (int j = 0; j < n; j++)
    for (int q = 0; q < c; q++) {
      double d = 0;
      for (int a = 0; a < p; a++) d += std::pow(X(j, a) - centre[static_cast<size_t>(q)][static_cast<size_t>(a)], 2);
      jm += std::pow(U(j, q), m) * d;
    }
  for (int q = 0; q < c; q++)
    for (int r = 0; r < c; r++) {
      if (q == r) continue;
      double d = 0;
      for (int a = 0; a < p; a++)
        d += std::pow(centre[static_cast<size_t>(q)][static_cast<size_t>(a)] - centre[static_cast<size_t>(r)][static_cast<size_t>(a)], 2);
      sep = std::min(sep, d);
    }
  v[VAL_XB] = jm / (n * sep);
  std::vector<int> label(static_cast<size_t>(n));
  for (int j = 0; j < n; j++) {
    int best = 0;
    for (int q = 1; q < c; q++)
      if (U(j, q) > U(j, best)) best = q;
    label[static_cast<size_t>(j)] = best;
  }
  double num = 0, den = 0;
  for (int j = 0; j < n; j++) {
    std::vector<double> sum(static_cast<size_t>(c), 0.0);
    std::vector<int> cnt(static_cast<size_t>(c), 0);
    for (int i = 0; i < n; i++) {
      if (i == j) continue;
      double d = 0;
      for (int a = 0; a < p; a++) d += std::pow(X(i, a) - X(j, a), 2);
      sum[static_cast<size_t>(label[static_cast<size_t>(i)])] += std::sqrt(d);
      cnt[static_cast<size_t>(label[static_cast<size_t>(i)])]++;
    }
    const int own = label[static_cast<size_t>(j)];
    double s = 0;
    if (cnt[static_cast<size_t>(own)] > 0) {
      double a = sum[static_cast<size_t>(own)] / cnt[static_cast<size_t>(own)], b = INFINITY;
      for (int q = 0; q < c; q++)
        if (q != own && cnt[static_cast<size_t>(q)] > 0) b = std::min(b, sum[static_cast<size_t>(q)] / cnt[static_cast<size_t>(q)]);
      if (b < INFINITY) s = (b - a) / std::max(a, b);
    }
    std::vector<double> row(u.begin() + static_cast<long>(j) * c, u.begin() + static_cast<long>(j + 1) * c);
    std::sort(row.rbegin(), row.rend());
    num += (row[0] - row[1]) * s;
    den += row[0] - row[1];
  }
  v[VAL_FS] = num / den;
  return v;
}

