// The viewer's picture in pixel values (see pixbuf.h): the map through the
// shade values, the graph's lines split by records, the markers split by
// rows, each marker from a stamp of its size.
#include "picture/pixbuf.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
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
  Target(PIXBUF *c, long long top, long long bottom, uint32_t value)
      : x0(c->area.x), y0(top), x1(c->area.x + c->area.w - 1LL), y1(bottom), pix(c->pix.data()),
        ox(c->area.x), oy(c->area.y), w(c->area.w), v(value) {}
  uint32_t &at(long long x, long long y) { return pix[static_cast<size_t>((y - oy) * w + (x - ox))]; }
  void point(long long x, long long y) {
    if constexpr (SHARED) {
      // A pixel that has the value already is only read, so that workers
      // drawing over the same pixels do not take its cache line from
      // each other.
      std::atomic_ref<uint32_t> p(at(x, y));
      if (p.load(std::memory_order_relaxed) != v) p.store(v, std::memory_order_relaxed);
    } else {
      at(x, y) = v;
    }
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
void stamp(PIXBUF *c, const Stamp &s, long long bx, long long by, long long y0, long long y1, uint32_t fill,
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

// The markers drawn the other way round.  A pixel ends in the colour of
// the last marker drawn over it, the one of the lowest record, and of its
// outline where that touches the pixel, else of its fill.  So the markers
// are taken from record 0 up, each outline before its fill, and a pixel is
// set only by the first that reaches it (a mask of the pixels set); blocks
// of BLOCK x BLOCK pixels count the pixels still unset, and a marker whose
// box lies in blocks that are all set is passed over at once, so that the
// many markers of a dense picture cost next to nothing.  Rows are split
// into strips, each a multiple of BLOCK rows, each sorted out records of
// its own.
constexpr int BLOCK = 8;

struct Cover {
  int strips = 0, per = 0;   // strips of per rows (the last may be shorter)
  int bw = 0;                // blocks across
  struct Entry {
    int j;                   // the record
    int16_t bx, by;          // its marker's box corner (in the 16-bit range: rnd_markerbox)
  };
  std::vector<Entry> sorted;      // the strips' markers, strip after strip, each from the last record down
  std::vector<size_t> start;      // per strip, and the end
  std::vector<uint8_t> mask;      // per pixel of the canvas: set by a marker
  std::vector<uint8_t> unset;     // per block: its pixels not yet set
};

// Sorts the markers out into the strips they reach, in pieces of records
// on the pool, each with what drawing it needs, so that a strip reads its
// own in order.  False when memory runs out.
bool sort_out(Cover *cv, RNDRECT a, const int *xs, const int *ys, int n, int size, const Stamp &s, POOL *pool) {
  const int workers = pool ? pool_size(pool) : 1;
  const int want = std::min(a.h, workers > 1 ? 4 * workers : 1);
  cv->per = ((a.h + want - 1) / want + BLOCK - 1) / BLOCK * BLOCK;
  cv->strips = (a.h + cv->per - 1) / cv->per;
  cv->bw = (a.w + BLOCK - 1) / BLOCK;
  constexpr int PIECE = 65536;
  const int pieces = (n + PIECE - 1) / PIECE, strips = cv->strips, per = cv->per;
  const long long reach = s.rows() - 1;  // rows below its first that a marker touches
  // The strips record j reaches (first > last: none), its box corner and first row.
  auto reached = [&](int j, int *first, int *last, int *bx, int *top) {
    *first = 1, *last = 0;
    int mx, my, md;
    if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], size, &mx, &my, &md)) return;
    const long long t = my + s.top, x0 = mx + s.left, x1 = mx + s.right;
    const long long r0 = std::max(t, static_cast<long long>(a.y)) - a.y;
    const long long r1 = std::min(t + reach, a.y + a.h - 1LL) - a.y;
    if (r0 > r1 || x1 < a.x || x0 > a.x + a.w - 1LL) return;
    *first = static_cast<int>(r0 / per), *last = static_cast<int>(r1 / per);
    *bx = mx, *top = static_cast<int>(t);
  };
  try {
    std::vector<size_t> at(static_cast<size_t>(pieces) * strips, 0);  // per piece and strip
    run_tasks(pool, pieces, [&](int p, int) {
      size_t *count = at.data() + static_cast<size_t>(p) * strips;
      for (int j = p * PIECE, end = std::min(n, j + PIECE); j < end; j++) {
        int first, last, bx, top;
        reached(j, &first, &last, &bx, &top);
        for (int k = first; k <= last; k++) count[k]++;
      }
    });
    // Strip by strip; within one, the pieces from the last down.
    cv->start.resize(static_cast<size_t>(strips) + 1);
    size_t total = 0;
    for (int k = 0; k < strips; k++) {
      cv->start[static_cast<size_t>(k)] = total;
      for (int p = pieces - 1; p >= 0; p--) {
        size_t &cell = at[static_cast<size_t>(p) * strips + k];
        const size_t cnt = cell;
        cell = total;
        total += cnt;
      }
    }
    cv->start[static_cast<size_t>(strips)] = total;
    cv->sorted.resize(total);
    run_tasks(pool, pieces, [&](int p, int) {
      size_t *next = at.data() + static_cast<size_t>(p) * strips;
      for (int j = std::min(n, (p + 1) * PIECE) - 1; j >= p * PIECE; j--) {
        int first, last, bx, top;
        reached(j, &first, &last, &bx, &top);
        for (int k = first; k <= last; k++)
          cv->sorted[next[k]++] = {j, static_cast<int16_t>(bx), static_cast<int16_t>(top - s.top)};
      }
    });
    cv->mask.resize(static_cast<size_t>(a.w) * a.h);
    cv->unset.resize(static_cast<size_t>(strips) * (per / BLOCK) * cv->bw);
  } catch (const std::bad_alloc &) {  // also from handing the tasks to the pool
    return false;
  }
  return true;
}

