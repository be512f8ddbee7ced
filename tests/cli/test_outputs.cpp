// What memshade-cluster, memshade-render and memshade-assign leave on disk,
// run as a user runs them: a signal at every stage, a full disk, a rename that fails, an
// output that cannot be written (found before the input is read), a second
// run of the same output, outputs that are no regular files, too little
// address space.  After each, the directory holds exactly the files it
// should, with the bytes, modes and inodes it should, and the message and
// the status are the documented ones.
//
// The tools stop themselves at a named stage when MEMSHADE_TEST_PAUSE says
// so (util/testpause.h); the test then sends its signal and SIGCONT.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "util/numconv.h"
#include "util/pool.h"

namespace {

const std::string kCluster = MS_BINARY_DIR "/memshade-cluster";
const std::string kRender = MS_BINARY_DIR "/memshade-render";
const std::string kAssign = MS_BINARY_DIR "/memshade-assign";
const std::string kExamples = MS_SOURCE_DIR "/examples/";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the tools too: their shadow memory needs terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Seeded groups in three columns, as comma-separated text.
std::string groups_csv(uint32_t seed, int n) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::string s = "x,y,z\n";
  char b[96];
  for (int i = 0; i < n; i++) {
    const int g = i % 3;
    num_snprintf(b, sizeof b, "%.4f,%.4f,%.4f\n", 5.0 * g + noise(gen), 3.0 * (g % 2) + noise(gen), noise(gen));
    s += b;
  }
  return s;
}

// Seeded records in the plane of examples/blobs, as comma-separated text:
// new data for memshade-assign.
std::string blobs_csv(uint32_t seed, int n) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> at(0.0, 10.0);
  std::string s = "x,y\n";
  char b[64];
  for (int i = 0; i < n; i++) {
    const double x = at(gen), y = at(gen);
    num_snprintf(b, sizeof b, "%.3f,%.3f\n", x, y);
    s += b;
  }
  return s;
}

// Every entry of a directory, dot files included: its type, mode, inode
// and bytes (a link's target), one line each, so that two states compare
// as texts.
std::string state(const TempDir &d, const std::string &sub = "") {
  std::string t;
  for (const std::string &name : d.files(sub)) {
    const std::string p = sub.empty() ? d.at(name) : d.at(sub + "/" + name);
    struct stat st {};
    lstat(p.c_str(), &st);
    std::string bytes;
    if (S_ISREG(st.st_mode)) {
      bytes = std::to_string(std::hash<std::string>{}(read_file(p)));
    } else if (S_ISLNK(st.st_mode)) {
      char b[4096];
      ssize_t n = readlink(p.c_str(), b, sizeof b);
      bytes = "-> " + std::string(b, n > 0 ? static_cast<size_t>(n) : 0);
    }
    char line[128];
    std::snprintf(line, sizeof line, " %06o ino %llu ", static_cast<unsigned>(st.st_mode),
                  static_cast<unsigned long long>(st.st_ino));
    t += name + line + bytes + "\n";
  }
  return t;
}

// The name and mode of every entry, one line each.
std::string modes(const std::string &state) {
  std::string t;
  for (size_t at = 0, nl; (nl = state.find('\n', at)) != std::string::npos; at = nl + 1)
    t += state.substr(at, state.find(" ino ", at) - at) + "\n";
  return t;
}

std::vector<std::string> argv_of(const std::string &program, const std::vector<std::string> &args) {
  std::vector<std::string> v{program};
  v.insert(v.end(), args.begin(), args.end());
  return v;
}

// A run whose end is seen as it is: an exit status or a signal.
// The address sanitizer's warning when a signal's handler ends the process
// on a stack the sanitizer does not know the bounds of ("ASan is ignoring
// requested __asan_handle_no_return", with its two lines of advice): only
// the sanitizer build prints it, and it is not the program's output.
std::string without_sanitizer_stack_warning(std::string err) {
  const size_t at = err.find("WARNING: ASan is ignoring requested __asan_handle_no_return");
  if (at == std::string::npos) return err;
  const size_t begin = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
  size_t end = err.find("sanitizers/issues/189", at);
  end = end == std::string::npos ? err.size() : err.find('\n', end);
  err.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
  return err;
}

struct Ended {
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;   // the signal that ended it
  std::string err;  // its standard error stream
};

