// The map as the viewer paints it with its fast computation, on models of
// some thousands of objects made here from a seeded generator: whatever the
// worker count (MEMSHADE_THREADS) and the instruction set (MEMSHADE_SIMD),
// the window holds, pixel for pixel, the picture that the literal
// computation (rnd_area, pixel by pixel) gives; a partial exposure gives
// back exactly the picture inside its rectangle, the markers and graph lines
// that cross its edges included; and a neighbour count not smaller than the
// records, with the graph on, joins every pair without a matrix.
#include "xharness.h"  // before the X headers: it brings GoogleTest first
#include "xgenerated.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cluster/distmat.h"

using namespace e2e;

namespace {

// Drawn over the view by the test itself: a pixel that still has this colour
// was not repainted by the viewer.  No shade table here has it.
constexpr uint32_t kUnpainted = 0xff00ff;

// The models of all tests, written and loaded once per test process: the
// same 3000 objects with 0 and with 7 nearest objects, and a sparse one
// of 200 whose graph lines stay visible between the markers.
constexpr int kObjects = 3000, kSparse = 200;

struct Models {
  TempDir dir;
  Model all, nearest, sparse;
  bool ok = false;
  Models() {
    Generated big = generate(kObjects, 20240611u), few = generate(kSparse, 777u);
    write_model(dir, big, "all", 0);
    write_model(dir, big, "nearest", 7);
    write_model(dir, few, "sparse", 0);
    ok = all.load(dir.at("all.cls"), dir.at("all.tab")) &&
         nearest.load(dir.at("nearest.cls"), dir.at("nearest.tab")) &&
         sparse.load(dir.at("sparse.cls"), dir.at("sparse.tab"));
  }
  std::string error() const { return all.error + nearest.error + sparse.error; }
};

Models &models() {
  static Models m;
  return m;
}

// Expected pictures are costly (every pixel literally over 3000 objects):
// each is computed once per process for its model, view and size.
const Image &expected(const Model &m, const View &vw, int w, int h) {
  static std::map<std::tuple<const Model *, int, int, int, int>, Image> cache;
  auto key = std::make_tuple(&m, vw.nbcnt * 2 + vw.graph, vw.size, w, h);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, expected_picture(m, vw, w, h)).first;
  return it->second;
}

// Whether an object of the model lies exactly on the pixel (px, py) of the
// view's 400 x 400 map.
bool object_on_pixel(const Model &m, const View &vw, int px, int py) {
  RNDAXES ax{m.map_fwd[vw.hatt], m.map_fwd[vw.vatt], vw.hmin, vw.hmax, vw.vmin, vw.vmax};
  RNDGEOM g;
  rnd_geometry(&g, &ax, 400, 400, nullptr);
  float h = rnd_colval(&g, px), v = rnd_rowval(&g, py);
  for (int j = 0; j < m.ptltab->cnt; j++) {
    const CELL *cols = m.ptltab->tpls[j]->cols;
    if (cols[ax.hatt].f == h && cols[ax.vatt].f == v) return true;
  }
  return false;
}

