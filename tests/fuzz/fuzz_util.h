// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A read-only stream over the fuzzer's bytes, read through stdio exactly as
// a file would be (block refills included).  An empty input gets an empty
// stream too.  Null only when stdio itself fails.
FILE *fuzz_stream(const uint8_t *data, size_t size);

// Sends the parsers' diagnostics (written to the stdio stream stderr) to
// /dev/null, so that a run is not flooded by them.  The sanitizers and
// libFuzzer keep the real standard error.  MS_FUZZ_STDERR=1 in the
// environment keeps the diagnostics, for looking at one input.
void fuzz_quiet_stderr();

// Aborts with a message when a reader's result breaks its contract; the
// fuzzer reports it like a crash.
#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) fuzz_fail(__FILE__, __LINE__, #cond);                     \
  } while (0)
[[noreturn]] void fuzz_fail(const char *file, int line, const char *what);
