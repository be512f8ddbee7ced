// The inner loop of map/assign.h over all objects, for the translation
// units that compile it for one instruction set each (assign.cpp:
// portable; assign_avx2.cpp: AVX2).  Internal to map/assign.
//
// A block of points: the costs of each point over all objects.  Each
// point's cost of cluster q receives (u[j][q]^alpha + beta) * d(j) for j =
// 0 .. n-1 in that order, exactly as the membership computation adds them,
// with the distance d(j) formed as dv_fromtab forms it over real
// attributes: the differences object - point in double, their squares
// added from the first coordinate on (the coordinates come in the order
// dv_fromtab visits the attributes).  Four points share a vector and V
// vectors are worked on together, with the costs of C clusters in
// registers; the objects come in tiles that stay in the cache while every
// vector block goes over them.
//
// Leaving out d <= 0.  A distance is a sum of squares, so it is either
// above 0, +0 or not a number, and a lane whose distance is +0 adds w * 0 =
// +-0 when the weight w is finite.  A cost starts at +0 and only a sum of
// two -0 is -0, so a cost is never -0, and adding +-0 leaves it as it is:
// with finite weights the sum is the one that skipping the object gives,
// and no lane needs a mask.  Only with a weight that is not finite (an
// infinite membership offset) is each term masked (`mask`).  A distance
// that is not a number compares false with 0 and so is kept, as the
// membership computation keeps it.
#pragma once

#include <cstddef>

// What the kernel needs for a block of points.
struct ASGBLOCK {
  const double *obj;  // n * d object coordinates, object after object
  const double *w;    // n * c weights, object after object
  int n, d, c;
  const double *pt;   // d * npt point coordinates, pt[i * npt + p]
  int npt;            // a multiple of ASG_BLOCK; lanes beyond the points are padding
  bool mask;          // some weight is not finite: mask the terms of d <= 0
  double *acc;        // c * npt costs, acc[q * npt + p]; zero on entry
};

constexpr int ASG_BLOCK = 16;  // points: the widest block the kernel works on

using ASGFN = void (*)(const ASGBLOCK &b);
void asg_kernel_portable(const ASGBLOCK &b);
#if defined(__x86_64__) || defined(__i386__)
void asg_kernel_avx2(const ASGBLOCK &b);
#endif

#ifdef ASSIGN_KERNEL_BODY
#include "map/vec4.h"

namespace {

constexpr int TILE = 256;  // objects per tile

// D coordinates (0: b.d of them), C clusters from q0 on, V vectors of
// points, over the objects j0 .. j1-1.
template <int D, int C, int V, bool MASK>
void asg_tile(const ASGBLOCK &b, int q0, int j0, int j1) {
  const size_t npt = static_cast<size_t>(b.npt);
  const int d = D ? D : b.d;
  for (size_t p = 0; p < npt; p += 4 * V) {
    v4d a[C][V];
#pragma GCC unroll 8
    for (int q = 0; q < C; q++)
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) a[q][v] = load4(b.acc + (q0 + q) * npt + p + 4 * v);
    const double *pt = b.pt + p;
    for (int j = j0; j < j1; j++) {
      const double *o = b.obj + static_cast<size_t>(j) * d;
      v4d dist[V];
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) {
        v4d e = o[0] - load4(pt + 4 * v);
        dist[v] = e * e;
      }
#pragma GCC unroll 8
      for (int i = 1; i < d; i++) {
        const double oi = o[i];
#pragma GCC unroll 4
        for (int v = 0; v < V; v++) {
          v4d e = oi - load4(pt + i * npt + 4 * v);
          dist[v] += e * e;
        }
      }
      const double *wj = b.w + static_cast<size_t>(j) * b.c + q0;
#pragma GCC unroll 8
      for (int q = 0; q < C; q++) {
        const double wq = wj[q];
#pragma GCC unroll 4
        for (int v = 0; v < V; v++) {
          if constexpr (MASK) a[q][v] += unless_nonpositive(wq * dist[v], dist[v]);
          else a[q][v] += wq * dist[v];
        }
      }
    }
#pragma GCC unroll 8
    for (int q = 0; q < C; q++)
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) store4(b.acc + (q0 + q) * npt + p + 4 * v, a[q][v]);
  }
}

// Point vectors worked on together: as many as keep the costs, the points'
// coordinates and the distances of D coordinates (0: any number) and C
// clusters in the sixteen vector registers, one left for a difference.
constexpr int vectors(int D, int C) {
  return D == 0 ? 1 : 4 * (C + D + 1) <= 15 ? 4 : 2 * (C + D + 1) <= 15 ? 2 : 1;
}

// C clusters from q0 on.
template <int D, int C>
void asg_clusters(const ASGBLOCK &b, int q0, int j0, int j1) {
  constexpr int V = vectors(D, C);
  static_assert(4 * V <= ASG_BLOCK);
  if (b.mask) asg_tile<D, C, V, true>(b, q0, j0, j1);
  else asg_tile<D, C, V, false>(b, q0, j0, j1);
}

template <int D>
void asg_dims(const ASGBLOCK &b) {
  for (int j0 = 0; j0 < b.n; j0 += TILE) {
    const int j1 = b.n - j0 < TILE ? b.n : j0 + TILE;
    for (int q0 = 0; q0 < b.c; q0 += 8) {
      switch (b.c - q0 < 8 ? b.c - q0 : 8) {
        case 1: asg_clusters<D, 1>(b, q0, j0, j1); break;
        case 2: asg_clusters<D, 2>(b, q0, j0, j1); break;
        case 3: asg_clusters<D, 3>(b, q0, j0, j1); break;
        case 4: asg_clusters<D, 4>(b, q0, j0, j1); break;
        case 5: asg_clusters<D, 5>(b, q0, j0, j1); break;
        case 6: asg_clusters<D, 6>(b, q0, j0, j1); break;
        case 7: asg_clusters<D, 7>(b, q0, j0, j1); break;
        default: asg_clusters<D, 8>(b, q0, j0, j1); break;
      }
    }
  }
}

void asg_block(const ASGBLOCK &b) {
  switch (b.d) {
    case 1: asg_dims<1>(b); break;
    case 2: asg_dims<2>(b); break;
    case 3: asg_dims<3>(b); break;
    case 4: asg_dims<4>(b); break;
    case 5: asg_dims<5>(b); break;
    case 6: asg_dims<6>(b); break;
    case 7: asg_dims<7>(b); break;
    case 8: asg_dims<8>(b); break;
    default: asg_dims<0>(b); break;
  }
}

}  // namespace
#endif