// The NAME=value entries of a running process's environment.
std::vector<std::string> environment_of(pid_t pid) {
  std::string all = read_file("/proc/" + std::to_string(pid) + "/environ");
  std::vector<std::string> out;
  for (size_t p = 0; p < all.size();) {
    size_t e = all.find('\0', p);
    if (e == std::string::npos) e = all.size();
    out.push_back(all.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

// Waits until the viewer has handled every event sent so far: the about box
// that a key opens is up only after that, and closing it exposes only what
// it covered, which must then show want again.
void settle(Viewer &v, const Image &want) {
  std::string why;
  v.key_in_view(XK_a);
  Window about = v.wait_dialog("About Memshade...", v.start_guard);
  ASSERT_NE(about, 0u);
  send_wm_delete(about);
  ASSERT_TRUE(poll_until([&] { return !viewable(about); }, v.start_guard));
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << "after the about box: " << why;
}

// --- Worker counts and instruction sets ---

struct EngineCase {
  const char *label;
  std::vector<std::string> env;  // both variables always set: empty means the default
  bool nearest;                  // the model with 7 nearest objects, else all objects
  const char *geometry;          // -geometry of the main window, null: its default (400 x 400 area)
};
void PrintTo(const EngineCase &c, std::ostream *os) { *os << c.label; }

class E2EEngine : public ::testing::TestWithParam<EngineCase> {};

TEST_P(E2EEngine, WindowShowsTheLiteralPicture) {
  const EngineCase &c = GetParam();
  Models &ms = models();
  ASSERT_TRUE(ms.ok) << ms.error();
  const Model &m = c.nearest ? ms.nearest : ms.all;
  const std::string name = c.nearest ? "nearest" : "all";
  View vw = initial_view(m);
  ASSERT_EQ(vw.nbcnt, c.nearest ? 7 : 0);
  ASSERT_EQ(m.ptlset->objects, kObjects);

  Viewer v;
  v.env = c.env;
  std::vector<std::string> args;
  if (c.geometry) {
    args = kBareWindow;  // the window's size is the drawing area's
    args.insert(args.end(), {"-geometry", c.geometry});
  }
  args.push_back(name + ".cls");
  args.push_back(name + ".tab");
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, args, ms.dir.path()));
  // The settings reached the viewer's process.
  std::vector<std::string> env = environment_of(v.pid);
  for (const std::string &e : c.env) EXPECT_NE(std::find(env.begin(), env.end(), e), env.end()) << e;

  Rect area = geometry(v.view);
  if (c.geometry) {
    ASSERT_EQ(area.w % 2, 1) << "the drawing area should be of odd width";
  } else {
    ASSERT_EQ(area.w, 400);
    ASSERT_EQ(area.h, 400);
    for (const auto &p : kOnPixel) ASSERT_TRUE(object_on_pixel(m, vw, p[0], p[1])) << p[0] << "," << p[1];
  }
  const Image &want = expected(m, vw, area.w, area.h);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why << "\nstderr:\n" << v.stderr_text();
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

const std::vector<std::string> kOneThread = {"MEMSHADE_THREADS=1", "MEMSHADE_SIMD="};
const std::vector<std::string> kThreeThreads = {"MEMSHADE_THREADS=3", "MEMSHADE_SIMD="};
const std::vector<std::string> kDefaults = {"MEMSHADE_THREADS=", "MEMSHADE_SIMD="};
const std::vector<std::string> kPortable = {"MEMSHADE_THREADS=", "MEMSHADE_SIMD=portable"};
const std::vector<std::string> kPortableThree = {"MEMSHADE_THREADS=3", "MEMSHADE_SIMD=portable"};

INSTANTIATE_TEST_SUITE_P(
    ThreadsAndSimd, E2EEngine,
    ::testing::Values(EngineCase{"all_one_thread", kOneThread, false, nullptr},
                      EngineCase{"all_three_threads_odd", kThreeThreads, false, "333x271"},
                      EngineCase{"all_default_odd", kDefaults, false, "333x271"},
                      EngineCase{"all_portable_odd", kPortable, false, "333x271"},
                      EngineCase{"nearest_one_thread_odd", kOneThread, true, "333x271"},
                      EngineCase{"nearest_three_threads", kThreeThreads, true, nullptr},
                      EngineCase{"nearest_default_odd", kDefaults, true, "333x271"},
                      EngineCase{"nearest_portable_three", kPortableThree, true, nullptr}),
    [](const ::testing::TestParamInfo<EngineCase> &i) { return std::string(i.param.label); });

// --- Partial exposures with the graph on ---

struct Edge {
  int x0, y0, x1, y1;
};

// The graph's lines as the harness draws them (matrix over the axis
// attributes); the marks must be set, as after expected_picture.
std::vector<Edge> graph_edges(const Model &m, int nbcnt, const std::vector<int> &xs, const std::vector<int> &ys) {
  struct Out {
    std::vector<Edge> edges;
    const std::vector<int> *xs, *ys;
  } out{{}, &xs, &ys};
  DISTMAT *dm = dm_create(m.table->cnt, nbcnt);
  if (!dm) return {};
  dm_fromtab(dm, m.table);
  rnd_edges(
      dm, m.table->cnt, xs.data(),
      [](int j, int t, void *data) {
        auto *o = static_cast<Out *>(data);
        o->edges.push_back({(*o->xs)[j], (*o->ys)[j], (*o->xs)[t], (*o->ys)[t]});
      },
      &out);
  dm_delete(dm);
  return out.edges;
}

struct Box {
  int x, y, w, h;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  // Whether the box (x0 .. x1, y0 .. y1, inclusive) meets it.
  bool meets(int x0, int y0, int x1, int y1) const { return x0 < x + w && x1 >= x && y0 < y + h && y1 >= y; }
};

// Whether the segment passes through the box shrunk by a pixel on each side
// (so surely through its pixels, whatever the rasterisation).
bool crosses(const Edge &e, const Box &b) {
  double x0 = e.x0, y0 = e.y0, dx = e.x1 - e.x0, dy = e.y1 - e.y0, t0 = 0, t1 = 1;
  double lo[2] = {b.x + 1.0, b.y + 1.0}, hi[2] = {b.x + b.w - 2.0, b.y + b.h - 2.0};
  double p[2] = {x0, y0}, d[2] = {dx, dy};
  for (int a = 0; a < 2; a++) {
    if (hi[a] < lo[a]) return false;
    if (d[a] == 0) {
      if (p[a] < lo[a] || p[a] > hi[a]) return false;
      continue;
    }
    double ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  return t0 <= t1;
}

// How a rectangle of the map is exposed and how it is placed: by the
// test's XClearArea or by a window mapped over it and taken away; where
// relative to the markers and lines.
enum class Exposure { clear, cover };
enum class Place {
  column,    // one pixel wide, full height, where most lines cross it between markers
  row,       // the same across
  cut_box,   // 31 x 17 with a marker's centre just outside its left edge
  corner,    // the bottom right corner, 29 x 13
};

struct ExposeCase {
  const char *label;
  Exposure how;
  Place where;
};
void PrintTo(const ExposeCase &c, std::ostream *os) { *os << c.label; }

// Markers whose circle meets b but whose centre lies outside it, and lines
// through b whose ends' markers all lie outside it.  A line is taken as
// through a strip one pixel across when it passes that pixel's middle
// (it then surely has a pixel there).
void count_crossings(const Box &b, int half, int size, const std::vector<int> &xs, const std::vector<int> &ys,
                     const std::vector<Edge> &edges, int *cut, int *through) {
  *cut = *through = 0;
  auto marker_meets = [&](const Box &box, int x, int y) {
    return box.meets(x - half - 1, y - half - 1, x - half + size + 1, y - half + size + 1);
  };
  for (size_t j = 0; j < xs.size(); j++)
    if (xs[j] != RND_HIDDEN && !b.holds(xs[j], ys[j]) && marker_meets(b, xs[j], ys[j])) ++*cut;
  Box wide = b;  // crosses() shrinks by a pixel on each side
  if (wide.w == 1) wide.x -= 1, wide.w = 3;
  if (wide.h == 1) wide.y -= 1, wide.h = 3;
  for (const Edge &e : edges)
    if (crosses(e, wide) && !marker_meets(b, e.x0, e.y0) && !marker_meets(b, e.x1, e.y1)) ++*through;
}

// The rectangle for the place: among the candidates, one with markers cut
// by its edges and the most lines crossing it between markers.
Box place_box(Place where, int w, int h, int half, int size, const std::vector<int> &xs,
              const std::vector<int> &ys, const std::vector<Edge> &edges) {
  std::vector<Box> candidates;
  switch (where) {
    case Place::column:
      for (int i = 1; i < w - 1; i++) candidates.push_back({i, 0, 1, h});
      break;
    case Place::row:
      for (int i = 1; i < h - 1; i++) candidates.push_back({0, i, w, 1});
      break;
    case Place::cut_box:
      for (size_t j = 0; j < xs.size(); j++)
        if (xs[j] != RND_HIDDEN) candidates.push_back({xs[j] + 1, ys[j] - 8, 31, 17});
      break;
    case Place::corner: return Box{w - 29, h - 13, 29, 13};
  }
  Box best{0, 0, 0, 0};
  int most = 0;
  for (const Box &b : candidates) {
    if (b.x < 0 || b.y < 0 || b.x + b.w > w || b.y + b.h > h) continue;
    int cut = 0, through = 0;
    count_crossings(b, half, size, xs, ys, edges, &cut, &through);
    if (cut > 0 && through > most) most = through, best = b;
  }
  return best;
}

class E2EEngineExpose : public ::testing::TestWithParam<ExposeCase> {};

// The whole map is painted first; then everything is overdrawn by the test
// and one rectangle exposed: inside it the whole picture comes back, markers
// and lines that reach in from outside included, and nothing outside it is
// painted.
TEST_P(E2EEngineExpose, RectangleGetsItsPictureBack) {
  const ExposeCase &c = GetParam();
  Models &ms = models();
  ASSERT_TRUE(ms.ok) << ms.error();
  const Model &m = ms.sparse;
  View vw = initial_view(m);
  vw.nbcnt = 3;
  vw.graph = 1;

  const int w = 400, h = 400;
  const Image &want = expected(m, vw, w, h);  // also sets the marks for the matrix below
  std::vector<int> xs, ys;
  marker_positions(m, vw, w, h, &xs, &ys);
  std::vector<Edge> edges = graph_edges(m, vw.nbcnt, xs, ys);
  ASSERT_FALSE(edges.empty());
  const int half = vw.size / 2;
  Box b = place_box(c.where, w, h, half, vw.size, xs, ys, edges);
  ASSERT_GT(b.w, 0) << "no place for the rectangle";
  int cut = 0, through = 0;
  count_crossings(b, half, vw.size, xs, ys, edges, &cut, &through);
  SCOPED_TRACE("rectangle " + std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.w) + "x" +
               std::to_string(b.h) + ", " + std::to_string(cut) + " markers cut, " + std::to_string(through) +
               " lines through");
  if (c.where != Place::corner) {
    // What the rectangle is there for: parts of markers and lines whose
    // drawing starts outside it.
    ASSERT_GT(cut, 0) << "no marker crosses the rectangle's edge";
    ASSERT_GT(through, 0) << "no line crosses the rectangle between markers";
  }

  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"sparse.cls", "sparse.tab"}, ms.dir.path()));
  ASSERT_NO_FATAL_FAILURE(set_neighbours(v, "3", "no", "yes"));
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << why;
  ASSERT_NO_FATAL_FAILURE(settle(v, want));

  fill(v.view, 0, 0, w, h, kUnpainted);
  if (c.how == Exposure::clear) {
    XClearArea(dpy(), v.view, b.x, b.y, static_cast<unsigned>(b.w), static_cast<unsigned>(b.h), True);
    XSync(dpy(), False);
  } else {
    ASSERT_TRUE(cover_briefly(v.view, b.x, b.y, b.w, b.h, v.start_guard));
  }
  Image partial = want;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (!b.holds(x, y)) partial.at(x, y) = kUnpainted;
  EXPECT_TRUE(wait_for_image(v.view, partial, {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

INSTANTIATE_TEST_SUITE_P(GraphOn, E2EEngineExpose,
                         ::testing::Values(ExposeCase{"column_cleared", Exposure::clear, Place::column},
                                           ExposeCase{"row_cleared", Exposure::clear, Place::row},
                                           ExposeCase{"cut_box_cleared", Exposure::clear, Place::cut_box},
                                           ExposeCase{"cut_box_covered", Exposure::cover, Place::cut_box},
                                           ExposeCase{"corner_covered", Exposure::cover, Place::corner}),
                         [](const ::testing::TestParamInfo<ExposeCase> &i) { return std::string(i.param.label); });

// --- Every pair joined ---

// 3000 records with the graph on and 5000 neighbours: every pair of markers
// is joined (some 4.5 million lines) and the map uses all objects; then 5
// neighbours, with their matrix.  The viewer lives through both and shows
// the expected picture each time.
TEST(E2EEngineGraph, CountNotSmallerThanTheRecordsJoinsEveryPair) {
  Models &ms = models();
  ASSERT_TRUE(ms.ok) << ms.error();
  const Model &m = ms.all;
  View vw = initial_view(m);
  ASSERT_EQ(m.table->cnt, kObjects);

  Viewer v;
  ASSERT_NO_FATAL_FAILURE(start_viewer(v, {"all.cls", "all.tab"}, ms.dir.path()));
  std::string why;
  ASSERT_TRUE(wait_for_image(v.view, expected(m, vw, 400, 400), {}, v.paint_guard, &why)) << why;

  struct Step {
    const char *count;
    int nbcnt;
    bool switch_on;
  };
  for (Step s : {Step{"5000", 5000, true}, Step{"5", 5, false}}) {
    SCOPED_TRACE(s.count);
    ASSERT_NO_FATAL_FAILURE(set_neighbours(v, s.count, s.switch_on ? "no" : nullptr, "yes"));
    vw.nbcnt = s.nbcnt;
    vw.graph = 1;
    const Image &want = expected(m, vw, 400, 400);
    EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why))
        << why << "\nstderr:\n" << v.stderr_text();
    ASSERT_TRUE(v.running()) << "the viewer died; stderr:\n" << v.stderr_text();
    EXPECT_EQ(v.dialog("Alert"), 0u) << "an alert is up";
  }
  EXPECT_EQ(v.stderr_text(), "");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

}  // namespace
