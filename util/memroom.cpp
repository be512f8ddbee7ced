/*
 * Estimates the room for a large block and words byte counts for messages. Physical memory is the
 * starting bound, and a finite address-space limit, less what the process already uses, can only
 * lower it.
 */
#include "util/memroom.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "util/numconv.h"

namespace {

// The address space in use now, from the first field of /proc/self/statm
// (pages); 0 when it cannot be read.
double address_space_used() {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return got == 1 ? static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

double mem_room() {
  double room = std::numeric_limits<double>::max();
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) room = static_cast<double>(pages) * static_cast<double>(page);
  struct rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
    // A usage that cannot be read counts as 0, so the whole limit then stands as left.
    const double left = static_cast<double>(lim.rlim_cur) - address_space_used();
    if (left < room) room = left > 0 ? left : 0;
  }
  return room;
}

void mem_size_text(double bytes, char *out, size_t size) {
  constexpr double K = 1024, M = K * K, G = M * K;
  // The unit is chosen before rounding: 1536 bytes give 1.5 kB, while 1048575, just below M, gives
  // 1024.0 kB.
  if (bytes < K) num_snprintf(out, size, "%.0f bytes", bytes);
  else if (bytes < M) num_snprintf(out, size, "%.1f kB", bytes / K);
  else if (bytes < G) num_snprintf(out, size, "%.1f MB", bytes / M);
  else num_snprintf(out, size, "%.1f GB", bytes / G);
}