// Strip k of the canvas: its markers from the lowest record up, each pixel
// set by the first marker to reach it.
template <class FILL>
void cover_strip(PIXBUF *c, Cover *cv, int k, const Stamp &s, const FILL &fill_of, uint32_t border,
                 const std::atomic<bool> *stop) {
  const RNDRECT a = c->area;
  const long long y0 = a.y + static_cast<long long>(k) * cv->per, y1 = std::min(y0 + cv->per, a.y + 0LL + a.h) - 1;
  const long long x0 = a.x, x1 = a.x + a.w - 1LL;
  const int bw = cv->bw, bh = static_cast<int>((y1 - y0 + BLOCK) / BLOCK);
  uint8_t *mask = cv->mask.data() + static_cast<size_t>(y0 - a.y) * a.w;
  uint8_t *unset = cv->unset.data() + static_cast<size_t>(k) * (cv->per / BLOCK) * bw;
  uint32_t *pix = c->pix.data() + static_cast<size_t>(y0 - a.y) * a.w;
  std::fill(mask, mask + static_cast<size_t>(y1 - y0 + 1) * a.w, 0);
  for (int r = 0; r < bh; r++)
    for (int q = 0; q < bw; q++) {
      const long long h = std::min<long long>(BLOCK, y1 - y0 + 1 - r * BLOCK);
      const long long w = std::min<long long>(BLOCK, a.w - q * BLOCK);
      unset[r * bw + q] = static_cast<uint8_t>(h * w);
    }
  // Sets pixel (x, y) of the strip unless a marker has; window coordinates.
  auto set = [&](long long x, long long y, uint32_t v) {
    const size_t at = static_cast<size_t>(y - y0) * a.w + static_cast<size_t>(x - x0);
    if (mask[at]) return;
    mask[at] = 1;
    pix[at] = v;
    unset[((y - y0) / BLOCK) * bw + (x - x0) / BLOCK]--;
  };
  const Cover::Entry *first = cv->sorted.data() + cv->start[static_cast<size_t>(k)];
  const Cover::Entry *e = cv->sorted.data() + cv->start[static_cast<size_t>(k) + 1];
  const long long reach = s.rows() - 1;
  for (long count = 0; e > first; count++) {
    --e;
    if ((count & 0xffff) == 0 && stopped(stop)) return;
    const long long bx = e->bx, t = e->by + s.top;
    const long long cx0 = std::max(bx + s.left, x0), cx1 = std::min(bx + s.right, x1);
    const long long ry0 = std::max(t, y0), ry1 = std::min(t + reach, y1);
    bool open = false;  // some block under its box has an unset pixel
    for (long long br = (ry0 - y0) / BLOCK; !open && br <= (ry1 - y0) / BLOCK; br++)
      for (long long bq = (cx0 - x0) / BLOCK; !open && bq <= (cx1 - x0) / BLOCK; bq++) open = unset[br * bw + bq] > 0;
    if (!open) continue;
    const uint32_t fill = fill_of(e->j);
    for (long long y = ry0; y <= ry1; y++) {
      const size_t r = static_cast<size_t>(y - t);
      for (size_t q = s.first[r]; q < s.first[r + 1]; q++) {
        const long long x = bx + s.cols[q];
        if (x >= x0 && x <= x1) set(x, y, border);
      }
      for (long long x = std::max(bx + s.fa[r], x0), xe = std::min(bx + s.fb[r], x1); x <= xe; x++) set(x, y, fill);
    }
  }
}

}  // namespace

