#include "util/outfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int outf_open(OUTFILE *f, const std::string &path) {
  outf_abandon(f);
  f->path = path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  f->tmp = dir + "." + base + ".tmpXXXXXX";
  int fd = mkstemp(f->tmp.data());
  if (fd < 0) {
    f->tmp.clear();
    return -1;
  }
  // mkstemp makes the file 0600; a finished output gets the usual mode.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  f->fp = fdopen(fd, "w");
  if (!f->fp) {
    int e = errno;
    close(fd);
    unlink(f->tmp.c_str());
    f->tmp.clear();
    errno = e;
    return -1;
  }
  return 0;
}

int outf_commit(OUTFILE *f) {
  if (!f->fp) {
    errno = EBADF;
    return -1;
  }
  bool ok = std::fflush(f->fp) == 0 && !std::ferror(f->fp);
  int e = errno;
  if (std::fclose(f->fp) != 0 && ok) {
    ok = false;
    e = errno;
  }
  f->fp = nullptr;
  if (ok && std::rename(f->tmp.c_str(), f->path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(f->tmp.c_str());
    f->tmp.clear();
    errno = e;
    return -1;
  }
  f->tmp.clear();
  return 0;
}

void outf_abandon(OUTFILE *f) {
  if (f->fp) {
    std::fclose(f->fp);
    f->fp = nullptr;
  }
  if (!f->tmp.empty()) {
    unlink(f->tmp.c_str());
    f->tmp.clear();
  }
}
