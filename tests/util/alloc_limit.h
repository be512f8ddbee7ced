// Allocation failures on demand.  A test executable linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc (tests/CMakeLists.txt)
// sends every malloc, calloc and realloc of the code linked into it through
// the wrappers below, which refuse once `budget` is used up.  The C++
// runtime allocates through its own library and is never refused.  Include
// this in exactly one source file of such an executable.
#pragma once

#include <cstddef>

extern "C" {
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t size);
void *__real_realloc(void *p, size_t n);
}

namespace {

long budget = -1;  // allocations still granted; -1 grants every one
long granted = 0;  // allocations made since the count was last cleared

bool grant() {
  if (budget == 0) return false;
  if (budget > 0) budget--;
  granted++;
  return true;
}

}  // namespace

extern "C" {
void *__wrap_malloc(size_t n) { return grant() ? __real_malloc(n) : nullptr; }
void *__wrap_calloc(size_t n, size_t size) { return grant() ? __real_calloc(n, size) : nullptr; }
void *__wrap_realloc(void *p, size_t n) { return grant() ? __real_realloc(p, n) : nullptr; }
}
