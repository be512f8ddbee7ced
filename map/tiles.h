// The map of an area in tiles of about a given time each, so that whoever
// waits for it can stop the work between tiles and show what is finished:
// the engine's pixels (eng_area, rnd_area's to the bit) tile after tile.
//
// The tiles come in blocks of rows from the top, each block's tiles from
// its right end to its left, as rnd_area walks its rows; a tile is a few
// rows or more (at least as many as the pool has workers, which share its
// rows) and as wide as the time allows.  The first tile is small; each
// later one is sized from how fast the one before went, so that a map of
// milliseconds takes a handful of tiles and one of minutes stays
// stoppable; after a tile the closed form decided (but for a few pixels),
// the next is as large as the buffer allows.  Tile sizes depend on timing,
// the pixels do not.
//
// Thread contract: one call at a time per engine; the callback runs on the
// calling thread; pool's workers must not be in use.
#pragma once

#include <atomic>
#include <functional>

#include "map/engine.h"

// Called after each tile with the tile, its pixels (row-major) and the
// number of the area's rows from its top that are now wholly done.
using TILEFN = std::function<void(RNDRECT tile, const RNDPIX *px, int rows_done)>;

// Results of til_area.
enum {
  TIL_DONE = 0,
  TIL_STOPPED = 1,  // *stop was set: some tiles were not computed
  TIL_NOMEM = 2,    // not even a small tile's pixel buffer could be had
};

// The time a tile is sized for, seconds: the longest a stop waits for.
constexpr double TIL_TARGET = 0.04;

// The area a of the map with geometry g in tiles of about target seconds,
// each computed by eng_area on pool (by rnd_area when eng is null) and
// handed to done.  stop (null: none)
// is read before each tile.  Afterwards the axis values are those eng_area
// leaves for the whole area, when every tile was done.
int til_area(ENGINE *eng, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, POOL *pool,
             const std::atomic<bool> *stop, const TILEFN &done, double target = TIL_TARGET);
