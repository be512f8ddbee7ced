// The k-d tree's queries against a sort of every distance: spx_nearest's
// first m and spx_farthest's last e (as a set) of the order (ascending
// distance, equal distances by descending index), to the bit, also over
// the points a piece of a row may leave out, over copies, integer
// positions and coordinates that are not finite, with and without the
// caller's bound and scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "map/spatial.h"
#include "synthetic.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct Entry {
  double d;
  int id;
};

bool before(const Entry &a, const Entry &b) { return a.d < b.d || (a.d == b.d && a.id > b.id); }

// Every point with a finite distance, in the order of the lists.
std::vector<Entry> order(const std::vector<double> &x, const std::vector<double> &y, double qx, double qy,
                         int skip) {
  std::vector<Entry> all;
  for (int i = 0; i < static_cast<int>(x.size()); i++) {
    if (i == skip || !std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    const double d = spx_dist(x[i], y[i], qx, qy);
    if (d < INF) all.push_back({d, i});
  }
  std::sort(all.begin(), all.end(), before);
  return all;
}

// Empty when dists/ids hold want's entries, bit for bit.
std::string differs(const std::vector<Entry> &want, int got, const std::vector<double> &d, const std::vector<int> &id) {
  if (got != static_cast<int>(want.size())) return "count " + std::to_string(got) + " for " + std::to_string(want.size());
  for (int i = 0; i < got; i++)
    if (std::memcmp(&d[i], &want[i].d, sizeof(double)) != 0 || id[i] != want[i].id)
      return "entry " + std::to_string(i) + ": " + std::to_string(id[i]) + " for " + std::to_string(want[i].id);
  return "";
}

// n objects of the layout in the box (0, 20) x (0, 12): their x and y, and
// a tree over them.
struct Points {
  std::vector<double> x, y;
  SPATIAL_OWNER tree;
  Points(Layout lay, int n, unsigned seed) {
    Synth syn;
    std::mt19937 rng(seed);
    syn.objects(lay, n, 0, 20, 0, 12, rng);
    for (int j = 0; j < n; j++) {
      x.push_back(syn.tab->tpls[j]->cols[SYN_X].f);
      y.push_back(syn.tab->tpls[j]->cols[SYN_Y].f);
    }
    tree.reset(spx_create(x.data(), y.data(), n));
  }
};

TEST(Spatial, NearestAndFarthestAreTheEndsOfTheOrder) {
  const Layout layouts[] = {Layout::scatter, Layout::lattice, Layout::dupes, Layout::nulls, Layout::clumps};
  SELBUF buf;
  for (Layout lay : layouts)
    for (int n : {1, 9, 300, SEL_RADIX + 300}) {
      const Points pt(lay, n, static_cast<unsigned>(n) * 7 + static_cast<unsigned>(lay));
      const std::vector<double> &x = pt.x, &y = pt.y;
      const SPATIAL_OWNER &tree = pt.tree;
      ASSERT_TRUE(tree);
      // Queries on objects (distance 0, copies), on the lattice, between.
      std::vector<std::pair<double, double>> qs = {{x[0], y[0]}, {3, 4}, {-50, 7.5}, {10.25, 6.125}};
      if (n > 5) qs.push_back({x[5], y[5]});
      for (auto [qx, qy] : qs)
        for (int skip : {-1, 0}) {
          const std::vector<Entry> all = order(x, y, qx, qy, skip);
          const int cnt = static_cast<int>(all.size());
          for (int m : {1, 2, 5, SEL_SORTED + 1, cnt / 2, cnt - 2, cnt - 1, cnt, cnt + 4}) {
            if (m < 1) continue;
            const std::string what = "n " + std::to_string(n) + " layout " + std::to_string(static_cast<int>(lay)) +
                                     " query " + std::to_string(qx) + "," + std::to_string(qy) + " skip " +
                                     std::to_string(skip) + " m " + std::to_string(m);
            const std::vector<Entry> first(all.begin(), all.begin() + std::min(m, cnt));
            std::vector<double> d(static_cast<size_t>(m), -1);
            std::vector<int> id(static_cast<size_t>(m), -1);
            sel_reserve(&buf, m);
            for (SELBUF *b : {static_cast<SELBUF *>(nullptr), &buf}) {
              EXPECT_EQ(differs(first, spx_nearest(tree.get(), qx, qy, m, skip, INF, d.data(), id.data(), b), d, id), "")
                  << what;
              // The m-th distance bounds the search as well as infinity.
              if (m <= cnt) {
                EXPECT_EQ(differs(first, spx_nearest(tree.get(), qx, qy, m, skip, all[m - 1].d, d.data(), id.data(), b),
                                  d, id),
                          "")
                    << what << " bounded";
              }
            }
            if (skip >= 0) continue;
            // The farthest come as a set: sorted here.
            const std::vector<Entry> last(all.end() - std::min(m, cnt), all.end());
            for (double bound : {-INF, m <= cnt ? all[cnt - m].d : -INF}) {
              const int got = spx_farthest(tree.get(), qx, qy, m, bound, d.data(), id.data());
              std::vector<Entry> set;
              for (int i = 0; i < got; i++) set.push_back({d[i], id[i]});
              std::sort(set.begin(), set.end(), before);
              for (int i = 0; i < got; i++) d[i] = set[i].d, id[i] = set[i].id;
              EXPECT_EQ(differs(last, got, d, id), "") << what << " farthest, bound " << bound;
            }
          }
        }
    }
}

// A piece of a row: the points beyond the least distance from its pixels
// to the first pixel's farthest, then each pixel's farthest among them
// alone, as spx_farthest gives them; and too many points for the room.
TEST(Spatial, FarthestAlongAPieceOfARow) {
  for (Layout lay : {Layout::scatter, Layout::lattice, Layout::dupes, Layout::clumps}) {
    const int n = 800;
    const Points pt(lay, n, 3 + static_cast<unsigned>(lay));
    const std::vector<double> &x = pt.x, &y = pt.y;
    const SPATIAL_OWNER &tree = pt.tree;
    std::vector<int> pts(static_cast<size_t>(n));
    for (double qy : {-4.0, 3.0, 6.5})
      for (int e : {1, 3, 40}) {
        // Nine pixels a sixteenth apart, from an integer on.
        const double q0 = 4, q1 = 4.5, step = 0.0625;
        std::vector<double> d0(static_cast<size_t>(e)), d(d0.size()), dw(d0.size());
        std::vector<int> i0(d0.size()), id(d0.size()), iw(d0.size());
        ASSERT_EQ(spx_farthest(tree.get(), q0, qy, e, -INF, d0.data(), i0.data()), e);
        double least = INF;
        for (double qx = q0; qx <= q1; qx += step)
          for (int i = 0; i < e; i++) least = std::min(least, spx_dist(x[i0[i]], y[i0[i]], qx, qy));
        const int cnt = spx_beyond(tree.get(), q0, q1, qy, least, pts.data(), n);
        ASSERT_GE(cnt, 0);
        EXPECT_LT(cnt, n / 2) << "the piece should need few points";
        for (double qx = q0; qx <= q1; qx += step) {
          const int want = spx_farthest(tree.get(), qx, qy, e, -INF, dw.data(), iw.data());
          const int got = spx_farthest_in(tree.get(), pts.data(), cnt, qx, qy, e, d.data(), id.data());
          std::vector<Entry> a, b;
          for (int i = 0; i < want; i++) a.push_back({dw[i], iw[i]});
          for (int i = 0; i < got; i++) b.push_back({d[i], id[i]});
          std::sort(a.begin(), a.end(), before);
          std::sort(b.begin(), b.end(), before);
          bool same = a.size() == b.size();
          for (size_t i = 0; same && i < a.size(); i++) same = a[i].id == b[i].id && a[i].d == b[i].d;
          EXPECT_TRUE(same) << "layout " << static_cast<int>(lay) << " row " << qy << " e " << e << " pixel " << qx;
        }
        if (cnt > 0) {
          EXPECT_EQ(spx_beyond(tree.get(), q0, q1, qy, least, pts.data(), cnt - 1), -1);
        }
      }
  }
}

TEST(Spatial, QueriesThatAreNotFinite) {
  const std::vector<double> x = {0, 1, 2}, y = {0, 1, 2};
  SPATIAL_OWNER tree(spx_create(x.data(), y.data(), 3));
  double d[3];
  int id[3];
  EXPECT_EQ(spx_nearest(tree.get(), std::nan(""), 0, 3, -1, INF, d, id, nullptr), 0);
  EXPECT_EQ(spx_farthest(tree.get(), 0, INF, 3, -INF, d, id), 0);
}

}  // namespace