class Program {
 public:
  // Starts the program in cwd with these environment entries.
  Program(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
          std::vector<std::string> env = {}) {
    err_ = io_.at("err");
    const int out = open(io_.at("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RunOptions o;
    o.cwd = cwd;
    o.env = std::move(env);
    pid_ = start_program(argv_of(program, args), o, out, err);
    close(out);
    close(err);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      kill(pid_, SIGCONT);
      wait();
    }
  }
  pid_t pid() const { return pid_; }
  // Waits until it has stopped itself (true) or ended (false).
  bool stopped() {
    int st = 0;
    while (waitpid(pid_, &st, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(st)) return true;
    ended_ = decode(st);
    pid_ = -1;
    return false;
  }
  // Sends sig (none for 0) and lets it go on; its end.
  Ended signal_and_continue(int sig) {
    if (sig) kill(pid_, sig);
    kill(pid_, SIGCONT);
    return wait();
  }
  // Its end, waiting at most `seconds` (then it is killed: -1, SIGKILL).
  Ended wait(double seconds = 120) {
    if (pid_ <= 0) return ended_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int st = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) break;
      if (std::chrono::steady_clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    ended_ = decode(st);
    return ended_;
  }

 private:
  Ended decode(int st) const {
    Ended e;
    if (WIFEXITED(st)) e.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
    e.err = read_file(err_);
    return e;
  }
  TempDir io_{"ms-outputs-io"};
  std::string err_;
  pid_t pid_ = -1;
  Ended ended_;
};

// Runs it to its end, killing it after `seconds`.
Ended run_to_end(const std::string &program, const std::vector<std::string> &args, const std::string &cwd,
                 std::vector<std::string> env = {}, double seconds = 120) {
  Program p(program, args, cwd, std::move(env));
  return p.wait(seconds);
}

// A directory with a data file and the outputs of an earlier run of
// memshade-cluster (another seed, so a new run's files differ), the
// description file private (0600).
class ClusterDir : public TempDir {
 public:
  ClusterDir() : TempDir("ms-outputs") {
    write("d.csv", groups_csv(7, 300));
    Ended e = run_to_end(kCluster, with_seed("2"), path());
    EXPECT_EQ(e.status, 0) << e.err;
    chmod(at("m.cls").c_str(), 0600);
  }
  // The run every test varies: all four files.
  static std::vector<std::string> with_seed(const char *seed) {
    return {"d.csv", "-c", "3", "-o", "m.cls", "--memberships", "m.csv", "--report", "r.csv", "-q", "--restarts", "2",
            "--seed", seed};
  }
  static std::vector<std::string> args() { return with_seed("1"); }
};

class RenderDir : public TempDir {
 public:
  RenderDir() : TempDir("ms-outputs") {
    write("b.cls", read_file(kExamples + "blobs.cls"));
    write("b.tab", read_file(kExamples + "blobs.tab"));
    Ended e = run_to_end(kRender, {"b.cls", "b.tab", "-o", "map.png", "--size", "60x40"}, path());
    EXPECT_EQ(e.status, 0) << e.err;
    chmod(at("map.png").c_str(), 0640);
  }
  static std::vector<std::string> args() { return {"b.cls", "b.tab", "-o", "map.png", "--size", "80x50", "-q"}; }
};

// The cluster set of examples/blobs, new data, and the private (0600)
// memberships of an earlier run of memshade-assign with other neighbours.
class AssignDir : public TempDir {
 public:
  AssignDir() : TempDir("ms-outputs") {
    write("b.cls", read_file(kExamples + "blobs.cls"));
    write("b.tab", read_file(kExamples + "blobs.tab"));
    write("new.csv", blobs_csv(11, 400));
    Ended e = run_to_end(kAssign, {"b.cls", "b.tab", "new.csv", "-o", "out.csv", "--neighbours", "5", "-q"}, path());
    EXPECT_EQ(e.status, 0) << e.err;
    chmod(at("out.csv").c_str(), 0600);
  }
  static std::vector<std::string> args() { return {"b.cls", "b.tab", "new.csv", "-o", "out.csv", "-q"}; }
};

// SIGINT, SIGTERM and SIGHUP at every stage of a run: the tool ends by the
// signal, and every file is as it was, the old version of each output
// (its very inode, its mode) and nothing else.  Between the renames (the
// first file already the new one) the run is undone.
TEST(Outputs, ASignalAtAnyStageCostsNoFile) {
  struct Stage {
    const char *name;
    const char *changed;  // an output that is the new one while paused there, or null
  };
  const Stage cluster_stages[] = {{"read", nullptr},         {"cluster", nullptr},     {"open m.cls", nullptr},
                                  {"open m.tab", nullptr},   {"open m.csv", nullptr},  {"open r.csv", nullptr},
                                  {"commit", nullptr},       {"renamed m.cls", "m.cls"}, {"renamed m.tab", "m.tab"},
                                  {"renamed m.csv", "m.csv"}, {"renamed r.csv", "r.csv"}};
  const Stage render_stages[] = {{"render", nullptr}, {"open map.png", nullptr}, {"commit", nullptr},
                                 {"renamed map.png", "map.png"}};
  const Stage assign_stages[] = {{"read", nullptr}, {"open out.csv", nullptr}, {"commit", nullptr},
                                 {"renamed out.csv", "out.csv"}};
  struct Tool {
    const std::string &program;
    std::function<std::unique_ptr<TempDir>()> make;
    std::vector<std::string> args;
    std::vector<Stage> stages;
  };
  const Tool tools[] = {
      {kCluster, [] { return std::make_unique<ClusterDir>(); }, ClusterDir::args(),
       {std::begin(cluster_stages), std::end(cluster_stages)}},
      {kRender, [] { return std::make_unique<RenderDir>(); }, RenderDir::args(),
       {std::begin(render_stages), std::end(render_stages)}},
      {kAssign, [] { return std::make_unique<AssignDir>(); }, AssignDir::args(),
       {std::begin(assign_stages), std::end(assign_stages)}},
  };
  for (const Tool &tool : tools) {
    std::unique_ptr<TempDir> d = tool.make();
    const std::string before = state(*d);
    for (const Stage &stage : tool.stages)
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(tool.program + " at " + stage.name + ", signal " + std::to_string(sig));
        struct stat old {};
        if (stage.changed) lstat(d->at(stage.changed).c_str(), &old);
        Program p(tool.program, tool.args, d->path(), {std::string("MEMSHADE_TEST_PAUSE=") + stage.name});
        ASSERT_TRUE(p.stopped()) << "never reached the stage";
        if (stage.changed) {  // the file there is the new one
          struct stat now {};
          lstat(d->at(stage.changed).c_str(), &now);
          EXPECT_NE(now.st_ino, old.st_ino) << "not between the renames";
        }
        Ended e = p.signal_and_continue(sig);
        EXPECT_EQ(e.signal, sig) << e.err;
        EXPECT_EQ(without_sanitizer_stack_warning(e.err), "");
        EXPECT_EQ(state(*d), before);
      }
    // Paused between the renames and let go without a signal, the run ends
    // well and every file is the new one, with the mode of the old.
    Program p(tool.program, tool.args, d->path(), {"MEMSHADE_TEST_PAUSE=" + std::string(tool.stages.back().name)});
    ASSERT_TRUE(p.stopped());
    Ended e = p.signal_and_continue(0);
    EXPECT_EQ(e.status, 0) << e.err;
    const std::string after = state(*d);
    EXPECT_NE(after, before);
    EXPECT_EQ(modes(after), modes(before));
    EXPECT_EQ(d->files().size(), std::count(before.begin(), before.end(), '\n'));
  }
}

// A rename that fails (something took the table's place after the files
// were written) puts the description file back: the old one, the very
// file.  The files after it are not touched.
TEST(Outputs, ARenameThatFailsPutsTheFilesBeforeItBack) {
  ClusterDir d;
  Program p(kCluster, ClusterDir::args(), d.path(), {"MEMSHADE_TEST_PAUSE=commit"});
  ASSERT_TRUE(p.stopped());
  std::remove(d.at("m.tab").c_str());
  ASSERT_EQ(mkdir(d.at("m.tab").c_str(), 0755), 0);
  const std::string before = state(d);
  Ended e = p.signal_and_continue(0);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.err, "memshade-cluster: cannot write m.tab: Is a directory\n");
  // The temporaries and the locks gone; nothing else changed.
  std::string want;
  for (size_t at = 0, nl; (nl = before.find('\n', at)) != std::string::npos; at = nl + 1)
    if (before[at] != '.') want += before.substr(at, nl + 1 - at);
  EXPECT_EQ(state(d), want);
}

