// Growable arrays: the one growth and shrink policy every module uses.
//
// An array grows by a fixed step while its capacity is at most that step and
// by half of its capacity beyond that ("by a step, then by half"); the
// widget toolkit's arrays grow by the step alone.  A failed reallocation
// leaves the array and its capacity as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

// The capacity after growing `cap` so that it holds at least `need`.
constexpr size_t grow_capacity(size_t cap, size_t need, size_t step, bool halves = true) {
  size_t n = (!halves || cap <= step) ? cap + step : cap + cap / 2;
  return n < need ? need : n;
}

// Makes *arr hold at least `need` elements of T.  Returns 0 (also when the
// capacity was already enough) or -1 when memory runs out.  Elements are
// moved bytewise, so T must be trivially copyable (pointers, records of
// plain values; checked at compile time).  New elements are not initialised.
template <class T, class Cap>
int grow_array(T **arr, Cap *cap, size_t need, size_t step, bool halves = true) {
  static_assert(std::is_trivially_copyable_v<T>, "grow_array moves elements bytewise");
  if (static_cast<size_t>(*cap) >= need) return 0;
  size_t n = grow_capacity(static_cast<size_t>(*cap), need, step, halves);
  if (n > SIZE_MAX / sizeof(T) || n > static_cast<size_t>(INT32_MAX)) return -1;
  void *p = std::realloc(*arr, n * sizeof(T));
  if (!p) return -1;
  *arr = static_cast<T *>(p);
  *cap = static_cast<Cap>(n);
  return 0;
}

// The capacity an array of `count` elements shrinks to, or `cap` itself
// when it stays: it shrinks only while max(2 * count, minimum) < cap, and
// then to max(count + count / 2, minimum).
constexpr size_t shrink_capacity(size_t cap, size_t count, size_t minimum) {
  size_t lo = 2 * count > minimum ? 2 * count : minimum;
  if (lo >= cap) return cap;
  size_t n = count + count / 2;
  return n > minimum ? n : minimum;
}

// Shrinks *arr by the rule above.  A failed reallocation is ignored (the
// larger array stays valid).  Returns 1 when the array was reallocated.
template <class T, class Cap>
int shrink_array(T **arr, Cap *cap, size_t count, size_t minimum) {
  static_assert(std::is_trivially_copyable_v<T>, "shrink_array moves elements bytewise");
  size_t n = shrink_capacity(static_cast<size_t>(*cap), count, minimum);
  if (n == static_cast<size_t>(*cap)) return 0;
  void *p = std::realloc(*arr, n * sizeof(T));
  if (!p) return 0;
  *arr = static_cast<T *>(p);
  *cap = static_cast<Cap>(n);
  return 1;
}
