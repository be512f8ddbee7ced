// Bounded selection: the first m of a stream of entries (a key and a
// distinct index) in a strict total order, in two parallel arrays the
// caller owns.  It is what every nearest-neighbour list is made with.
//
// The order: by ascending key (Near) or descending key (far), equal keys
// by descending index.  Keys that are not numbers must not be offered (the
// order would not be one).
//
// Short lists (m <= SEL_SORTED) stay sorted as entries come in: a binary
// search and one move each, the cheapest for the few neighbours of a map.
// Longer ones collect entries unsorted until m are in and find the last of
// them; an entry that comes before it replaces it (the first two times
// with a scan for the new last, after that on top of a heap at O(log m)),
// and the list is sorted once at the end: O(n log m) over n entries
// instead of the O(n m) of sorted insertion, which for a count near the
// number of entries is quadratic.  Either way the list holds exactly the
// first m entries of the stream in that order, whatever order they came
// in.  Nothing is allocated; a caller that can lend scratch (a SELBUF)
// has the final sort of a long list done by radix, several times faster
// than the quicksort.
//
// Thread contract: a SELECT is one thread's; it writes only the caller's
// arrays.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

constexpr int SEL_SORTED = 48;   // longest list kept sorted all along
constexpr int SEL_RADIX = 256;   // shortest list sorted by radix when there is scratch

// Whether (a, ia) comes before (b, ib).
template <bool Near>
inline bool sel_before(double a, int ia, double b, int ib) {
  return (Near ? a < b : a > b) || (a == b && ia > ib);
}

// Puts (k, i) at p of a heap of n entries whose every entry comes after
// its children, and moves it down to its place.
template <bool Near>
inline void sel_sift(double *key, int *id, double k, int i, int p, int n) {
  for (;;) {
    int c = 2 * p + 1;
    if (c >= n) break;
    if (c + 1 < n && sel_before<Near>(key[c], id[c], key[c + 1], id[c + 1])) c++;
    if (!sel_before<Near>(k, i, key[c], id[c])) break;
    key[p] = key[c];
    id[p] = id[c];
    p = c;
  }
  key[p] = k;
  id[p] = i;
}

// Sorts key[0..n) and id[0..n) together into the order of sel_before by
// heapsort: O(n log n), in place.
template <bool Near>
void sel_heapsort(double *key, int *id, int n) {
  for (int p = n / 2 - 1; p >= 0; p--) sel_sift<Near>(key, id, key[p], id[p], p, n);
  for (int e = n - 1; e > 0; e--) {
    const double k = key[e];
    const int i = id[e];
    key[e] = key[0];
    id[e] = id[0];
    sel_sift<Near>(key, id, k, i, 0, e);
  }
}

// The same by quicksort, insertion for short runs; a part still longer
// than 16 entries after `depth` levels is heapsorted, so O(n log n) in
// every case.  The pivot is the median of three entries spread over the
// part (of three such medians for a long part), which keeps sorted,
// reversed and organ-pipe inputs, common among distances, near n log n.
template <bool Near>
void sel_qsort(double *key, int *id, int n, int depth) {
  auto before = [&](int a, int b) { return sel_before<Near>(key[a], id[a], key[b], id[b]); };
  auto median = [&](int a, int b, int c) {
    if (before(b, a)) std::swap(a, b);
    return before(c, b) ? (before(c, a) ? a : c) : b;
  };
  // The longer part is done in this loop, the shorter one by recursion, so
  // the stack stays within log2 n frames.
  while (n > 16) {
    if (depth-- == 0) return sel_heapsort<Near>(key, id, n);
    const int e = n / 8, mid = n / 2;
    int piv = median(e, mid, n - 1 - e);
    if (n >= 128) piv = median(median(1, 2 * e, 3 * e), piv, median(n - 1 - 3 * e, n - 1 - 2 * e, n - 2));
    std::swap(key[0], key[piv]);
    std::swap(id[0], id[piv]);
    const double pk = key[0];
    const int pi = id[0];
    // [1, a) come before the pivot and (b, n) after it.
    int a = 1, b = n - 1;
    for (;;) {
      while (a <= b && sel_before<Near>(key[a], id[a], pk, pi)) a++;
      while (a <= b && sel_before<Near>(pk, pi, key[b], id[b])) b--;
      if (a >= b) break;
      std::swap(key[a], key[b]);
      std::swap(id[a], id[b]);
      a++;
      b--;
    }
    // Now a == b + 1: the pivot goes to b.
    std::swap(key[0], key[b]);
    std::swap(id[0], id[b]);
    if (b < n - b - 1) {
      sel_qsort<Near>(key, id, b, depth);
      key += b + 1;
      id += b + 1;
      n -= b + 1;
    } else {
      sel_qsort<Near>(key + b + 1, id + b + 1, n - b - 1, depth);
      n = b;
    }
  }
  for (int a = 1; a < n; a++) {
    const double k = key[a];
    const int i = id[a];
    int q = a;
    for (; q > 0 && sel_before<Near>(k, i, key[q - 1], id[q - 1]); q--) {
      key[q] = key[q - 1];
      id[q] = id[q - 1];
    }
    key[q] = k;
    id[q] = i;
  }
}

