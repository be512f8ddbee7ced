// A full disk for the tools' tests, preloaded (LD_PRELOAD) into the real
// program: write(2) to a regular file whose path holds the text of
// FULLWRITE_FILE fails with ENOSPC once FULLWRITE_AFTER bytes have gone to
// such files (a write that crosses the limit writes up to it, as a file
// system that fills up does).  Other descriptors, and a process without
// FULLWRITE_FILE, write as usual.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void *, size_t);

std::atomic<long long> written{0};

// Whether fd is a regular file whose path holds `part`.
bool watched(int fd, const char *part) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return std::strstr(path, part) != nullptr;
}

}  // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t count) {
  static const WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  const char *part = std::getenv("FULLWRITE_FILE");
  if (!part || !watched(fd, part)) return real(fd, buf, count);
  const char *after = std::getenv("FULLWRITE_AFTER");
  const long long limit = after ? std::atoll(after) : 0;
  const long long at = written.load();
  if (at >= limit) {
    errno = ENOSPC;
    return -1;
  }
  const size_t room = static_cast<size_t>(limit - at);
  ssize_t n = real(fd, buf, count < room ? count : room);
  if (n > 0) written += n;
  return n;
}
