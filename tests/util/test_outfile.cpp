// Output files: the target changes only on commit, with the written bytes
// and its old mode; an abandoned or failed write leaves every file as it
// was and nothing of its own; what the output is decides how it is written;
// a set commits all or nothing; one writer per output.  (Signals are tested
// on the tools, tests/cli.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tempdir.h"
#include "util/outfile.h"

namespace {

using Names = std::vector<std::string>;

struct stat stat_of(const std::string &p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

mode_t umask_now() {
  mode_t m = umask(0);
  umask(m);
  return m;
}

// A device node like the machine's null (1,3) or full (1,7) device, made
// in d: false (the test is skipped) where this process may not make one.
bool make_device(const TempDir &d, const char *name, unsigned minor) {
  if (mknod(d.at(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0) return false;
  int fd = open(d.at(name).c_str(), O_WRONLY);  // a container may forbid using it
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST(OutFile, AppearsWholeOnCommitOnlyWithTheOldMode) {
  TempDir d;
  std::string target = d.write("map.cls", "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  }
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, target), 0);
  std::fputs("new contents\n", f.fp);
  EXPECT_EQ(read_file(target), "old");  // not replaced before the commit
  Names during = d.files();
  ASSERT_EQ(during.size(), 3u);  // the lock and the temporary beside it
  EXPECT_EQ(during[0], ".map.cls.lock");
  EXPECT_EQ(during[1].substr(0, 12), ".map.cls.tmp");
  ASSERT_EQ(outf_commit(&f), 0);
  EXPECT_EQ(read_file(target), "new contents\n");
  EXPECT_EQ(d.files(), Names{"map.cls"});
  struct stat st = stat_of(target);
  EXPECT_EQ(st.st_mode & 07777, 0600u);  // a private file stays private
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
  }

  // A new file: 0666 less the umask.
  OUTFILE g;
  ASSERT_EQ(outf_open(&g, d.at("new.png")), 0);
  ASSERT_EQ(outf_commit(&g), 0);
  EXPECT_EQ(stat_of(d.at("new.png")).st_mode & 0777, 0666 & ~umask_now());
}

TEST(OutFile, AbandonedLeavesNothing) {
  TempDir d;
  d.write("out.png", "old");
  {
    OUTFILE f;
    OUTFILE_GUARD g{&f};
    ASSERT_EQ(outf_open(&f, d.at("out.png")), 0);
    std::fputs("partial", f.fp);
  }  // the guard abandons it
  EXPECT_EQ(d.files(), Names{"out.png"});
  EXPECT_EQ(read_file(d.at("out.png")), "old");
  OUTFILE f;
  outf_abandon(&f);  // harmless on a file never opened
  EXPECT_EQ(outf_commit(&f), -1);
}

// What cannot be written says why, naming the output, and nothing is made.
TEST(OutFile, WhatCannotBeWrittenSaysWhy) {
  TempDir d;
  mkdir(d.at("adir").c_str(), 0755);
  d.write("afile", "x");
  d.write("linked", "shared");
  ASSERT_EQ(link(d.at("linked").c_str(), d.at("other").c_str()), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", d.at("sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(symlink("sock", d.at("to-sock").c_str()), 0);
  struct Case {
    std::string path, reason;
  };
  std::vector<Case> cases = {
      {d.at("adir"), "Is a directory"},
      {d.at("adir/"), "Is a directory"},
      {d.at("new/"), "Is a directory"},
      {d.path(), "Is a directory"},
      {"/", "Is a directory"},
      {d.at("missing/out"), "No such file or directory"},
      {d.at("afile/out"), "Not a directory"},
      {d.at("linked"), "it has 2 hard links, which replacing it would break"},
      {d.at("sock"), "not a regular file, a character device or a FIFO"},
      {d.at("to-sock"), "not a regular file, a character device or a FIFO"},
  };
  // A directory that takes no files; root may write anywhere, and /proc
  // shows what such a directory does for root.
  if (geteuid() != 0) {
    mkdir(d.at("ro").c_str(), 0555);
    cases.push_back({d.at("ro/x"), "cannot create files in " + d.at("ro") + ": Permission denied"});
  } else {
    cases.push_back({"/proc/version", "cannot create files in /proc: No such file or directory"});
  }
  const Names before = d.files();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    OUTFILE f;
    EXPECT_EQ(outf_open(&f, c.path), -1);
    EXPECT_EQ(f.fp, nullptr);
    EXPECT_EQ(outf_message(&f), "cannot write " + c.path + ": " + c.reason);
    OUTSET s;
    EXPECT_EQ(outs_add(&s, c.path), nullptr);
    EXPECT_EQ(outs_message(&s), "cannot write " + c.path + ": " + c.reason);
    EXPECT_EQ(d.files(), before);
    EXPECT_EQ(d.files("adir"), Names{});
  }
  EXPECT_EQ(read_file(d.at("linked")), "shared");
  close(sock);
}

TEST(OutFile, SymbolicLinksAreFollowed) {
  TempDir d;
  mkdir(d.at("real").c_str(), 0755);
  mkdir(d.at("links").c_str(), 0755);
  d.write("real/m.cls", "old");
  ASSERT_EQ(symlink("../real/m.cls", d.at("links/one").c_str()), 0);  // relative to the link's directory
  ASSERT_EQ(symlink("one", d.at("links/two").c_str()), 0);            // a chain
  ASSERT_EQ(symlink("../real/new.cls", d.at("links/dangling").c_str()), 0);
  int n = 0;
  for (const char *name : {"links/one", "links/two", "links/dangling"}) {
    SCOPED_TRACE(name);
    OUTFILE f;
    ASSERT_EQ(outf_open(&f, d.at(name)), 0);
    std::fprintf(f.fp, "new %d", ++n);
    EXPECT_EQ(d.files("links").size(), 3u);  // nothing of the writer's beside the link
    ASSERT_EQ(outf_commit(&f), 0);
    EXPECT_TRUE(S_ISLNK(stat_of(d.at(name)).st_mode));
    EXPECT_EQ(read_file(d.at(name)), "new " + std::to_string(n));
  }
  EXPECT_EQ(read_file(d.at("real/m.cls")), "new 2");
  EXPECT_EQ(d.files("real"), (Names{"m.cls", "new.cls"}));
  EXPECT_EQ(d.files("links"), (Names{"dangling", "one", "two"}));
}

TEST(OutFile, DevicesAndFifosAreWrittenNotReplaced) {
  TempDir d;
  ASSERT_EQ(mkfifo(d.at("fifo").c_str(), 0600), 0);
  std::string got;
  std::thread reader([&] { got = read_file(d.at("fifo")); });
  struct Join {  // a reader still waiting for a writer is let go
    std::thread &t;
    std::string fifo;
    ~Join() {
      if (!t.joinable()) return;
      int fd;
      while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && errno == ENXIO) usleep(1000);
      if (fd >= 0) close(fd);
      t.join();
    }
  } join{reader, d.at("fifo")};
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, d.at("fifo")), 0);  // waits for the reader
  std::fputs("through the pipe", f.fp);
  ASSERT_EQ(outf_commit(&f), 0);
  reader.join();
  EXPECT_EQ(got, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(stat_of(d.at("fifo")).st_mode));
  EXPECT_EQ(d.files(), Names{"fifo"});

