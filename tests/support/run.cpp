/*
 * Starts programs with fork and exec and collects what they print. run_program opens the output
 * files in a temporary directory, or a pseudo-terminal for the error stream, and passes the
 * descriptors to start_program. It then drains the terminal, waits for the child and reads the
 * files back before the directory goes. The order matters: the parent's own copies of the
 * descriptors are closed before it reads.
 */
#include "tests/support/run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/files.h"
#include "tests/support/tempdir.h"

extern char **environ;

namespace {

// The pointers lead into the strings of texts, so texts must outlive the result and stay
// unchanged; the closing null is what exec needs.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> v;
  for (std::string &t : texts) v.push_back(t.data());
  v.push_back(nullptr);
  return v;
}

// The test's environment, each entry whose name o.env sets replaced.
std::vector<std::string> environment(const std::vector<std::string> &over) {
  std::vector<std::string> all;
  for (char **e = environ; *e; e++) {
    const size_t n = std::strcspn(*e, "=") + 1;  // the name and its '='
    bool replaced = false;
    // Comparing the '=' too keeps longer names apart: HOME=/x replaces HOME=/root (n is 5) but not
    // HOMEDIR=/y.
    for (const std::string &x : over) replaced |= x.compare(0, n, *e, n) == 0;
    if (!replaced) all.push_back(*e);
  }
  all.insert(all.end(), over.begin(), over.end());
  return all;
}

}  // namespace

pid_t start_program(const std::vector<std::string> &argv, const RunOptions &o, int out_fd, int err_fd) {
  if (argv.empty()) return -1;
  std::vector<std::string> args = argv, env = environment(o.env);
  std::vector<char *> argp = pointers(args), envp = pointers(env);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: async-signal-safe calls only.
  if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
  if (!o.input.empty()) {
    int in = open(o.input.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) < 0) _exit(126);
    close(in);
  }
  if ((out_fd >= 0 && dup2(out_fd, 1) < 0) || (err_fd >= 0 && dup2(err_fd, 2) < 0)) _exit(126);
  if (o.as_limit > 0) {
    const rlimit lim{static_cast<rlim_t>(o.as_limit), static_cast<rlim_t>(o.as_limit)};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
  }
  execvpe(argp[0], argp.data(), envp.data());
  // 127 tells a failed exec from a setup step that failed with 126.
  _exit(127);
}

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &o) {
  RunResult r;
  TempDir io("memshade-run");
  const std::string out = io.at("out"), err = io.at("err");
  // Close-on-exec drops the original descriptor in the program; the copies made by dup2 do not
  // carry the flag and stay open.
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = -1, master = -1;
  if (o.tty) {
    if (openpty(&master, &err_fd, nullptr, nullptr, nullptr) == 0) {
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(err_fd, F_SETFD, FD_CLOEXEC);
    }
  } else {
    err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  const pid_t pid = out_fd >= 0 && err_fd >= 0 ? start_program(argv, o, out_fd, err_fd) : -1;
  if (out_fd >= 0) close(out_fd);
  // While the parent held this end of the terminal open, the read below would never end with EIO.
  if (err_fd >= 0) close(err_fd);
  if (master >= 0) {
    // Read while it runs (a full terminal would stop it); once it and its
    // children have closed the terminal, the read fails with EIO.
    char buf[4096];
    for (ssize_t n; pid > 0 && ((n = read(master, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
      if (n > 0) r.err.append(buf, static_cast<size_t>(n));
    close(master);
  }
  if (pid < 0) return r;
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  if (!o.tty) r.err = read_file(err);
  return r;
}