template <bool Near>
void sel_sort(double *key, int *id, int n) {
  int depth = 0;
  for (int s = n; s > 1; s >>= 1) depth += 2;
  sel_qsort<Near>(key, id, n, depth);
}

// Scratch for sel_radix, grown by sel_reserve: for n entries 20 n bytes
// and the digit counts.
struct SELBUF {
  std::vector<uint64_t> a, b;
  std::vector<int> ib;
  std::vector<uint32_t> count;
};
// Makes buf hold n entries.  Throws std::bad_alloc.
inline void sel_reserve(SELBUF *buf, int n) {
  const size_t need = n > 0 ? static_cast<size_t>(n) : 0;
  if (buf->a.size() < need) {
    buf->a.resize(need);
    buf->b.resize(need);
    buf->ib.resize(need);
  }
  buf->count.resize(6 << 11);
}

// The passes of sel_radix over the images u[0..n) and their ids, digits
// of BITS bits from the lowest, into count's room; returns whether the
// result ended up in the other buffer (v, iv).
template <int BITS>
bool sel_passes(uint64_t *u, int *iu, uint64_t *v, int *iv, int n, uint32_t *count) {
  constexpr int DIGITS = 1 << BITS, PASSES = (64 + BITS - 1) / BITS;
  std::memset(count, 0, sizeof(uint32_t) * PASSES * DIGITS);
  for (int x = 0; x < n; x++)
    for (int p = 0; p < PASSES; p++) count[p * DIGITS + ((u[x] >> (p * BITS)) & (DIGITS - 1))]++;
  bool other = false;
  for (int p = 0; p < PASSES; p++) {
    uint32_t *c = count + p * DIGITS;
    if (c[(u[0] >> (p * BITS)) & (DIGITS - 1)] == static_cast<uint32_t>(n)) continue;  // one digit for all
    uint32_t at = 0;
    for (int d = 0; d < DIGITS; d++) {
      const uint32_t here = c[d];
      c[d] = at;
      at += here;
    }
    for (int x = 0; x < n; x++) {
      const uint32_t to = c[(u[x] >> (p * BITS)) & (DIGITS - 1)]++;
      v[to] = u[x];
      iv[to] = iu[x];
    }
    std::swap(u, v);
    std::swap(iu, iv);
    other = !other;
  }
  return other;
}

