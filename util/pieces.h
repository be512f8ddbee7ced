// Reading the rest of a regular file in pieces on the worker pool, for the
// readers of description files and data tables.
//
// A piece begins right behind the first separator byte (a line feed, a
// record separator) at or after its nominal start, a multiple of the piece
// size from where the reading in pieces begins, and runs to the start of
// the next; the last one ends at the end of the file as it was when the
// reading began.  The pieces are handed out in windows of several per
// thread: each is read on the pool by a reader of the caller's from a
// fresh start, each task reading its own bytes from the file, then the
// caller takes them in file order as far as it can.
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
// workers; `begin`, `beside` and `take` run on the calling thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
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
  // Runs on the calling thread while the workers begin on the window's
  // pieces (the calling thread reads its share of them once this returns),
  // for work of the reader's own that taking will need; busy() says
  // whether pieces are still being read.  Nothing by default.
  virtual void beside(const std::function<bool()> &busy) { (void)busy; }
};

// The first position q >= at (0 < at <= len) with data[q - 1] a separator;
// len when there is none.  The pieces of bytes in memory, for a caller
// that holds the whole input.
size_t pcs_cut(const char *data, size_t len, size_t at, const PCS_SEPS &seps);

// Reads the file behind fd from byte `from` to its end in pieces as above
// (fd's own position is left alone).  Returns the offset of the first byte
// that was not taken: `from` when nothing was read in pieces.
off_t pcs_read(int fd, off_t from, const PIECES &pcs, const PCS_SEPS &seps, PCS_READER &rd);

// A growable array of trivially copyable T in mapped pages of its own,
// given back to the system when it is cleared away or goes: what a worker
// keeps while a window is read.  The heap of a pool thread would keep such
// memory after it is freed (each thread's up to the most it ever held),
// so that loading again and again would grow the process.  Growing it
// throws std::bad_alloc when there is no memory.  Not thread-safe: one
// worker's, or read by others once it is done.
template <class T>
class PCS_STORE {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PCS_STORE() = default;
  PCS_STORE(PCS_STORE &&o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)),
        bytes_(std::exchange(o.bytes_, 0)) {}
  PCS_STORE(const PCS_STORE &) = delete;
  PCS_STORE &operator=(const PCS_STORE &) = delete;
  ~PCS_STORE() { release(); }

  T *data() { return data_; }
  const T *data() const { return data_; }
  size_t size() const { return size_; }

  void push_back(const T &v) {
    if (size_ == cap_) grow(size_ + 1);
    data_[size_++] = v;
  }
  // Makes the size n; new elements are unspecified.
  void resize(size_t n) {
    if (n > cap_) grow(n);
    size_ = n;
  }
  // Empty, the pages kept for the next use.
  void clear() { size_ = 0; }
  // Empty, the pages given back.
  void release() {
    if (data_) munmap(data_, bytes_);
    data_ = nullptr;
    size_ = cap_ = bytes_ = 0;
  }

 private:
  void grow(size_t need) {
    constexpr size_t PAGE = 4096;
    size_t bytes = std::max(need * sizeof(T), std::max(2 * cap_ * sizeof(T), PAGE));
    bytes = (bytes + PAGE - 1) / PAGE * PAGE;
    void *p = data_ ? mremap(data_, bytes_, bytes, MREMAP_MAYMOVE)
                    : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T *>(p);
    bytes_ = bytes;
    cap_ = bytes / sizeof(T);
  }

  T *data_ = nullptr;
  size_t size_ = 0, cap_ = 0;  // elements
  size_t bytes_ = 0;           // mapped
};