// A full disk at any byte of any file: the reason of the failed write, and
// every file as it was.
TEST(Outputs, AFullDiskCostsNoFile) {
  struct Case {
    const std::string &program;
    std::function<std::unique_ptr<TempDir>()> make;
    std::vector<std::string> args;
    const char *file, *err;
  };
  const Case cases[] = {
      {kCluster, [] { return std::make_unique<ClusterDir>(); }, ClusterDir::args(), "m.cls",
       "memshade-cluster: cannot write m.cls: No space left on device\n"},
      {kCluster, [] { return std::make_unique<ClusterDir>(); }, ClusterDir::args(), "m.tab",
       "memshade-cluster: cannot write m.tab: No space left on device\n"},
      {kCluster, [] { return std::make_unique<ClusterDir>(); }, ClusterDir::args(), "m.csv",
       "memshade-cluster: cannot write m.csv: No space left on device\n"},
      {kCluster, [] { return std::make_unique<ClusterDir>(); }, ClusterDir::args(), "r.csv",
       "memshade-cluster: cannot write r.csv: No space left on device\n"},
      {kRender, [] { return std::make_unique<RenderDir>(); }, RenderDir::args(), "map.png",
       "memshade-render: cannot write map.png: No space left on device\n"},
      {kAssign, [] { return std::make_unique<AssignDir>(); }, AssignDir::args(), "out.csv",
       "memshade-assign: cannot write out.csv: No space left on device\n"},
  };
  for (const Case &c : cases) {
    // The size of the file the run writes, from a run without the wrapper.
    std::unique_ptr<TempDir> ref = c.make();
    ASSERT_EQ(run_to_end(c.program, c.args, ref->path()).status, 0);
    const size_t size = read_file(ref->at(c.file)).size();
    std::unique_ptr<TempDir> d = c.make();
    const std::string before = state(*d);
    for (size_t after : {size_t{0}, size / 2, size - 1}) {
      SCOPED_TRACE(std::string(c.file) + " full after " + std::to_string(after) + " bytes");
      // The sanitizers' runtime would rather come first; the wrapper is
      // built without them, and may come before it.
      Ended e = run_to_end(c.program, c.args, d->path(),
                           {"LD_PRELOAD=" MS_FULLWRITE, "FULLWRITE_FILE=/." + std::string(c.file) + ".tmp",
                            "FULLWRITE_AFTER=" + std::to_string(after), "ASAN_OPTIONS=verify_asan_link_order=0"});
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.err, c.err);
      EXPECT_EQ(state(*d), before);
    }
  }
}