// The same as sel_sort, by a stable radix sort of the keys' bits (passes
// of 8 bits for short lists, of 11 for long ones, a pass left out where
// every key has the same digit), then each run of equal keys put in
// descending index order; every key keeps its bits.  buf must hold n
// entries (sel_reserve).
template <bool Near>
void sel_radix(double *key, int *id, int n, SELBUF *buf) {
  assert(static_cast<size_t>(n) <= buf->a.size() && buf->count.size() >= (6u << 11));
  if (n < 2) return;
  uint64_t *u = buf->a.data(), *v = buf->b.data();
  // An unsigned image of each key's bits that sorts as the key does
  // (ascending for Near, descending otherwise), -0 just before +0.
  for (int x = 0; x < n; x++) {
    uint64_t b;
    std::memcpy(&b, &key[x], sizeof b);
    b = (b >> 63) ? ~b : b | (uint64_t{1} << 63);
    u[x] = Near ? b : ~b;
  }
  int *iv = buf->ib.data();
  const bool other = n < 8192 ? sel_passes<8>(u, id, v, iv, n, buf->count.data())
                              : sel_passes<11>(u, id, v, iv, n, buf->count.data());
  if (other) {
    u = v;
    std::memcpy(id, iv, sizeof(int) * static_cast<size_t>(n));
  }
  for (int x = 0; x < n; x++) {
    uint64_t b = Near ? u[x] : ~u[x];
    b = (b >> 63) ? b & ~(uint64_t{1} << 63) : ~b;
    std::memcpy(&key[x], &b, sizeof b);
  }
  // Equal keys (-0 and +0 among them, which sort next to each other) by
  // descending index.
  for (int x = 0; x < n;) {
    int e = x + 1;
    while (e < n && key[e] == key[x]) e++;
    if (e - x > 1) sel_sort<Near>(key + x, id + x, e - x);
    x = e;
  }
}

template <bool Near>
struct SELECT {
  double *key;
  int *id;
  int m;        // the list's length, >= 1
  int cnt = 0;  // entries in it
  // A long list, once full: the place of its last entry while it is not a
  // heap yet (-1 once it is one, with the last entry at 0), and the entries
  // that have replaced the last one so far.
  int top = -1, swaps = 0;

  SELECT(double *k, int *i, int len) : key(k), id(i), m(len) { assert(len >= 1); }

  bool full() const { return cnt == m; }
  // The last of the m entries; only when full.
  double last_key() const { return key[last_at()]; }
  int last_id() const { return id[last_at()]; }

  // Takes (k, i) into the list if it is among the first m so far; false
  // when it is not (then neither is any entry after it in the order).
  bool offer(double k, int i) {
    if (cnt == m && !sel_before<Near>(k, i, last_key(), last_id())) return false;
    if (m <= SEL_SORTED) {
      insert(k, i);
    } else if (cnt < m) {
      key[cnt] = k;
      id[cnt++] = i;
      if (cnt == m) find_last();
    } else if (top >= 0 && swaps < SWAPS) {
      // Where the list takes nearly every entry offered (a count close to
      // their number), a heap is not worth making: the last entry is
      // replaced and found again by a scan, a few times at most.
      key[top] = k;
      id[top] = i;
      swaps++;
      find_last();
    } else {
      if (top >= 0) make_heap();
      sift(k, i, 0, m);
    }
    return true;
  }

  // Sorts what was taken, with buf's room when not null (it must hold m
  // entries); returns the number of entries (m, or fewer when fewer were
  // offered).
  int finish(SELBUF *buf = nullptr) {
    if (m <= SEL_SORTED) return cnt;
    if (buf && cnt >= SEL_RADIX) sel_radix<Near>(key, id, cnt, buf);
    else sel_sort<Near>(key, id, cnt);
    return cnt;
  }

 private:
  static constexpr int SWAPS = 2;

  int last_at() const { return m <= SEL_SORTED ? m - 1 : top >= 0 ? top : 0; }
  void insert(double k, int i) {
    int last = cnt < m ? cnt++ : m - 1;  // entries that may move up
    int lo = 0, hi = last;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (sel_before<Near>(k, i, key[mid], id[mid])) hi = mid;
      else lo = mid + 1;
    }
    std::memmove(key + lo + 1, key + lo, sizeof(double) * (last - lo));
    std::memmove(id + lo + 1, id + lo, sizeof(int) * (last - lo));
    key[lo] = k;
    id[lo] = i;
  }
  void find_last() {
    top = 0;
    for (int x = 1; x < m; x++)
      if (sel_before<Near>(key[top], id[top], key[x], id[x])) top = x;
  }
  void make_heap() {
    top = -1;
    for (int p = m / 2 - 1; p >= 0; p--) sift(key[p], id[p], p, m);
  }
  void sift(double k, int i, int p, int n) { sel_sift<Near>(key, id, k, i, p, n); }
};
