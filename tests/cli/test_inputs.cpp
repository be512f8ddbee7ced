// What the three tools read, as a user gives it: a directory, a FIFO or a
// character device named as an input file is refused at once with a
// message (never waited on or read for good), the standard input "-" is
// still read whatever it is, and a program started with its standard
// streams closed has /dev/null on them before it opens a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kRender = MS_BINARY_DIR "/memshade-render";
const std::string kCluster = MS_BINARY_DIR "/memshade-cluster";
const std::string kAssign = MS_BINARY_DIR "/memshade-assign";
const std::string kExamples = MS_SOURCE_DIR "/examples/";

// Runs a tool under a guard of its own: a tool that waits on its input is
// killed (status -1) instead of hanging the test.
RunResult run_guarded(const std::string &prog, const std::vector<std::string> &args, const std::string &cwd) {
  std::vector<std::string> argv{"timeout", "-s", "KILL", "30", prog};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.cwd = cwd;
  RunResult r = run_program(argv, o);
  if (r.status == 137) r.status = -1;  // timeout's status after the kill
  return r;
}

const char kTable[] = "a,b\n1,2\n1.5,2.5\n8,9\n8.5,9.5\n1.2,2.1\n8.2,9.1\n";

TEST(Inputs, SpecialFilesAreRefusedWithAMessage) {
  TempDir dir("ms-inputs");
  const std::string fifo = dir.at("data.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // nobody ever writes to it
  const std::string cls = kExamples + "blobs.cls", tab = kExamples + "blobs.tab";
  struct Case {
    std::string path, says;
  } cases[] = {
      {fifo, "it is a FIFO (named pipe), not a regular file (give - to read it from the standard input)"},
      {"/dev/zero", "it is a character device, not a regular file"},
      {dir.path(), "it is a directory"},
      {dir.path() + "/", "it is a directory"},
  };
  for (const Case &c : cases) {
    const std::string want = "cannot read " + c.path + ": " + c.says;
    // memshade-render: as the description file and as the data file.
    for (int as_data = 0; as_data < 2; as_data++) {
      RunResult r = run_guarded(kRender, {as_data ? cls : c.path, as_data ? c.path : tab, "-o", "map.png"},
                                dir.path());
      EXPECT_EQ(r.status, 1) << c.path << " " << r.err;
      EXPECT_NE(r.err.find("memshade-render: " + want), std::string::npos) << r.err;
    }
    // memshade-cluster: as its data file.
    RunResult r = run_guarded(kCluster, {c.path, "-c", "2", "-o", dir.at("out.cls")}, dir.path());
    EXPECT_EQ(r.status, 1) << c.path << " " << r.err;
    EXPECT_NE(r.err.find("memshade-cluster: " + want), std::string::npos) << r.err;
    EXPECT_FALSE(read_file(dir.at("out.cls")).size()) << "nothing is written";
    // memshade-assign: as each of its three inputs.
    for (int at = 0; at < 3; at++) {
      std::vector<std::string> args{cls, tab, tab, "-o", "new.csv"};
      args[static_cast<size_t>(at)] = c.path;
      r = run_guarded(kAssign, args, dir.path());
      EXPECT_EQ(r.status, 1) << c.path << " " << at << " " << r.err;
      EXPECT_NE(r.err.find("memshade-assign: " + want), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(dir.files(), std::vector<std::string>{"data.fifo"});
}

// The path descriptor fd of process pid names, or "" when it is closed.
std::string fd_target(pid_t pid, int fd) {
  char link[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
  return n < 0 ? "" : std::string(link, static_cast<size_t>(n));
}

// The program process pid runs now.
std::string exe_of(pid_t pid) {
  char link[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), link, sizeof link - 1);
  return n < 0 ? std::string() : std::string(link, static_cast<size_t>(n));
}

// Starts prog with args and its standard error stream closed, reading
// its standard input ("-") from a FIFO the test writes; while it waits
// for that input its descriptor 2 must be /dev/null, not a file it opened.
// Then it gets the input and must end with status 0.
void expect_devnull_on_closed_stderr(const std::string &prog, const std::vector<std::string> &args,
                                     const std::string &input) {
  TempDir dir("ms-inputs");
  const std::string fifo = dir.at("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&- <in.fifo", prog};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions o;
  o.cwd = dir.path();
  const pid_t pid = start_program(argv, o);
  ASSERT_GT(pid, 0);
  const int w = open(fifo.c_str(), O_WRONLY);  // until the child opens it for reading
  ASSERT_GE(w, 0);
  std::string err;
  char real[PATH_MAX];
  ASSERT_NE(realpath(prog.c_str(), real), nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // While the program's libraries are loaded, the lowest free descriptor,
  // 2, may hold one of them for a moment: what counts is what 2 holds once
  // the program waits for its input.
  while (std::chrono::steady_clock::now() < until) {
    if (exe_of(pid) == real && (err = fd_target(pid, 2)) == "/dev/null") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(err, "/dev/null") << prog;
  ASSERT_EQ(write(w, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(w);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << prog << ": status " << st;
}

TEST(Inputs, AClosedStandardErrorStreamIsDevNull) {
  expect_devnull_on_closed_stderr(kRender, {kExamples + "blobs.cls", "-", "--probe", "1,1"},
                                  read_file(kExamples + "blobs.tab"));
  expect_devnull_on_closed_stderr(kCluster, {"-", "-c", "2", "-o", "out.cls"}, kTable);
  expect_devnull_on_closed_stderr(kAssign, {kExamples + "blobs.cls", kExamples + "blobs.tab", "-", "-o", "new.csv"},
                                  "x,y\n1,2\n");
}

}  // namespace