  if (!make_device(d, "null", 3) || !make_device(d, "full", 7))
    GTEST_SKIP() << "no device node can be made here (mknod needs CAP_MKNOD)";
  ASSERT_EQ(outf_open(&f, d.at("null")), 0);
  std::fputs("gone", f.fp);
  ASSERT_EQ(outf_commit(&f), 0);
  EXPECT_TRUE(S_ISCHR(stat_of(d.at("null")).st_mode));

  // A write error of a device: the reason is the write's own, though the
  // writes are made on another thread than the commit.
  ASSERT_EQ(outf_open(&f, d.at("full")), 0);
  std::thread writer([&] {
    for (int i = 0; i < 100000; i++) std::fputs("xxxxxxxxxx", f.fp);
  });
  writer.join();
  errno = ENOENT;
  EXPECT_EQ(outf_commit(&f), -1);
  EXPECT_EQ(outf_message(&f), "cannot write " + d.at("full") + ": No space left on device");
  EXPECT_TRUE(S_ISCHR(stat_of(d.at("full")).st_mode));
  EXPECT_EQ(d.files(), (Names{"fifo", "full", "null"}));
}

// The files of a set go into place all or none: a rename that fails puts
// back the file renamed before it, the very file (its inode) that stood.
TEST(OutSet, AllOrNothing) {
  TempDir d;
  d.write("a.cls", "old a");
  const ino_t a_ino = stat_of(d.at("a.cls")).st_ino;
  // Both files of a set added and opened, "new a" and "new b" written.
  auto open_both = [&](OUTSET *s, OUTFILE **a, OUTFILE **b) {
    *a = outs_add(s, d.at("a.cls"));
    *b = outs_add(s, d.at("b.tab"));
    if (!*a || !*b || outs_open(s, *a) != 0 || outs_open(s, *b) != 0) return false;
    std::fputs("new a", (*a)->fp);
    std::fputs("new b", (*b)->fp);
    return true;
  };
  OUTFILE *a, *b;
  for (bool b_existed : {false, true}) {
    SCOPED_TRACE(b_existed);
    if (b_existed) d.write("b.tab", "old b");
    OUTSET s;
    ASSERT_TRUE(open_both(&s, &a, &b)) << outs_message(&s);
    // Something takes b's place before the commit.
    std::remove(d.at("b.tab").c_str());
    ASSERT_EQ(mkdir(d.at("b.tab").c_str(), 0755), 0);
    EXPECT_EQ(outs_commit(&s), -1);
    EXPECT_EQ(outs_message(&s), "cannot write " + d.at("b.tab") + ": Is a directory");
    EXPECT_EQ(read_file(d.at("a.cls")), "old a");
    EXPECT_EQ(stat_of(d.at("a.cls")).st_ino, a_ino);
    EXPECT_EQ(d.files(), (Names{"a.cls", "b.tab"}));
    rmdir(d.at("b.tab").c_str());
  }

  // A failed write of one file keeps the others from going into place.
  d.write("b.tab", "old b");
  {
    OUTSET s;
    ASSERT_TRUE(open_both(&s, &a, &b)) << outs_message(&s);
    outf_fail(b, ENOSPC);
    EXPECT_TRUE(outs_failed(&s));
    EXPECT_EQ(outs_commit(&s), -1);
    EXPECT_EQ(outs_message(&s), "cannot write " + d.at("b.tab") + ": No space left on device");
    EXPECT_EQ(read_file(d.at("a.cls")), "old a");
    EXPECT_EQ(read_file(d.at("b.tab")), "old b");
    EXPECT_EQ(d.files(), (Names{"a.cls", "b.tab"}));
  }
  // And the good case: both new, nothing else.
  OUTSET s;
  ASSERT_TRUE(open_both(&s, &a, &b)) << outs_message(&s);
  ASSERT_EQ(outs_commit(&s), 0);
  EXPECT_EQ(read_file(d.at("a.cls")), "new a");
  EXPECT_EQ(read_file(d.at("b.tab")), "new b");
  EXPECT_EQ(d.files(), (Names{"a.cls", "b.tab"}));
}