// Nothing is read, let alone computed, before every output is known to be
// writable: the data file here is a FIFO that no one writes, which a read
// would wait for forever.  The tools say the same of the same fault.
TEST(Outputs, WhatCannotBeWrittenIsFoundBeforeTheInputIsRead) {
  TempDir d("ms-outputs");
  ASSERT_EQ(mkfifo(d.at("d.csv").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(d.at("m.cls").c_str(), 0600), 0);  // render's model
  mkdir(d.at("adir").c_str(), 0755);
  mkdir(d.at("out.tab").c_str(), 0755);  // a directory in the table's place
  d.write("file", "x");
  d.write("linked", "shared");
  ASSERT_EQ(link(d.at("linked").c_str(), d.at("second").c_str()), 0);
  struct Case {
    std::string output, reason;
  };
  std::vector<Case> cases = {
      {"adir", "Is a directory"},
      {"adir/", "Is a directory"},
      {"/", "Is a directory"},
      {"no/such/dir/x", "No such file or directory"},
      {"file/x", "Not a directory"},
      {"linked", "it has 2 hard links, which replacing it would break"},
  };
  if (geteuid() == 0) cases.push_back({"/proc/version", "cannot create files in /proc: No such file or directory"});
  const std::string before = state(d);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    Ended e = run_to_end(kCluster, {"d.csv", "-c", "2", "-o", c.output, "-t", "t.tab"}, d.path(), {}, 10);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "memshade-cluster: cannot write " + c.output + ": " + c.reason + "\n");
    e = run_to_end(kRender, {"m.cls", "d.csv", "-o", c.output}, d.path(), {}, 10);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "memshade-render: cannot write " + c.output + ": " + c.reason + "\n");
    e = run_to_end(kAssign, {"m.cls", "d.csv", "d.csv", "-o", c.output}, d.path(), {}, 10);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "memshade-assign: cannot write " + c.output + ": " + c.reason + "\n");
    EXPECT_EQ(state(d), before);
  }
  // The table, the memberships file and the report are checked as well.
  for (const char *opt : {"-t", "--memberships", "--report"}) {
    SCOPED_TRACE(opt);
    Ended e = run_to_end(kCluster, {"d.csv", "-c", "2", "-o", "m2.cls", opt, "out.tab"}, d.path(), {}, 10);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, "memshade-cluster: cannot write out.tab: Is a directory\n");
    EXPECT_EQ(state(d), before);
  }
}

