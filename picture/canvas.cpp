// The viewer's picture in pixel values (see canvas.h): the map through the
// shade values, the graph's lines split by records, the markers split by
// rows, each marker from a stamp of its size.
#include "picture/canvas.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <exception>
#include <new>

#include "picture/raster.h"

namespace {

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

// fn(task, worker) for tasks 0 .. n-1, on the pool's workers or here.
template <class F>
void run_tasks(POOL *pool, int n, F fn) {
  if (pool && pool_size(pool) > 1 && n > 1) pool_run(pool, n, fn);
  else
    for (int t = 0; t < n; t++) fn(t, 0);
}

// The canvas's pixels within the clip box x0 .. x1, y0 .. y1 (window
// coordinates, inclusive) as a target of the pixel rules, in one value.
// Lines drawn by several workers at once may share pixels: they all store
// the same value, through an atomic store each.
template <bool SHARED>
struct Target {
  long long x0, y0, x1, y1;
  uint32_t *pix;
  long long ox, oy, w;
  uint32_t v;
  Target(CANVAS *c, long long top, long long bottom, uint32_t value)
      : x0(c->area.x), y0(top), x1(c->area.x + c->area.w - 1LL), y1(bottom), pix(c->pix.data()),
        ox(c->area.x), oy(c->area.y), w(c->area.w), v(value) {}
  uint32_t &at(long long x, long long y) { return pix[static_cast<size_t>((y - oy) * w + (x - ox))]; }
  void point(long long x, long long y) {
    if constexpr (SHARED) std::atomic_ref<uint32_t>(at(x, y)).store(v, std::memory_order_relaxed);
    else at(x, y) = v;
  }
  void span(long long xa, long long xb, long long y) {
    for (long long x = xa; x <= xb; x++) point(x, y);
  }
};

// The pixels of one marker's circle relative to its box corner, row by
// row: the fill's span and the outline's columns.  Rows of a box are
// disjoint, so drawing a marker row by row (fill, then outline) sets what
// filling it whole and then outlining it sets.
struct Stamp {
  long long top = 0;                // first row offset
  std::vector<long long> fa, fb;    // per row: fill columns fa .. fb (fa > fb: none)
  std::vector<size_t> first;        // per row: its outline columns at cols[first[r] .. first[r + 1])
  std::vector<long long> cols;
  long long left = 0, right = -1;   // the columns any row reaches
  long long rows() const { return static_cast<long long>(fa.size()); }
};

// Records what the pixel rules set within a box that holds a whole circle.
struct Recorder {
  long long x0, y0, x1, y1;
  std::vector<std::pair<long long, long long>> spans, points;  // (row, column) pairs
  std::vector<long long> span_end;
  explicit Recorder(int d) : x0(-2), y0(-2), x1(d + 2LL), y1(d + 2LL) {}
  void span(long long xa, long long xb, long long y) {
    spans.push_back({y, xa});
    span_end.push_back(xb);
  }
  void point(long long x, long long y) { points.push_back({y, x}); }
};

// Throws std::bad_alloc.
Stamp make_stamp(int d) {
  Recorder rec(d);
  ras_fillcircle(rec, 0, 0, d);
  const size_t spans = rec.spans.size();
  ras_drawcircle(rec, 0, 0, d);
  std::sort(rec.points.begin(), rec.points.end());
  rec.points.erase(std::unique(rec.points.begin(), rec.points.end()), rec.points.end());
  Stamp s;
  long long top = rec.y1, bottom = rec.y0;
  for (auto [y, x] : rec.spans) top = std::min(top, y), bottom = std::max(bottom, y);
  for (auto [y, x] : rec.points) top = std::min(top, y), bottom = std::max(bottom, y);
  if (top > bottom) return s;  // nothing at all
  const size_t rows = static_cast<size_t>(bottom - top + 1);
  s.top = top;
  s.fa.assign(rows, 1);
  s.fb.assign(rows, 0);
  for (size_t i = 0; i < spans; i++) {
    const size_t r = static_cast<size_t>(rec.spans[i].first - top);
    assert(s.fa[r] > s.fb[r]);  // one span a row
    s.fa[r] = rec.spans[i].second;
    s.fb[r] = rec.span_end[i];
    s.left = std::min(s.left, s.fa[r]), s.right = std::max(s.right, s.fb[r]);
  }
  s.first.assign(rows + 1, 0);
  s.cols.reserve(rec.points.size());
  size_t p = 0;
  for (size_t r = 0; r < rows; r++) {
    s.first[r] = s.cols.size();
    for (; p < rec.points.size() && rec.points[p].first == top + static_cast<long long>(r); p++) {
      s.cols.push_back(rec.points[p].second);
      s.left = std::min(s.left, rec.points[p].second), s.right = std::max(s.right, rec.points[p].second);
    }
  }
  s.first[rows] = s.cols.size();
  return s;
}

// Marker with box corner (bx, by) into rows y0 .. y1 of the canvas.
void stamp(CANVAS *c, const Stamp &s, long long bx, long long by, long long y0, long long y1, uint32_t fill,
           uint32_t border) {
  const long long x0 = c->area.x, x1 = c->area.x + c->area.w - 1LL;
  if (bx + s.right < x0 || bx + s.left > x1) return;
  const long long r0 = std::max(0LL, y0 - by - s.top), r1 = std::min(s.rows() - 1, y1 - by - s.top);
  for (long long r = r0; r <= r1; r++) {
    const long long y = by + s.top + r;
    uint32_t *row = c->pix.data() + static_cast<size_t>(y - c->area.y) * c->area.w - x0;
    const size_t i = static_cast<size_t>(r);
    const long long a = std::max(bx + s.fa[i], x0), b = std::min(bx + s.fb[i], x1);
    if (a <= b) std::fill(row + a, row + b + 1, fill);
    for (size_t k = s.first[i]; k < s.first[i + 1]; k++) {
      const long long x = bx + s.cols[k];
      if (x >= x0 && x <= x1) row[x] = border;
    }
  }
}

// Lines a graph task draws at most.
constexpr double LINES_PER_TASK = 65536;

struct EdgeTask {
  Target<true> *t;
  const int *xs, *ys;
  const std::atomic<bool> *stop;
  long count = 0;
  bool halted = false;
};

void draw_edge(int j, int k, void *data) {
  auto *e = static_cast<EdgeTask *>(data);
  if (e->halted || (++e->count % 1024 == 0 && (e->halted = stopped(e->stop)))) return;
  ras_line(*e->t, e->xs[j], e->ys[j], e->xs[k], e->ys[k]);
}

}  // namespace

