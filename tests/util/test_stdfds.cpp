// The standard streams: a program started with some of descriptors 0, 1
// and 2 closed has /dev/null on them afterwards, so that the files it opens
// next get other descriptors; the ones that were open stay as they were.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "util/stdfds.h"

namespace {

// What descriptor fd of this process is: the path its /proc link names,
// or "closed".
std::string what(int fd) {
  char link[PATH_MAX];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  return n < 0 ? "closed" : std::string(link, static_cast<size_t>(n));
}

// In a child: closes the descriptors of mask (bit i: descriptor i), runs
// std_fds_open and opens a file; exit status 0 when every descriptor is as
// it must be, else the number of the first that is not, plus 10.
int child(unsigned mask) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string before[3];
    for (int fd = 0; fd <= 2; fd++) before[fd] = what(fd);
    for (int fd = 0; fd <= 2; fd++)
      if (mask & (1u << fd)) close(fd);
    std_fds_open();
    const int next = open("/proc/self/cmdline", O_RDONLY);  // the next file opened
    if (next <= 2) _exit(9);
    for (int fd = 0; fd <= 2; fd++) {
      const std::string want = (mask & (1u << fd)) ? "/dev/null" : before[fd];
      if (what(fd) != want) _exit(10 + fd);
    }
    if ((mask & 1u) && (fcntl(0, F_GETFL) & O_ACCMODE) != O_RDONLY) _exit(20);  // input: read only
    if ((mask & 4u) && (fcntl(2, F_GETFL) & O_ACCMODE) != O_WRONLY) _exit(22);
    _exit(0);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StdFds, ClosedOnesGetDevNull) {
  for (unsigned mask = 0; mask < 8; mask++) EXPECT_EQ(child(mask), 0) << "closed: mask " << mask;
}

}  // namespace
