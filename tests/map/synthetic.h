// Synthetic models for the engine and neighbour tests: a set with a
// nominal attribute in front of three real ones and an integer one, object
// tables laid out to provoke ties, zero distances and null values, and
// cluster sets of random degrees, all drawn from a seeded generator; and
// worker pools of the thread counts the tests use.
#pragma once

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cluster/ptlset.h"
#include "map/render.h"
#include "table/table.h"
#include "util/pool.h"

// A pool of 1 to 16 threads, made on first use and kept for the run.
inline POOL *pool_of(int threads) {
  struct POOL_DELETE {
    void operator()(POOL *p) const { pool_delete(p); }
  };
  static std::unique_ptr<POOL, POOL_DELETE> pools[17];
  if (!pools[threads]) pools[threads].reset(pool_create(threads));
  return pools[threads].get();
}

// Attribute indices of the synthetic set.
enum { SYN_TAG, SYN_X, SYN_Y, SYN_Z, SYN_N, SYN_ATTS };

enum class Layout {
  scatter,  // uniform over the box
  lattice,  // integer positions (pixel centres of a map with unit steps), a quarter copies
  lattnull, // lattice with object 5 null in x: a not-a-number distance on a pixel row
  dupes,    // five distinct positions, each taken many times
  nulls,    // scatter with every seventh object null in x or in y
  clumps,   // three dense blobs, most of the box empty
};

struct Synth {
  ATTSET *set = nullptr;
  TABLE *tab = nullptr;
  PTLSET ps{};
  std::vector<double> degs;
  std::vector<double *> rows;

  Synth() {
    set = as_create("domains", att_delete);
    const char *names[SYN_ATTS] = {"tag", "x", "y", "z", "n"};
    const int types[SYN_ATTS] = {ATT_NOMINAL, ATT_REAL, ATT_REAL, ATT_REAL, ATT_INTEGER};
    for (int i = 0; i < SYN_ATTS; i++) as_attadd(set, att_create(names[i], types[i]));
    tab = tab_create("objects", set, tpl_delete);
  }
  ~Synth() {
    tab_delete(tab, 0);
    as_delete(set);
  }
  Synth(const Synth &) = delete;
  Synth &operator=(const Synth &) = delete;

  // Appends n objects with x in [x0, x1] and y, z in [y0, y1] (lattice:
  // integers in those ranges).
  void objects(Layout lay, int n, double x0, double x1, double y0, double y1, std::mt19937 &rng) {
    std::uniform_real_distribution<double> ux(x0, x1), uy(y0, y1);
    std::uniform_int_distribution<int> ix(static_cast<int>(x0), static_cast<int>(x1)),
        iy(static_cast<int>(y0), static_cast<int>(y1)), tag(0, 2), num(-3, 3);
    std::normal_distribution<double> blob(0.0, (x1 - x0) / 25);
    double px[5], py[5];
    for (int i = 0; i < 5; i++) px[i] = ux(rng), py[i] = uy(rng);
    const float nan = std::nanf("");
    std::vector<std::pair<float, float>> made;
    for (int j = 0; j < n; j++) {
      float x, y;
      switch (lay) {
        case Layout::lattice:
        case Layout::lattnull:
          if (j >= 4 && j % 4 == 0) {
            auto [cx, cy] = made[std::uniform_int_distribution<size_t>(0, made.size() - 1)(rng)];
            x = cx, y = cy;
          } else {
            x = static_cast<float>(ix(rng)), y = static_cast<float>(iy(rng));
          }
          if (lay == Layout::lattnull && j == 5) x = nan;
          break;
        case Layout::dupes: {
          int p = std::uniform_int_distribution<int>(0, 4)(rng);
          x = static_cast<float>(px[p]), y = static_cast<float>(py[p]);
          break;
        }
        case Layout::clumps: {
          int b = j % 3;
          x = static_cast<float>(px[b] + blob(rng)), y = static_cast<float>(py[b] + blob(rng));
          break;
        }
        default:
          x = static_cast<float>(ux(rng)), y = static_cast<float>(uy(rng));
          if (lay == Layout::nulls && j % 7 == 3) (j % 2 ? x : y) = nan;
          break;
      }
      made.push_back({x, y});
      set->atts[SYN_TAG]->inst.n = tag(rng);
      set->atts[SYN_X]->inst.f = x;
      set->atts[SYN_Y]->inst.f = y;
      const bool lattice = lay == Layout::lattice || lay == Layout::lattnull;
      set->atts[SYN_Z]->inst.f = static_cast<float>(lattice ? iy(rng) : uy(rng));
      set->atts[SYN_N]->inst.n = num(rng);
      tab_tpladd(tab, nullptr);
    }
  }

  // A cluster set over the objects: c random degrees per object (some
  // exactly 0 or 1), normalised to sum 1 unless one is 1.
  void clusters(int c, double alpha, double beta, double gamma, std::mt19937 &rng) {
    const int n = tab->cnt;
    std::uniform_real_distribution<double> u(0, 1);
    degs.assign(static_cast<size_t>(n) * c, 0);
    rows.resize(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) {
      double *row = rows[j] = degs.data() + static_cast<size_t>(j) * c;
      if (j % 11 == 5) {
        row[j % c] = 1;
        continue;
      }
      double sum = 0;
      for (int q = 0; q < c; q++) sum += row[q] = j % 5 == 1 && q % 2 ? 0 : u(rng);
      if (sum > 0)
        for (int q = 0; q < c; q++) row[q] /= sum;
    }
    ps = {c, n, 0, 0, alpha, beta, gamma, rows.data(), degs.data()};
  }
};

// A map over n clumped objects in c clusters (alpha 2, beta 0, gamma 1) of
// the box 0 .. 10 by 0 .. height, drawn w x h pixels over a little more
// than the box, with the buffers of the pixel computation.
struct SynMap {
  Synth syn;
  RNDGEOM g{};
  std::vector<double> dists;
  std::vector<int> ids;
  SynMap(int n, int c, double height, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    syn.objects(Layout::clumps, n, 0, 10, 0, height, rng);
    syn.clusters(c, 2, 0, 1, rng);
    RNDAXES ax{SYN_X, SYN_Y, -0.5, 10.5, -0.5, height + 0.5};
    rnd_geometry(&g, &ax, w, h, nullptr);
    dists.assign(static_cast<size_t>(n + c), 0);
    ids.assign(static_cast<size_t>(n), 0);
  }
  // The pixel computation with k nearest objects, the marks set for it.
  RNDCTX ctx(int k) {
    rnd_setmarks(syn.set, SYN_X, SYN_Y);
    return {syn.set, &syn.ps, syn.tab, SYN_X, SYN_Y, k, 32, dists, ids};
  }
  // The axis values the last pixel computed left.
  float hval() const { return syn.set->atts[SYN_X]->inst.f; }
  float vval() const { return syn.set->atts[SYN_Y]->inst.f; }
};