int pxb_init(PIXBUF *c, RNDRECT area) {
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

uint32_t pxb_get(const PIXBUF *c, int x, int y) {
  assert(x >= c->area.x && x < c->area.x + c->area.w && y >= c->area.y && y < c->area.y + c->area.h);
  return c->pix[static_cast<size_t>(y - c->area.y) * c->area.w + (x - c->area.x)];
}

uint32_t pxb_shade(const PXBSHADES *t, RNDPIX p) {
  int row = t->colcnt > 0 && p.cluster >= 0 && p.cluster < t->colcnt ? p.cluster : 0;
  int k = std::clamp(p.shade, 0, t->shdcnt - 1);
  return t->pix[static_cast<size_t>(row) * t->shdcnt + k];
}

void pxb_map(PIXBUF *c, RNDRECT r, const RNDPIX *px, const PXBSHADES *t) {
  const RNDRECT &a = c->area;
  assert(r.x >= a.x && r.y >= a.y && r.x + r.w <= a.x + a.w && r.y + r.h <= a.y + a.h);
  for (int y = 0; y < r.h; y++) {
    uint32_t *row = c->pix.data() + static_cast<size_t>(r.y - a.y + y) * a.w + (r.x - a.x);
    const RNDPIX *in = px + static_cast<size_t>(y) * r.w;
    for (int x = 0; x < r.w; x++) row[x] = pxb_shade(t, in[x]);
  }
}

void pxb_fill(PIXBUF *c, RNDRECT r, uint32_t value) {
  const RNDRECT &a = c->area;
  assert(r.x >= a.x && r.y >= a.y && r.x + r.w <= a.x + a.w && r.y + r.h <= a.y + a.h);
  for (int y = 0; y < r.h; y++) {
    uint32_t *row = c->pix.data() + static_cast<size_t>(r.y - a.y + y) * a.w + (r.x - a.x);
    std::fill(row, row + r.w, value);
  }
}

int pxb_graph(PIXBUF *c, const DISTMAT *dm, int n, const int *xs, const int *ys, uint32_t value, POOL *pool,
              const std::atomic<bool> *stop) {
  if (c->area.w <= 0 || c->area.h <= 0 || n < 2) return stopped(stop) ? PXB_STOPPED : PXB_DONE;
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
    return PXB_NOMEM;
  }
  return stopped(stop) ? PXB_STOPPED : PXB_DONE;
}

int pxb_markers(PIXBUF *c, const int *xs, const int *ys, int n, const PXBMARKS *m, POOL *pool,
                const std::atomic<bool> *stop) {
  const RNDRECT a = c->area;
  if (a.w <= 0 || a.h <= 0 || n <= 0) return stopped(stop) ? PXB_STOPPED : PXB_DONE;
  int bx, by, d;
  rnd_markerbox(0, 0, m->size, &bx, &by, &d);  // the diameter as it caps it
  Stamp s;
  try {
    s = make_stamp(d);
  } catch (const std::bad_alloc &) {
    return PXB_NOMEM;
  }
  if (s.rows() == 0 || stopped(stop)) return stopped(stop) ? PXB_STOPPED : PXB_DONE;
  auto fill_of = [&](int j) { return m->fills ? m->fills[j] : m->fill; };
  Cover cv;
  if (!sort_out(&cv, a, xs, ys, n, m->size, s, pool)) {
    // Without the buffers: every marker in order, on this thread.
    for (int j = n - 1; j >= 0; j--) {
      if ((j & 0xffff) == 0 && stopped(stop)) return PXB_STOPPED;
      int mx, my, md;
      if (xs[j] == RND_HIDDEN || !rnd_markerbox(xs[j], ys[j], m->size, &mx, &my, &md)) continue;
      stamp(c, s, mx, my, a.y, a.y + a.h - 1LL, fill_of(j), m->border);
    }
    return stopped(stop) ? PXB_STOPPED : PXB_DONE;
  }
  if (stopped(stop)) return PXB_STOPPED;
  try {
    run_tasks(pool, cv.strips, [&](int k, int) { cover_strip(c, &cv, k, s, fill_of, m->border, stop); });
  } catch (const std::bad_alloc &) {  // handing the strips to the pool
    return PXB_NOMEM;
  }
  return stopped(stop) ? PXB_STOPPED : PXB_DONE;
}
