#include "util/stdfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void std_fds_open() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free descriptor: fd itself, as the ones below
    // it are open by now.
    int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) close(got);  // only when fd was taken meanwhile
  }
}
