// Reading the rest of a file in pieces on the pool (see pieces.h).
#include "util/pieces.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "util/pool.h"

namespace {

// Pieces per window and thread: enough that the threads stay busy while
// pieces differ in cost.
constexpr size_t PER_THREAD = 16;

// Bytes a piece reads beyond its nominal end at first (where the
// separator behind that end usually is), at most: as many as the piece
// size up to this.
constexpr size_t LOOKAHEAD = 4096;

// Fewest bytes read at once when a piece has to look further.
constexpr size_t MIN_READ = 64;

// Reads [at, at + n) of fd into dst; false unless all of it came.
bool read_all(int fd, off_t at, size_t n, char *dst) {
  size_t got = 0;
  for (ssize_t r; got < n && (r = pread(fd, dst + got, n - got, at + static_cast<off_t>(got))) > 0;)
    got += static_cast<size_t>(r);
  return got == n;
}

// The bytes [base, base + size()) of the file that one task has read,
// extended on demand up to stop.
class Bytes {
 public:
  Bytes(int fd, off_t base, off_t stop, PCS_STORE<char> &buf) : fd_(fd), base_(base), stop_(stop), buf_(buf) {
    buf_.clear();
  }
  // Makes the bytes reach at least `to` (<= stop), at least doubling what
  // there is; false on a read error.  Throws std::bad_alloc.
  bool reach(off_t to) {
    const off_t have = base_ + static_cast<off_t>(buf_.size());
    if (to <= have) return true;
    const off_t more = static_cast<off_t>(std::max(buf_.size(), MIN_READ));
    const off_t want = std::min(stop_, std::max(to, have + more));
    const size_t old = buf_.size(), n = static_cast<size_t>(want - have);
    buf_.resize(old + n);
    return read_all(fd_, have, n, buf_.data() + old);
  }
  unsigned char at(off_t p) const { return static_cast<unsigned char>(buf_.data()[p - base_]); }
  const char *ptr(off_t p) const { return buf_.data() + (p - base_); }

 private:
  int fd_;
  off_t base_, stop_;
  PCS_STORE<char> &buf_;
};

// The first q in [p, limit] (p >= 1) with byte q - 1 a separator; NONE
// when there is none there, -1 on a read error.
constexpr off_t NONE = -2;
off_t find(Bytes &bytes, off_t p, off_t limit, const PCS_SEPS &seps) {
  for (off_t q = p; q <= limit; q++) {
    if (!bytes.reach(q)) return -1;
    if (seps[bytes.at(q - 1)]) return q;
  }
  return NONE;
}

// The first q >= p (1 <= p <= stop) with byte q - 1 a separator; stop when
// there is none before it; -1 on a read error.
off_t cut(Bytes &bytes, off_t p, off_t stop, const PCS_SEPS &seps) {
  const off_t q = find(bytes, p, stop, seps);
  return q == NONE ? stop : q;
}

struct Span {
  off_t begin = 0, end = 0;
  bool read = false;   // its bytes came from the file and went to the reader
  bool empty = false;  // no separator in its nominal range: it begins and ends where the next one begins
};

}  // namespace

size_t pcs_cut(const char *data, size_t len, size_t at, const PCS_SEPS &seps) {
  for (size_t q = at; q <= len; q++)
    if (q > 0 && seps[static_cast<unsigned char>(data[q - 1])]) return q;
  return len;
}

off_t pcs_read(int fd, off_t from, const PIECES &pcs, const PCS_SEPS &seps, PCS_READER &rd) {
  struct stat st;
  if (!pcs.pool || pool_size(pcs.pool) < 2 || fd < 0 || from < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return from;
  const off_t size = static_cast<off_t>(pcs.size ? pcs.size : PCS_SIZE);
  const off_t stop = st.st_size;
  if (stop - from < 2 * size) return from;

  const int threads = pool_size(pcs.pool);
  std::vector<PCS_STORE<char>> bufs(static_cast<size_t>(threads));
  std::vector<Span> spans;
  off_t at = from;
  while (at < stop) {
    const off_t left = (stop - at + size - 1) / size;
    const size_t pieces = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(PER_THREAD) * threads));
    spans.assign(pieces, Span{});
    rd.begin(pieces);
    // A piece looks for its start in its own nominal range only, and for
    // its end from its nominal end on, so that a long line costs one
    // search, not one per piece inside it.
    auto read_piece = [&](size_t k, int worker) {
      static const char nothing = 0;
      const off_t nb = std::min(stop, at + static_cast<off_t>(k) * size), ne = std::min(stop, nb + size);
      Bytes bytes(fd, k == 0 ? at : nb - 1, stop, bufs[static_cast<size_t>(worker)]);
      if (!bytes.reach(std::min(stop, ne + std::min(size, static_cast<off_t>(LOOKAHEAD))))) return;
      off_t b = k == 0 ? at : find(bytes, nb, ne, seps);
      if (b == -1) return;
      if (b == NONE && k + 1 < pieces) {
        spans[k].read = spans[k].empty = true;
        rd.read(k, &nothing, 0, worker);
        return;
      }
      const off_t e = cut(bytes, ne, stop, seps);
      if (e < 0 || !bytes.reach(e)) return;
      if (b == NONE) b = e;
      spans[k] = {b, e, true, false};
      rd.read(k, bytes.ptr(b), static_cast<size_t>(e - b), worker);
    };
    std::atomic<size_t> done{0};
    pool_run(
        pcs.pool, static_cast<int>(pieces),
        [&](int task, int worker) {
          try {
            read_piece(static_cast<size_t>(task), worker);
          } catch (const std::bad_alloc &) {  // a piece's bytes
            spans[static_cast<size_t>(task)] = Span{};
          }
          done.fetch_add(1, std::memory_order_release);
        },
        [&] { rd.beside([&] { return done.load(std::memory_order_acquire) < pieces; }); });
    size_t readable = 0;
    while (readable < pieces && spans[readable].read) readable++;
    for (size_t k = readable; k-- > 0;) {
      if (!spans[k].empty) continue;
      if (k + 1 < readable)
        spans[k].begin = spans[k].end = spans[k + 1].begin;
      else
        readable = k;  // where it is depends on a piece that could not be read
    }
    const size_t taken = readable ? rd.take(readable) : 0;
    if (taken < pieces) return taken < readable ? spans[taken].begin : taken ? spans[taken - 1].end : at;
    at = spans[pieces - 1].end;
  }
  return at;
}
