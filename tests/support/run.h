// Running a program as a user does, for the tests of the tools and the
// viewer: in a directory of the test's choice, with extra environment
// entries and a file as its standard input, its output captured.
//
// The child only switches descriptors and directory and then executes the
// program (everything else is prepared before the fork), so a test with
// threads of its own may start programs too.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct RunOptions {
  std::string cwd;               // the directory it runs in ("": the test's own)
  std::vector<std::string> env;  // NAME=value entries over the test's environment
  std::string input;             // a file as its standard input, relative to cwd ("": the test's own)
  bool tty = false;              // run_program: its standard error stream a terminal
  long long as_limit = 0;        // its address space in bytes (RLIMIT_AS); 0: the test's own
};

struct RunResult {
  int status = -1;       // exit status; -1: killed by a signal, or not started
  std::string out, err;  // what it wrote to its standard output and error stream
                         // (on a terminal: as the terminal passes it on, "\n" as "\r\n")
};

// Runs argv[0] (a path, or a name looked up in PATH) with the arguments
// argv[1..] and waits for its end.  Its standard output and error stream
// go to files of their own outside cwd, so cwd holds only what it writes.
RunResult run_program(const std::vector<std::string> &argv, const RunOptions &o = {});

// Starts it without waiting (o.tty is not used): its standard output and
// error stream go to the descriptors out_fd and err_fd (-1: the test's
// own).  The child's pid, or -1 when it cannot be started; the caller
// waits for it.
pid_t start_program(const std::vector<std::string> &argv, const RunOptions &o, int out_fd = -1, int err_fd = -1);