int cnv_init(CANVAS *c, RNDRECT area) {
  c->area = {area.x, area.y, 0, 0};
  if (area.w < 0 || area.h < 0) return -1;
  try {
    c->pix.resize(static_cast<size_t>(area.w) * static_cast<size_t>(area.h));
  } catch (const std::exception &) {  // out of memory, or more than a vector holds
    c->pix.clear();
    c->pix.shrink_to_fit();
    return -1;
  }
  c->area = area;
  return 0;
}

uint32_t cnv_get(const CANVAS *c, int x, int y) {
  assert(x >= c->area.x && x < c->area.x + c->area.w && y >= c->area.y && y < c->area.y + c->area.h);
  return c->pix[static_cast<size_t>(y - c->area.y) * c->area.w + (x - c->area.x)];
}

uint32_t cnv_shade(const CNVSHADES *t, RNDPIX p) {
  int row = t->colcnt > 0 && p.cluster >= 0 && p.cluster < t->colcnt ? p.cluster : 0;
  int k = std::clamp(p.shade, 0, t->shdcnt - 1);
  return t->pix[static_cast<size_t>(row) * t->shdcnt + k];
}

void cnv_map(CANVAS *c, RNDRECT r, const RNDPIX *px, const CNVSHADES *t) {
  const RNDRECT &a = c->area;
  assert(r.x >= a.x && r.y >= a.y && r.x + r.w <= a.x + a.w && r.y + r.h <= a.y + a.h);
  for (int y = 0; y < r.h; y++) {
    uint32_t *row = c->pix.data() + static_cast<size_t>(r.y - a.y + y) * a.w + (r.x - a.x);
    const RNDPIX *in = px + static_cast<size_t>(y) * r.w;
    for (int x = 0; x < r.w; x++) row[x] = cnv_shade(t, in[x]);
  }
}

