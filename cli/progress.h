// The progress line of a long run: on the standard error stream when that
// is a terminal, once the run has taken longer than MEMSHADE_PROGRESS_DELAY
// seconds (half a second when unset or not a number of at least 0), each
// new line written over the last one, the last line ended by a line feed.
// A run that ends before the delay shows nothing.
#pragma once

#include <chrono>
#include <string>

class Progress {
 public:
  // on: the caller wants progress at all (no --quiet, and the standard
  // error stream is a terminal).
  explicit Progress(bool on);
  // Whether show would write now (so that a caller can skip making text).
  bool due(bool last) const;
  // "name: text" over the previous line when due; the last one ends the line.
  void show(const std::string &text, bool last);

 private:
  bool on_, shown_ = false;
  double delay_ = 0.5;
  std::chrono::steady_clock::time_point start_;
};
