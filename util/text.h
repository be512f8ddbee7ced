// Bounded text copies into fixed-size buffers.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>

// Copies at most size - 1 characters of src into dst (size bytes, size > 0,
// asserted) and terminates it; a null src gives an empty text.  dst and src
// may overlap.
inline void copy_bounded(char *dst, size_t size, const char *src) {
  assert(size > 0);
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}