// A second run of the same output fails at once, naming the first, which
// goes on to write its files; afterwards the output may be written again.
TEST(Outputs, ASecondRunOfAnOutputFailsAtOnce) {
  ClusterDir d;
  const std::string before = state(d);
  Program first(kCluster, ClusterDir::args(), d.path(), {"MEMSHADE_TEST_PAUSE=cluster"});
  ASSERT_TRUE(first.stopped());
  const std::string who = "memshade-cluster (process " + std::to_string(first.pid()) + ") is writing it";
  Ended second = run_to_end(kCluster, ClusterDir::with_seed("5"), d.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "memshade-cluster: cannot write m.cls: " + who + "\n");
  // Another output of the same run is as busy; so is a file memshade-render
  // would write.
  second = run_to_end(kCluster, {"d.csv", "-c", "2", "-o", "other.cls", "-t", "m.tab"}, d.path());
  EXPECT_EQ(second.err, "memshade-cluster: cannot write m.tab: " + who + "\n");
  d.write("b.cls", read_file(kExamples + "blobs.cls"));
  d.write("b.tab", read_file(kExamples + "blobs.tab"));
  second = run_to_end(kRender, {"b.cls", "b.tab", "-o", "r.csv"}, d.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "memshade-render: cannot write r.csv: " + who + "\n");
  second = run_to_end(kAssign, {"b.cls", "b.tab", "b.tab", "-o", "r.csv"}, d.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, "memshade-assign: cannot write r.csv: " + who + "\n");
  Ended e = first.signal_and_continue(0);
  EXPECT_EQ(e.status, 0) << e.err;
  const std::string firsts = read_file(d.at("m.cls"));
  EXPECT_NE(state(d), before);
  e = run_to_end(kCluster, ClusterDir::with_seed("5"), d.path());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_NE(read_file(d.at("m.cls")), firsts);
  EXPECT_EQ(d.files(), (std::vector<std::string>{"b.cls", "b.tab", "d.csv", "m.cls", "m.csv", "m.tab", "r.csv"}));
}

