/*
 * Stops the process when the environment names the current stage, without building a joined
 * string.
 */
#include "util/testpause.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void test_pause(const char *stage, const char *name) {
  const char *want = std::getenv("MEMSHADE_TEST_PAUSE");
  if (!want) return;
  const size_t n = std::strlen(stage);
  // The prefix match comes first, so want[n] lies within the string.
  const bool match = name ? std::strncmp(want, stage, n) == 0 && want[n] == ' ' && std::strcmp(want + n + 1, name) == 0
                          : std::strcmp(want, stage) == 0;
  if (match) std::raise(SIGSTOP);
}
