#include "fuzz_util.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <vector>

FILE *fuzz_stream(const uint8_t *data, size_t size) {
  // fmemopen refuses a zero size on some C libraries; /dev/null is the same
  // empty input.
  if (size == 0) return std::fopen("/dev/null", "rb");
  // Mode "r" only reads the buffer, so dropping const is safe.
  return fmemopen(const_cast<uint8_t *>(data), size, "r");
}

FILE *fuzz_stream_behind_block(const uint8_t *data, size_t size, size_t block,
                               const char *lead, char fill, const char *tail) {
  static std::vector<uint8_t> buf;
  const size_t nlead = std::strlen(lead), ntail = std::strlen(tail);
  const size_t pad = block - 1 - size % 16;  // the refill falls in the first 16 bytes
  buf.assign(pad, static_cast<uint8_t>(fill));
  std::memcpy(buf.data(), lead, nlead);
  std::memcpy(buf.data() + pad - ntail, tail, ntail);
  buf.insert(buf.end(), data, data + size);
  return fmemopen(buf.data(), buf.size(), "r");
}

FILE *fuzz_file(const uint8_t *data, size_t size) {
  int fd = memfd_create("fuzz", 0);
  if (fd < 0) return nullptr;
  size_t done = 0;
  for (ssize_t n; done < size && (n = write(fd, data + done, size - done)) > 0;) done += static_cast<size_t>(n);
  FILE *f = done == size && lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) close(fd);
  return f;
}

void fuzz_quiet_stderr() {
  static bool done = false;
  if (done) return;
  done = true;
  const char *keep = std::getenv("MS_FUZZ_STDERR");
  if (keep && std::strcmp(keep, "1") == 0) return;
  FILE *sink = std::fopen("/dev/null", "w");
  if (sink) stderr = sink;
}

void fuzz_fail(const char *file, int line, const char *what) {
  // Straight to descriptor 2: stderr may point to /dev/null now.
  char msg[512];
  int n = std::snprintf(msg, sizeof msg, "%s:%d: contract broken: %s\n", file, line, what);
  if (n > 0) {
    ssize_t w = write(2, msg, static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1);
    (void)w;
  }
  std::abort();
}