// A second writer of the same file fails at once, naming the first; once
// the first is done, the file may be written again.  A lock file that a
// killed run left is taken over and removed.
TEST(OutSet, OneWriterAtATime) {
  TempDir d;
  const std::string out = d.at("m.cls");
  int go[2], ready[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    OUTSET s;
    char c = outs_add(&s, out) ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);  // until the parent closes its end
    outs_abandon(&s);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  OUTSET s;
  EXPECT_EQ(outs_add(&s, out), nullptr);
  EXPECT_EQ(outs_message(&s), "cannot write " + out + ": util_test_outfile (process " + std::to_string(child) +
                                  ") is writing it");
  // Under another name (a symbolic link) it is the same file.
  ASSERT_EQ(symlink("m.cls", d.at("alias").c_str()), 0);
  EXPECT_EQ(outs_add(&s, d.at("alias")), nullptr);
  close(go[1]);
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_EQ(d.files(), Names{"alias"});

  OUTFILE *f = outs_add(&s, out);
  ASSERT_NE(f, nullptr);
  OUTSET again;  // the same process, under another name: refused too
  EXPECT_EQ(outs_add(&again, d.at("alias")), nullptr);
  EXPECT_EQ(outs_message(&again), "cannot write " + d.at("alias") + ": this program is writing it already");
  // A child process that ends (exit, and its handlers) leaves the files of
  // its parent's writer alone.
  ASSERT_EQ(outs_open(&s, f), 0);
  const Names during = d.files();
  ASSERT_EQ(during.size(), 3u);  // the link, the lock file and the temporary
  const pid_t exiting = fork();
  if (exiting == 0) std::exit(0);
  ASSERT_EQ(waitpid(exiting, &st, 0), exiting);
  EXPECT_EQ(d.files(), during);
  outs_abandon(&s);

  d.write(".m.cls.lock", "");  // left by a run that was killed
  OUTFILE *g = outs_add(&s, out);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(outs_open(&s, g), 0);
  ASSERT_EQ(outs_commit(&s), 0);
  EXPECT_EQ(d.files(), (Names{"alias", "m.cls"}));
  close(go[0]);
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
