/*
 * Holds a status line back until a run has lasted its delay, then rewrites it in place; show asks
 * due before each write.
 */
#include "cli/progress.h"

#include <cstdio>
#include <cstdlib>

#include "cli/options.h"

Progress::Progress(bool on) : on_(on), start_(std::chrono::steady_clock::now()) {
  const char *e = std::getenv("MEMSHADE_PROGRESS_DELAY");
  double d;
  if (e && opt_real(e, &d) && d >= 0) delay_ = d;
}

bool Progress::due(bool last) const {
  if (!on_) return false;
  // Once shown, the line keeps being updated, so the last call can end it.
  if (shown_) return true;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  return !last && elapsed.count() >= delay_;
}

void Progress::show(const std::string &text, bool last) {
  if (!due(last)) return;
  std::fprintf(stderr, "\r%s: %s", cli_name(), text.c_str());
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
  shown_ = true;
}
