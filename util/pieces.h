// Reading the rest of a regular file in pieces on the worker pool, for the
// readers of description files and data tables.
//
// A piece begins right behind the first separator byte (a line feed, a
// record separator) at or after its nominal start, a multiple of the piece
// size from where the reading in pieces begins, and runs to the start of
// the next; the last one ends at the end of the file as it was when the
// reading began.  The pieces are handed out in windows of
// several per thread: each is read on the pool by a reader of the
// caller's from a fresh start, each task reading its own bytes from the
// file, then the caller takes them in file order as far as it can.
// Nothing behind the first piece not taken is taken: the caller's
// sequential reader goes on from its first byte, so a failure, its message
// and everything after it are exactly that reader's own.  Whether a piece
// may be read from a fresh start is the caller's to decide (or to prove: a
// piece that reads cleanly up to its end can show that its end is such a
// point, and so the start of the next).
//
// Nothing is read in pieces when the file is no regular file, the pool has
// one thread, or the rest is smaller than two pieces.  Thread contract:
// pcs_read runs on the calling thread and hands `read` to the pool's
// workers; `begin` and `take` run on the calling thread.
#pragma once

#include <array>
#include <cstddef>

#include <sys/types.h>

struct POOL;

// Bytes per piece when PIECES::size is 0: a piece costs far more to read
// than to hand out, and a window's worth of results stays small beside
// what the readers make of the whole file.
constexpr size_t PCS_SIZE = size_t{1} << 16;

// How a large input is read: on pool in pieces of about size bytes (0:
// PCS_SIZE).  A null pool, or one of a single thread, reads sequentially.
struct PIECES {
  POOL *pool = nullptr;
  size_t size = 0;
};

// The separator bytes: a piece begins right behind one.
using PCS_SEPS = std::array<bool, 256>;

// What a reader does with the pieces of one window.
class PCS_READER {
 public:
  virtual ~PCS_READER() = default;
  // A window of `pieces` pieces begins; called before any of them is read.
  virtual void begin(size_t pieces) = 0;
  // Reads piece k of the window, the bytes data[0, len) (valid during the
  // call only), on a worker (0 .. pool_size - 1, never two pieces at once
  // on one worker).  Writes only its own result and the worker's scratch.
  virtual void read(size_t k, const char *data, size_t len, int worker) = 0;
  // Takes the window's pieces into the result in file order, as far as it
  // can, and returns how many it took; the reading in pieces ends before
  // the first one refused.  May run its own loops on the pool.
  virtual size_t take(size_t pieces) = 0;
};

// The first position q >= at (0 < at <= len) with data[q - 1] a separator;
// len when there is none.  The pieces of bytes in memory, for a caller
// that holds the whole input.
size_t pcs_cut(const char *data, size_t len, size_t at, const PCS_SEPS &seps);

// Reads the file behind fd from byte `from` to its end in pieces as above
// (fd's own position is left alone).  Returns the offset of the first byte
// that was not taken: `from` when nothing was read in pieces.
off_t pcs_read(int fd, off_t from, const PIECES &pcs, const PCS_SEPS &seps, PCS_READER &rd);
