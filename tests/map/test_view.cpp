// The view of a loaded model: the limits of typed values, the first axes
// and intervals a load gives, and what the conversions hand the pixel
// computation.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "map/view.h"
#include "model_support.h"

namespace {

// A cluster set over the domains and its object table (n records), loaded.
struct Loaded {
  TempDir files;
  MODEL m;
  MODEL_GUARD guard{&m};
  DATAFMT fmt;

  int ptlset(const std::string &domains, int n, const std::string &params = "2, 0, 1, 0") {
    std::string cls = files.write("m.cls", description(domains, n, params));
    return mdl_ptlset(&m, nullptr, cls.c_str(), nullptr, nullptr);
  }
  int data(const std::string &text) {
    std::string path = files.write("m.tab", text);
    return mdl_data(&m, nullptr, path.c_str(), &fmt, 0, 0, nullptr);
  }
};

TEST(ViewLimits, TypedValuesAreHeldToTheirRanges) {
  const std::pair<long, int> shades[] = {{LONG_MIN, 1}, {-5, 1}, {0, 1},     {1, 1},
                                         {7, 7},        {256, 256}, {257, 256}, {LONG_MAX, 256}};
  for (auto [in, out] : shades) EXPECT_EQ(view_shdcnt(in), out) << in;
  const std::pair<long, int> sizes[] = {
      {LONG_MIN, 1}, {-4, 1}, {0, 1}, {1, 1}, {9, 9}, {INT_MAX, INT_MAX}, {LONG_MAX, INT_MAX}};
  for (auto [in, out] : sizes) EXPECT_EQ(view_size(in), out) << in;

  // A negative neighbour count is the cluster set's own, 0 with none loaded.
  MODEL none;
  EXPECT_EQ(view_nbcnt(-1, &none), 0);
  EXPECT_EQ(view_nbcnt(4, &none), 4);
  Loaded l;
  ASSERT_EQ(l.ptlset("dom(x) = IR;", 3, "2, 0, 1, 5"), MDL_OK);
  const std::pair<long, int> counts[] = {{LONG_MIN, 5}, {-7, 5}, {-1, 5}, {0, 0}, {3, 3}, {LONG_MAX, INT_MAX}};
  for (auto [in, out] : counts) EXPECT_EQ(view_nbcnt(in, &l.m), out) << in;

  // A negative graph count follows the neighbour count, whatever it is.
  const std::pair<long, int> graph[] = {{LONG_MIN, -1}, {-7, -1}, {-1, -1}, {0, 0}, {3, 3}, {LONG_MAX, INT_MAX}};
  for (auto [in, out] : graph) EXPECT_EQ(view_graphcnt(in), out) << in;
  MAPVIEW v;
  EXPECT_EQ(v.graphcnt, -1);
  v.nbcnt = 5;
  EXPECT_EQ(view_graphnb(&v), 5);
  v.graphcnt = 0;
  EXPECT_EQ(view_graphnb(&v), 0);
  v.graphcnt = 3, v.nbcnt = 0;
  EXPECT_EQ(view_graphnb(&v), 3);
}

// A cluster set chooses the axes and the neighbour count; the intervals
// wait for its object table, which gives them from the stored ones.
TEST(ViewLoad, ClusterSetThenObjectTable) {
  struct Case {
    const char *what, *domains, *params, *objects;
    int vatt, nbcnt;
    AXRANGE h, v;
  };
  const Case cases[] = {
      {"two reals", "dom(x) = IR; dom(y) = IR;", "2, 0, 1, 0", "x y\n2 3\n12 3\n", 1, 0, {1.5, 12.5}, {2, 4}},
      {"nominal first, three reals", "dom(k) = { a, b }; dom(x) = IR; dom(y) = IR; dom(z) = IR;", "2, 0, 1, 2",
       "k x y z\na 2 3 0\nb 12 3 1\n", 1, 2, {1.5, 12.5}, {2, 4}},
      {"one numeric: both axes, one interval", "dom(k) = { a }; dom(x) = IR;", "2, 0, 1, 0", "k x\na 0\na 1\n",
       0, 0, {-0.05, 1.05}, {-0.05, 1.05}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l;
    ASSERT_EQ(l.ptlset(c.domains, 2, c.params), MDL_OK);
    MAPVIEW v;
    v.hatt = 3, v.vatt = 4, v.hmin = 1, v.hmax = 2, v.vmin = 5, v.vmax = 6, v.shdcnt = 9;
    view_ptlset(&v, &l.m);
    EXPECT_EQ(v.hatt, 0);
    EXPECT_EQ(v.vatt, c.vatt);
    EXPECT_EQ(v.nbcnt, c.nbcnt);
    EXPECT_EQ(v.hmin, 1.0);
    EXPECT_EQ(v.vmax, 6.0);
    ASSERT_EQ(l.data(c.objects), MDL_OK);
    view_ranges(&v, &l.m);
    EXPECT_NEAR(v.hmin, c.h.min, 1e-6);
    EXPECT_NEAR(v.hmax, c.h.max, 1e-6);
    EXPECT_NEAR(v.vmin, c.v.min, 1e-6);
    EXPECT_NEAR(v.vmax, c.v.max, 1e-6);
    EXPECT_EQ(v.shdcnt, 9);  // the settings stay

    MAPVIEW first;
    view_initial(&first, &l.m);
    EXPECT_EQ(std::memcmp(&first.hmin, &v.hmin, 4 * sizeof(double)), 0);
    EXPECT_EQ(first.vatt, c.vatt);
    EXPECT_EQ(first.nbcnt, c.nbcnt);
  }
}

// What the pixel computation is given: attribute-set indices, the view's
// intervals, its counts, the model's buffers, the normalisation of the
// objects.
TEST(ViewConversions, FollowTheViewAndTheModel) {
  for (bool normalized : {false, true}) {
    SCOPED_TRACE(normalized);
    Loaded l;
    ASSERT_EQ(l.ptlset("dom(k) = { a, b }; dom(x) = IR; dom(y) = IR; dom(z) = IR;", 3,
                       normalized ? "2, 0, 1, 0, normalized" : "2, 0, 1, 0"),
              MDL_OK);
    ASSERT_EQ(l.data("k x y z\na 1 10 4\nb 2 30 5\na 6 20 9\n"), MDL_OK);
    MODEL &m = l.m;
    MAPVIEW v;
    v.width = 41, v.height = 23;
    v.hatt = 2, v.vatt = 0;  // z across, x up
    v.hmin = -1, v.hmax = 8, v.vmin = 0.5, v.vmax = 7;
    v.nbcnt = 2, v.shdcnt = 12;

    RNDAXES ax = view_axes(&v, &m);
    EXPECT_EQ(ax.hatt, 3);
    EXPECT_EQ(ax.vatt, 1);
    EXPECT_EQ(ax.hmin, -1.0);
    EXPECT_EQ(ax.hmax, 8.0);
    EXPECT_EQ(ax.vmin, 0.5);
    EXPECT_EQ(ax.vmax, 7.0);

    view_setmarks(&v, &m);
    for (int i = 0; i < m.attset->cnt; i++) EXPECT_EQ(m.attset->atts[i]->mark, i == 3 ? 0 : i == 1 ? 1 : -1) << i;

    RNDGEOM g = view_geometry(&v, &m), want;
    const double norm[4] = {m.scales[2], m.offs[2], m.scales[0], m.offs[0]};
    rnd_geometry(&want, &ax, 41, 23, normalized ? norm : nullptr);
    EXPECT_EQ(std::memcmp(&g, &want, sizeof g), 0);
    if (normalized) {
      EXPECT_NE(g.h0, ax.hmin);
    }

    RNDCTX ctx = view_context(&v, &m);
    EXPECT_EQ(ctx.attset, m.attset);
    EXPECT_EQ(ctx.ptlset, m.ptlset);
    EXPECT_EQ(ctx.ptltab, m.ptltab);
    EXPECT_EQ(ctx.hatt, 3);
    EXPECT_EQ(ctx.vatt, 1);
    EXPECT_EQ(ctx.nbcnt, 2);
    EXPECT_EQ(ctx.shdcnt, 12);
    EXPECT_EQ(ctx.dists.data(), m.dists);
    EXPECT_EQ(ctx.dists.size(), 3u + m.ptlset->clusters);  // n + c
    EXPECT_EQ(ctx.nbids.data(), m.nbids);
    EXPECT_EQ(ctx.nbids.size(), 3u);
    EXPECT_TRUE(rnd_ctxvalid(&ctx));

    EXPECT_EQ(view_colcnt(&v, &m), m.ptlset->clusters);
    v.mode = VIEW_GREY;
    EXPECT_EQ(view_colcnt(&v, &m), 0);
  }
}

}  // namespace
