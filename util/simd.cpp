/*
 * Asks the environment first and the processor second, afresh on each call; non-x86 builds answer
 * false.
 */
#include "util/simd.h"

#include <cstdlib>
#include <cstring>

bool simd_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  const char *want = std::getenv("MEMSHADE_SIMD");
  if (want && std::strcmp(want, "portable") == 0) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