// Outputs that are no regular files: a device and a FIFO are written to
// (and stay what they are), "-" is the standard output, a symbolic link
// leads to the file replaced, a file keeps its mode.
TEST(Outputs, OutputsThatAreNoRegularFiles) {
  ClusterDir d;
  // A reference run of the same settings into plain files.
  ASSERT_EQ(mkdir(d.at("ref").c_str(), 0755), 0);
  d.write("ref/d.csv", read_file(d.at("d.csv")));
  ASSERT_EQ(run_to_end(kCluster, ClusterDir::args(), d.at("ref")).status, 0);

  // The FIFO as the memberships file, read while the tool writes it.
  ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(d.at("fifo")); });
  std::vector<std::string> args = ClusterDir::args();
  args[6] = "fifo";
  Ended e = run_to_end(kCluster, args, d.path());
  reader.join();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(got, read_file(d.at("ref/m.csv")));
  EXPECT_TRUE(std::filesystem::is_fifo(d.at("fifo")));

  // The description file on the standard output, the summary then on the
  // standard error stream; without -t, -o - is a usage error.
  RunOptions o;
  o.cwd = d.path();
  RunResult r = run_program(argv_of(kCluster, {"d.csv", "-c", "3", "--restarts", "2", "-o", "-", "-t", "s.tab"}), o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(d.at("ref/m.cls")));
  EXPECT_NE(r.err.find("wrote the standard output and s.tab\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(d.at("s.tab")), read_file(d.at("ref/m.tab")));
  r = run_program(argv_of(kCluster, {"d.csv", "-c", "3", "-o", "-"}), o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "memshade-cluster: the data table to write (-t) is required with -o -");

  // A symbolic link as the table: the file it leads to is replaced, beside
  // it, and the link stays.  The private description file stays private.
  ASSERT_EQ(mkdir(d.at("real").c_str(), 0755), 0);
  d.write("real/t.tab", "old");
  ASSERT_EQ(symlink("real/t.tab", d.at("link.tab").c_str()), 0);
  args = ClusterDir::args();
  args.insert(args.end(), {"-t", "link.tab"});
  e = run_to_end(kCluster, args, d.path());
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_TRUE(std::filesystem::is_symlink(d.at("link.tab")));
  EXPECT_EQ(read_file(d.at("real/t.tab")), read_file(d.at("ref/m.tab")));
  EXPECT_EQ(d.files("real"), std::vector<std::string>{"t.tab"});
  struct stat st {};
  stat(d.at("m.cls").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // memshade-render's PNG on the standard output, the same bytes as a file;
  // with --probe, which prints there too, a usage error.
  d.write("b.cls", read_file(kExamples + "blobs.cls"));
  d.write("b.tab", read_file(kExamples + "blobs.tab"));
  r = run_program(argv_of(kRender, {"b.cls", "b.tab", "-o", "-", "--size", "40x30"}), o);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run_program(argv_of(kRender, {"b.cls", "b.tab", "-o", "p.png", "--size", "40x30"}), o).status, 0);
  EXPECT_EQ(r.out, read_file(d.at("p.png")));
  r = run_program(argv_of(kRender, {"b.cls", "b.tab", "-o", "-", "--probe", "1,2"}), o);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "memshade-render: -o - and --probe would both write to the standard output");

  // memshade-assign's memberships on the standard output, the summary then
  // on the standard error stream.
  d.write("n.csv", blobs_csv(4, 30));
  r = run_program(argv_of(kAssign, {"b.cls", "b.tab", "n.csv", "-o", "-"}), o);
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run_program(argv_of(kAssign, {"b.cls", "b.tab", "n.csv", "-o", "n.memberships.csv", "-q"}), o).status, 0);
  EXPECT_EQ(r.out, read_file(d.at("n.memberships.csv")));
  EXPECT_NE(r.err.find("; wrote the standard output\n"), std::string::npos) << r.err;

  // Device nodes made here, like the machine's null and full devices.
  if (mknod(d.at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      mknod(d.at("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0 || access(d.at("full").c_str(), W_OK) != 0)
    GTEST_SKIP() << "no device node can be made here (mknod needs CAP_MKNOD)";
  const std::string before = state(d);
  struct Tool {
    const std::string &program;
    const char *name;
    std::vector<std::string> to;  // its output last
  };
  const Tool tools[] = {
      {kCluster, "memshade-cluster", {"d.csv", "-c", "3", "-q", "-o", "x.cls", "--report", "null"}},
      {kRender, "memshade-render", {"b.cls", "b.tab", "-o", "null"}},
      {kAssign, "memshade-assign", {"b.cls", "b.tab", "n.csv", "-q", "-o", "null"}},
  };
  for (const Tool &tool : tools) {
    SCOPED_TRACE(tool.name);
    std::vector<std::string> to = tool.to;
    e = run_to_end(tool.program, to, d.path());
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(std::filesystem::is_character_file(d.at("null")));
    to.back() = "full";
    e = run_to_end(tool.program, to, d.path());
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, std::string(tool.name) + ": cannot write full: No space left on device\n");
    EXPECT_TRUE(std::filesystem::is_character_file(d.at("full")));
  }
  // The successful cluster run left x.cls and x.tab; nothing else changed.
  std::remove(d.at("x.cls").c_str());
  std::remove(d.at("x.tab").c_str());
  EXPECT_EQ(state(d), before);
}

// A reader of the standard output that goes away (a closed pipe) ends the
// run by SIGPIPE, as for any tool, and no file of the run is left.
TEST(Outputs, AClosedPipeEndsTheRunCleanly) {
  ClusterDir d;
  const std::string before = state(d);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  RunOptions o;
  o.cwd = d.path();
  std::vector<std::string> args = ClusterDir::args();
  args[8] = "-";  // the report
  const pid_t pid = start_program(argv_of(kCluster, args), o, p[1], -1);
  close(p[1]);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE) << st;
  EXPECT_EQ(state(d), before);
}

// Too little address space, with one thread or many: a message and status
// 1 with every file as it was, or the very files of a run without a limit.
// Never an abort.
TEST(Outputs, NotEnoughMemoryIsAMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
  struct Tool {
    const std::string &program;
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
  };
  TempDir d("ms-outputs");
  d.write("d.csv", groups_csv(3, 40000));
  d.write("b.cls", read_file(kExamples + "blobs.cls"));
  d.write("b.tab", read_file(kExamples + "blobs.tab"));
  d.write("n.csv", blobs_csv(9, 100000));
  const Tool tools[] = {
      {kCluster, "memshade-cluster",
       {"d.csv", "-c", "3", "-o", "m.cls", "--memberships", "m.csv", "-q", "--restarts", "2", "--max-iter", "40"},
       {"m.cls", "m.tab", "m.csv"}},
      {kRender, "memshade-render", {"b.cls", "b.tab", "-o", "map.png", "--size", "900x700", "--legend", "-q"},
       {"map.png"}},
      {kAssign, "memshade-assign", {"b.cls", "b.tab", "n.csv", "-o", "n.out", "-q"}, {"n.out"}},
  };
  for (const Tool &tool : tools) {
    // The files of a run without a limit, then older ones in their place.
    ASSERT_EQ(run_to_end(tool.program, tool.args, d.path()).status, 0);
    std::vector<std::string> full;
    for (const std::string &f : tool.outputs) {
      full.push_back(read_file(d.at(f)));
      d.write(f, "old " + f);
    }
    int failed = 0, written = 0;
    for (int threads : {1, 15})
      for (long long mb : {8, 12, 16, 24, 32, 48, 64, 96, 128, 200}) {
        SCOPED_TRACE(tool.program + ": " + std::to_string(mb) + " MB, " + std::to_string(threads) + " threads");
        const std::string before = state(d);
        RunOptions o;
        o.cwd = d.path();
        o.env = {"MEMSHADE_THREADS=" + std::to_string(threads)};
        o.as_limit = mb << 20;
        RunResult r = run_program(argv_of(tool.program, tool.args), o);
        if (r.status == 1) {
          failed++;
          EXPECT_EQ(r.err, tool.name + std::string(": not enough memory\n"));
          EXPECT_EQ(state(d), before);
        } else {
          written++;
          EXPECT_EQ(r.status, 0) << r.err;
          for (size_t i = 0; i < tool.outputs.size(); i++) EXPECT_EQ(read_file(d.at(tool.outputs[i])), full[i]);
          for (const std::string &f : tool.outputs) d.write(f, "old " + f);
        }
      }
    // Both ends of the range were met.
    EXPECT_GT(failed, 0);
    EXPECT_GT(written, 0);
  }
}

// An invalid MEMSHADE_THREADS is said once, with the count used instead.
TEST(Outputs, AnInvalidThreadCountIsSaid) {
  RenderDir d;
  unsetenv("MEMSHADE_THREADS");
  const int n = pool_default_threads();
  const std::string used = "using " + std::to_string(n) + (n == 1 ? " thread\n" : " threads\n");
  for (const char *value : {"0", "four", "-3", "2x"}) {
    SCOPED_TRACE(value);
    const std::string env = std::string("MEMSHADE_THREADS=") + value;
    Ended e = run_to_end(kRender, RenderDir::args(), d.path(), {env});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, std::string("memshade-render: warning: MEMSHADE_THREADS is '") + value +
                         "', not a whole number of at least 1; " + used);
    e = run_to_end(kCluster, {"b.tab", "-c", "2", "-o", "c.cls", "-q"}, d.path(), {env});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, std::string("memshade-cluster: warning: MEMSHADE_THREADS is '") + value +
                         "', not a whole number of at least 1; " + used);
    e = run_to_end(kAssign, {"b.cls", "b.tab", "b.tab", "-o", "a.csv", "-q"}, d.path(), {env});
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, std::string("memshade-assign: warning: MEMSHADE_THREADS is '") + value +
                         "', not a whole number of at least 1; " + used);
  }
  // Set to nothing, it is as unset.
  Ended e = run_to_end(kRender, RenderDir::args(), d.path(), {"MEMSHADE_THREADS="});
  EXPECT_EQ(e.err, "");
}

}  // namespace