void cnv_fill(CANVAS *c, RNDRECT r, uint32_t value) {
  const RNDRECT &a = c->area;
  assert(r.x >= a.x && r.y >= a.y && r.x + r.w <= a.x + a.w && r.y + r.h <= a.y + a.h);
  for (int y = 0; y < r.h; y++) {
    uint32_t *row = c->pix.data() + static_cast<size_t>(r.y - a.y + y) * a.w + (r.x - a.x);
    std::fill(row, row + r.w, value);
  }
}

int cnv_graph(CANVAS *c, const DISTMAT *dm, int n, const int *xs, const int *ys, uint32_t value, POOL *pool,
              const std::atomic<bool> *stop) {
  if (c->area.w <= 0 || c->area.h <= 0 || n < 2) return stopped(stop) ? CNV_STOPPED : CNV_DONE;
  // Pieces of records from the last down, of about LINES_PER_TASK lines:
  // k per record with lists, j for record j when every pair is joined.
  const bool lists = dm && dm->neighbours > 0;
  const double k = lists ? std::abs(dm->neighbours) : 0;
  Target<true> t(c, c->area.y, c->area.y + c->area.h - 1LL, value);
  try {
    std::vector<int> ends{n};
    while (ends.back() > 0) {
      const double hi = ends.back();
      double lo = lists ? hi - std::max(1.0, std::floor(LINES_PER_TASK / k))
                        : std::floor(std::sqrt(std::max(0.0, hi * hi - 2 * LINES_PER_TASK)));
      ends.push_back(static_cast<int>(std::clamp(lo, 0.0, hi - 1)));
    }
    run_tasks(pool, static_cast<int>(ends.size()) - 1, [&](int i, int) {
      if (stopped(stop)) return;
      EdgeTask e{&t, xs, ys, stop};
      rnd_edges_of(dm, n, xs, ends[static_cast<size_t>(i) + 1], ends[static_cast<size_t>(i)], draw_edge, &e);
    });
  } catch (const std::bad_alloc &) {
    return CNV_NOMEM;
  }
  return stopped(stop) ? CNV_STOPPED : CNV_DONE;
}

int cnv_markers(CANVAS *c, const int *xs, const int *ys, int n, const CNVMARKS *m, POOL *pool,
                const std::atomic<bool> *stop) {
  const RNDRECT a = c->area;
  if (a.w <= 0 || a.h <= 0 || n <= 0) return stopped(stop) ? CNV_STOPPED : CNV_DONE;
  int bx, by, d;
  rnd_markerbox(0, 0, m->size, &bx, &by, &d);  // the diameter as it caps it
  Stamp s;
  try {
    s = make_stamp(d);
  } catch (const std::bad_alloc &) {
    return CNV_NOMEM;
  }
  // Strips of rows, a few per worker so that uneven ones even out.
  const int workers = pool ? pool_size(pool) : 1;
  const int strips = std::min(a.h, workers > 1 ? 4 * workers : 1);
  const int per = (a.h + strips - 1) / strips;
  auto strip = [&](int i, int) {
    const long long y0 = a.y + static_cast<long long>(i) * per, y1 = std::min(y0 + per, a.y + 0LL + a.h) - 1;
    for (int j = n - 1; j >= 0; j--) {
      if ((j == n - 1 || (j & 0xffff) == 0) && stopped(stop)) return;
      int mx, my, md;
      if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], m->size, &mx, &my, &md)) continue;
      if (my + s.top + s.rows() - 1 < y0 || my + s.top > y1) continue;
      stamp(c, s, mx, my, y0, y1, m->fills ? m->fills[j] : m->fill, m->border);
    }
  };
  try {
    run_tasks(pool, (a.h + per - 1) / per, strip);
  } catch (const std::bad_alloc &) {  // handing the strips to the pool
    return CNV_NOMEM;
  }
  return stopped(stop) ? CNV_STOPPED : CNV_DONE;
}
