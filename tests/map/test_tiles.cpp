// The map in tiles: whatever the time a tile is sized for and the worker
// count, every pixel of the area comes exactly once, with rnd_area's value;
// the rows reported done are done; the axis values left are rnd_area's;
// and a stop between tiles ends the work there.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "map/tiles.h"
#include "synthetic.h"

namespace {

// Holds one small synthetic map that both tests compute from; ctx(k) gives a context for a
// neighbour count of k, and hval and vval read back the axis values a computation leaves.
class Tiles : public ::testing::Test {
 protected:
  // Both sides are prime, so tiles between one pixel and the full side cannot divide them evenly
  // and the clipped last tiles get exercised.
  static constexpr int MW = 97, MH = 61;
  Tiles() : m_(400, 3, 6, MW, MH, 5) {}
  RNDCTX ctx(int k) { return m_.ctx(k); }
  float hval() const { return m_.hval(); }
  float vval() const { return m_.vval(); }
  SynMap m_;
};

TEST_F(Tiles, EveryPixelOnceAsRndAreaGivesIt) {
  ENGINE_OWNER eng(eng_create());
  // The whole map, an inner piece whose origin is not zero, a single row and a single column.
  const RNDRECT areas[] = {{0, 0, MW, MH}, {13, 7, 41, 29}, {0, 30, MW, 1}, {50, 0, 1, MH}};
  for (int k : {0, 5})
    for (const RNDRECT &a : areas)
      for (int threads : {1, 4})
        for (double target : {1e-6, 1e-3, 10.0}) {
          SCOPED_TRACE(testing::Message() << "k " << k << ", area " << a.x << "," << a.y << " " << a.w << "x"
                                          << a.h << ", " << threads << " threads, target " << target);
          RNDCTX c = ctx(k);
          std::vector<RNDPIX> want(static_cast<size_t>(a.w) * a.h);
          rnd_area(&c, &m_.g, a, want.data());
          // Read before til_area runs, since that leaves its own axis values in the same place.
          const float wh = hval(), wv = vval();
          std::vector<RNDPIX> got(want.size(), RNDPIX{-1, -1});
          std::vector<int> times(want.size(), 0);
          int tiles = 0, last_done = 0;
          bool rows_ok = true;
          // Overwrites what rnd_area left, so the later comparison with wh and wv passes only if
          // til_area sets the axis values itself.
          m_.syn.set->atts[SYN_X]->inst.f = m_.syn.set->atts[SYN_Y]->inst.f = -1;
          int r = til_area(eng.get(), &c, &m_.g, a, pool_of(threads), nullptr,
                           [&](RNDRECT t, const RNDPIX *px, int rows_done) {
                             // These counters are plain variables, so the test relies on the
                             // callback never running twice at once, even with four threads.
                             tiles++;
                             for (int y = 0; y < t.h; y++)
                               for (int x = 0; x < t.w; x++) {
                                 // Tiles come in map coordinates, got is indexed from the area's
                                 // corner. In area 13,7 41x29, pixel (1, 2) of a tile at 20,9
                                 // lands at (9-7+2)*41 + (20-13+1) = 172.
                                 size_t at = static_cast<size_t>(t.y - a.y + y) * a.w + (t.x - a.x + x);
                                 got[at] = px[static_cast<size_t>(y) * t.w + x];
                                 times[at]++;
                               }
                             // Rows reported done are whole, and never taken back.
                             rows_ok = rows_ok && rows_done >= last_done;
                             // Rows count from the area's top and include the tile just copied: 2
                             // rows of width 41 mean the first 82 entries were each delivered
                             // once.
                             for (size_t i = 0; i < static_cast<size_t>(rows_done) * a.w; i++)
                               rows_ok = rows_ok && times[i] == 1;
                             last_done = rows_done;
                           },
                           target);
          EXPECT_EQ(r, TIL_DONE);
          EXPECT_TRUE(rows_ok);
          EXPECT_EQ(last_done, a.h);
          for (size_t i = 0; i < times.size(); i++) ASSERT_EQ(times[i], 1) << "pixel " << i;
          EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(RNDPIX) * want.size()), 0);
          EXPECT_EQ(hval(), wh);
          EXPECT_EQ(vval(), wv);
          if (target == 1e-6) {
            // Every area here has at least 61 pixels, so a tiny target must give two tiles or
            // more.
            EXPECT_GT(tiles, a.w * a.h > 1 ? 1 : 0);
          } else if (target == 10.0) {
            EXPECT_LE(tiles, 6);
          }
        }
}

TEST_F(Tiles, AStopEndsTheWorkBetweenTiles) {
  ENGINE_OWNER eng(eng_create());
  RNDCTX c = ctx(5);  // nearest objects: no closed form, whose tiles grow at once
  std::atomic<bool> stop{false};
  int tiles = 0;
  int r = til_area(eng.get(), &c, &m_.g, {0, 0, MW, MH}, pool_of(2), &stop,
                   [&](RNDRECT, const RNDPIX *, int) {
                     // Set from inside the third callback, so a fourth call would show that work
                     // went on after the stop.
                     if (++tiles == 3) stop = true;
                   },
                   1e-6);
  EXPECT_EQ(r, TIL_STOPPED);
  EXPECT_EQ(tiles, 3);
  // The flag is still set, so this run must end before its first tile and the count stays at 3.
  r = til_area(eng.get(), &c, &m_.g, {0, 0, MW, MH}, pool_of(2), &stop, [&](RNDRECT, const RNDPIX *, int) { tiles++; });
  EXPECT_EQ(r, TIL_STOPPED);
  EXPECT_EQ(tiles, 3);
}

}  // namespace
