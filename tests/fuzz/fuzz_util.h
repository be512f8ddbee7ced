// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A read-only stream over the fuzzer's bytes, read through stdio exactly as
// a file would be (block refills included).  An empty input gets an empty
// stream too.  Null only when stdio itself fails.
FILE *fuzz_stream(const uint8_t *data, size_t size);

// The same bytes behind a prefix that fills all but the last few bytes of
// one read block (the exact number varies with the input's size), so that
// the input's first tokens or fields straddle a block refill.  The prefix
// is `lead` (may be empty), then `fill` bytes up to the length wanted,
// then `tail` (may be empty); the stream stays valid until the next call.
FILE *fuzz_stream_behind_block(const uint8_t *data, size_t size, size_t block,
                               const char *lead, char fill, const char *tail);

// A regular file (in memory) holding the bytes, open for reading at its
// start, as the readers need for reading in pieces.  Null when none can be
// made.
FILE *fuzz_file(const uint8_t *data, size_t size);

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
