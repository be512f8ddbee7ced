// The map engine: the pixels of rnd_area, bit for bit, computed with the
// data laid out for the map, several pixels at once in vector registers,
// a spatial index for the nearest objects, and the rows spread over a
// worker pool; and where the costs are sums over all objects, by a closed
// form whose cost does not grow with the objects.
//
// Exactness.  On the exact paths every pixel goes through the very
// floating-point operations of rnd_pixel, in the same order: the same squared distances, the same
// terms (u^alpha + beta) * d added to each cluster's cost in the order of
// the objects (all of them, or the nearest ones as dv_fromtab sorts them),
// distances d <= 0 left out (a distance that is not a number is not), no
// fused multiply-add anywhere.  So the results do not depend on the
// instruction set, the thread count or the order in which rows are done.
// rnd_area stays the reference, and the engine falls back to it for any
// model it does not lay out (axes that are not real attributes, a selection
// of attributes other than the two axes, a farthest-object count k < 0).
//
// What it keeps.  From the cluster set: the weights u[j][q]^alpha + beta
// in object order.  From the object table and the axes: both axis values of
// every object as flat arrays, and the spatial index when a neighbour count
// asks for it; and the closed form's sums.  Each call checks them by value
// against what it is given (O(n), in pieces on the pool: about 1.3 ms at
// 10^6 objects) and rebuilds what changed, so no call can see data of a
// released model.
//
// The closed form.  With a neighbour count of 0 (or not smaller than the
// objects), weights >= 0, finite values and no degrees asked for, a
// cluster's cost is W |p - m|^2 - 2 (p - m).A + B over per-view sums W, A, B
// (map/cfsums.h, kept until the weights or the objects' axis values
// change), with a proven interval that holds the literal sum whatever its
// rounding (map/cfcost.h); the intervals are carried through every later
// step (map/cfdecide.h).  A neighbour count k of at least half the objects
// takes the same intervals less the terms of the n - k farthest objects,
// which its list leaves out (map/cftail.h), found in the spatial index.  A pixel whose winner and shade are certain is
// done in O(c); every other one is computed by the exact kernel above, so
// each RNDPIX is still rnd_area's.  engine.cpp (closed_form) lists the
// cases that keep the exact path.  MEMSHADE_ENGINE=literal (read by
// eng_create) switches the closed form off.
//
// Memory.  Besides what it derives from the model, a call needs buffers
// for its area (a few values per pixel and per worker, none per object:
// the exact kernel goes over the objects in pieces).  When they cannot be
// had, the area is done in halves, each on all workers, down to a single
// pixel; only when what is derived from the model cannot be had does the
// call go the literal path, pixel by pixel on the calling thread.
//
// Degrees are not compared bit for bit where the closed form decided, and
// need not be: it runs only when no degrees are asked for (degs null), so
// none leave the engine there; a caller that prints or stores degrees
// passes degs and gets the exact path (memshade-render's --probe calls
// rnd_pixel itself).  What it does return, winner and shade, is proven
// equal to rnd_pixel's.
//
// Instruction set: AVX2 when the processor has it, a portable path
// otherwise; MEMSHADE_SIMD=portable (read by eng_create) forces the
// portable one.  The closed form's own arithmetic is the same on both.
#pragma once

#include <memory>

#include "map/render.h"
#include "util/pool.h"

struct ENGINE;

// Results of eng_area.
enum {
  ENG_FAST = 0,     // computed by the engine
  ENG_LITERAL = 1,  // the model is not one the engine lays out, or memory ran
                    // out for what it derives from it (or for a call over a
                    // single pixel): computed by rnd_pixel, pixel by pixel
};

// A new engine with nothing derived yet; null when memory runs out.
ENGINE *eng_create();
void eng_delete(ENGINE *eng);

struct ENGINE_DELETE {
  void operator()(ENGINE *eng) const { eng_delete(eng); }
};
using ENGINE_OWNER = std::unique_ptr<ENGINE, ENGINE_DELETE>;

// Releases everything derived from a cluster set, its objects and axes
// (for example when the model is unloaded); the next call derives it anew.
void eng_reset(ENGINE *eng);

// The instruction set of the k = 0 path: "avx2" or "portable".
const char *eng_simd(const ENGINE *eng);

// Whether the last eng_area call decided its pixels by the closed form, and
// how many of them it left to the exact kernel (the fallback; 0 when the
// closed form did not run).
bool eng_closed(const ENGINE *eng);
long eng_fallback(const ENGINE *eng);

// The pixels of the area a of the map with geometry g, in row-major order
// into out (a.w * a.h entries), exactly as rnd_area computes them; with
// degs not null also each pixel's c membership degrees (a.w * a.h * c
// doubles, pixel after pixel), the values rnd_pixel leaves behind the n
// distances in ctx->dists.  ctx must meet what RNDCTX asks (rnd_ctxvalid):
// the marks must have been set with rnd_setmarks.
// Afterwards the axis attributes' current values are those of the area's
// last pixel computed by rnd_area (left column of the bottom row); the
// engine does not use ctx->dists or ctx->nbids.  Rows run on the workers
// of pool (null: all on the calling thread), which must not be in use.
// ENG_FAST or ENG_LITERAL.
int eng_area(ENGINE *eng, const RNDCTX *ctx, const RNDGEOM *g, RNDRECT a, RNDPIX *out, double *degs, POOL *pool);

// The last steps of a pixel: from the c costs of a point (the sums
// rnd_pixel's membership computation forms), the membership degrees in
// place, and the winner and shade of rnd_pixel.
RNDPIX eng_fromcosts(const PTLSET *ps, double *costs, int shdcnt);
