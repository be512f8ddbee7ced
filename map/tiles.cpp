// The map of an area in tiles of about a given time each (see tiles.h).
#include "map/tiles.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

namespace {

// Pixels a tile holds at most: its buffer is 2 MB.
constexpr long MAX_TILE = 1L << 18;

// Distance terms a worker forms in a second on a busy machine (render.h),
// for the size of the first tile only.
constexpr double TERMS_PER_SECOND = 2e9;

bool stopped(const std::atomic<bool> *stop) { return stop && stop->load(std::memory_order_relaxed); }

}  // namespace

int til_area(ENGINE *eng, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, POOL *pool,
             const std::atomic<bool> *stop, const TILEFN &done, double target) {
  if (a.w <= 0 || a.h <= 0) return stopped(stop) ? TIL_STOPPED : TIL_DONE;
  const long workers = pool ? pool_size(pool) : 1;
  const long area = static_cast<long>(a.w) * a.h;

  // The pixel buffer: smaller when memory is short.
  std::vector<RNDPIX> px;
  long cap = std::min(area, MAX_TILE);
  for (;; cap /= 2) {
    try {
      px.resize(static_cast<size_t>(cap));
      break;
    } catch (const std::bad_alloc &) {
      if (cap == 1) return TIL_NOMEM;
    }
  }

  // The first tile: about a target's time by the cost of a pixel over all
  // objects, or of a search whose cost grows with the count of nearest
  // ones; at least a pixel per worker.
  const int n = ctx->ptltab->cnt, k = ctx->nbcnt;
  const double per_pixel = k > 0 && k < n ? RND_SEARCH_TERMS + 4.0 * k : static_cast<double>(n);
  double budget = std::max(static_cast<double>(workers), target * TERMS_PER_SECOND * workers / per_pixel);

  int y = a.y;      // top of the rows not yet done
  int block = 0;    // rows of the block under way, 0 when none is
  int right = 0;    // its columns a.x .. a.x + right - 1 are still to do
  while (y < a.y + a.h) {
    if (stopped(stop)) return TIL_STOPPED;
    const long p = std::min(static_cast<long>(std::min(budget, 1e15)), cap);
    const int rows_left = a.y + a.h - y;
    RNDRECT t;
    if (block == 0 && p >= static_cast<long>(a.w) * std::min<long>(rows_left, workers)) {
      t = {a.x, y, a.w, static_cast<int>(std::min<long>(rows_left, p / a.w))};
    } else {
      if (block == 0) {
        block = static_cast<int>(std::max(1L, std::min<long>({rows_left, workers, p})));
        right = a.w;
      }
      const int cols = static_cast<int>(std::clamp<long>(p / block, 1, right));
      t = {a.x + right - cols, y, cols, block};
    }
    const auto start = std::chrono::steady_clock::now();
    if (eng) eng_area(eng, ctx, g, t, px.data(), nullptr, pool);
    else rnd_area(ctx, g, t, px.data());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The next tile at this one's speed, growing by 32 at most; after the
    // closed form with few pixels left to the exact kernel, whose time does
    // not grow with the objects, as large as the buffer holds.
    const double pixels = static_cast<double>(t.w) * t.h;
    if (eng && eng_closed(eng) && eng_fallback(eng) <= pixels / 100) budget = static_cast<double>(cap);
    else budget = took > 0 ? std::min(pixels * target / took, 32 * std::max(budget, pixels)) : 32 * budget;
    budget = std::max(budget, 1.0);

    if (block == 0) {
      y += t.h;
    } else if ((right -= t.w) == 0) {
      y += block;
      block = 0;
    }
    done(t, px.data(), y - a.y);
  }
  return TIL_DONE;
}
