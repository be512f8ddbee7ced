// The engine's k = 0 inner loop, for the translation units that compile
// it for one instruction set each (engine.cpp: portable; engine_avx2.cpp:
// AVX2).  Internal to the engine.
//
// One row of the map: the costs of its pixels over all objects.  Each
// pixel's cost of cluster q receives (u[j][q]^alpha + beta) * d(j) for j
// = 0 .. n-1 in that order, exactly as the membership computation adds
// them, with the distance d(j) = dx * dx + dy^2 formed as dv_fromtab forms
// it.  Four pixels share a vector and V vectors are worked on together,
// with the costs of C clusters in registers; the objects come in tiles
// that stay in the cache while every pixel block of the row goes over them.
//
// Leaving out d <= 0 without a branch per pixel: such a lane adds +0
// instead of its term.  A cost starts at +0 and only a sum of two -0 is -0,
// so a cost is never -0, and adding +0 leaves it as it is; so the sums are
// the ones that skipping the object gives.  A distance that is not a
// number compares false with 0 and so is kept.
#pragma once

#include <cstddef>

// What the kernel needs for one row.
struct K0ROW {
  const double *ox;   // n horizontal object values (0 when both axes are one attribute)
  const double *dy2;  // n squared vertical differences to the row
  const double *w;    // n * c weights, object after object
  int n, c;
  const double *hx;   // npx pixel values (0 when both axes are one attribute)
  int npx;            // a multiple of K0_BLOCK; lanes beyond the area are padding
  double *acc;        // c * npx costs, acc[q * npx + p]; zero on entry
};

constexpr int K0_BLOCK = 16;  // pixels: the widest block a kernel works on

using K0FN = void (*)(const K0ROW &row);
void k0_portable(const K0ROW &row);
#if defined(__x86_64__) || defined(__i386__)
void k0_avx2(const K0ROW &row);
#endif

#ifdef ENGINE_KERNEL_BODY
#include "map/vec4.h"

namespace {

constexpr int TILE = 512;  // objects per tile: about 20 kB for three clusters

// Adds the terms of object j to the costs a of C clusters from q0 on, for
// the V pixel vectors hx.  MASK: some distance may be <= 0.
template <int C, int V, bool MASK>
inline void k0_object(const K0ROW &r, int q0, int j, const v4d (&hx)[V], v4d (&a)[C][V]) {
  const double ox = r.ox[j], dy2 = r.dy2[j];
  const double *wj = r.w + static_cast<size_t>(j) * r.c + q0;
  v4d d[V];
#pragma GCC unroll 4
  for (int v = 0; v < V; v++) {
    v4d dx = ox - hx[v];
    d[v] = dx * dx + dy2;
  }
#pragma GCC unroll 8
  for (int q = 0; q < C; q++) {
    const double wq = wj[q];
#pragma GCC unroll 4
    for (int v = 0; v < V; v++) {
      if constexpr (MASK) a[q][v] += unless_nonpositive(wq * d[v], d[v]);
      else a[q][v] += wq * d[v];
    }
  }
}

// ZEROS: some dy^2 of the tile j0 .. j1-1 is 0.
template <int C, int V, bool ZEROS>
void k0_chunk(const K0ROW &r, int q0, int j0, int j1) {
  const size_t npx = static_cast<size_t>(r.npx);
  for (size_t p = 0; p < npx; p += 4 * V) {
    v4d hx[V], a[C][V];
#pragma GCC unroll 4
    for (int v = 0; v < V; v++) hx[v] = load4(r.hx + p + 4 * v);
#pragma GCC unroll 8
    for (int q = 0; q < C; q++)
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) a[q][v] = load4(r.acc + (q0 + q) * npx + p + 4 * v);
    for (int j = j0; j < j1; j++) {
      // dx * dx + dy^2 with dy^2 > 0 (or not a number) is above 0 (or not
      // a number) whatever dx is, so only an object in the row's vertical
      // value can have a distance to leave out: there alone the lanes are
      // masked.
      if (!ZEROS || r.dy2[j] != 0) k0_object<C, V, false>(r, q0, j, hx, a);
      else k0_object<C, V, true>(r, q0, j, hx, a);
    }
#pragma GCC unroll 8
    for (int q = 0; q < C; q++)
#pragma GCC unroll 4
      for (int v = 0; v < V; v++) store4(r.acc + (q0 + q) * npx + p + 4 * v, a[q][v]);
  }
}

// C clusters from q0 on, with as many pixel vectors as keep the costs in
// about eight registers.
template <int C>
void k0_clusters(const K0ROW &r, int q0, int j0, int j1, bool zeros) {
  constexpr int V = C <= 2 ? 4 : C <= 4 ? 2 : 1;
  static_assert(4 * V <= K0_BLOCK);
  if (zeros) k0_chunk<C, V, true>(r, q0, j0, j1);
  else k0_chunk<C, V, false>(r, q0, j0, j1);
}

void k0_row(const K0ROW &r) {
  for (int j0 = 0; j0 < r.n; j0 += TILE) {
    const int j1 = r.n - j0 < TILE ? r.n : j0 + TILE;
    bool zeros = false;
    for (int j = j0; j < j1; j++) zeros |= r.dy2[j] == 0;
    for (int q0 = 0; q0 < r.c; q0 += 8) {
      switch (r.c - q0 < 8 ? r.c - q0 : 8) {
        case 1: k0_clusters<1>(r, q0, j0, j1, zeros); break;
        case 2: k0_clusters<2>(r, q0, j0, j1, zeros); break;
        case 3: k0_clusters<3>(r, q0, j0, j1, zeros); break;
        case 4: k0_clusters<4>(r, q0, j0, j1, zeros); break;
        case 5: k0_clusters<5>(r, q0, j0, j1, zeros); break;
        case 6: k0_clusters<6>(r, q0, j0, j1, zeros); break;
        case 7: k0_clusters<7>(r, q0, j0, j1, zeros); break;
        default: k0_clusters<8>(r, q0, j0, j1, zeros); break;
      }
    }
  }
}

}  // namespace
#endif
