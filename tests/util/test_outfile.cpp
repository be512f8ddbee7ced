// Output files: the target appears only on commit, with the written bytes;
// an abandoned or failed write leaves neither the target nor a temporary.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "util/outfile.h"

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/ms-outfile-XXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  int entries() const {
    int n = 0;
    DIR *d = opendir(path.c_str());
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
    closedir(d);
    return n;
  }
};

std::string slurp(const std::string &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OutFile, AppearsWholeOnCommitOnly) {
  TempDir d;
  std::string target = d.path + "/map.cls";
  {
    std::ofstream(target) << "old";
  }
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, target), 0);
  std::fputs("new contents\n", f.fp);
  EXPECT_EQ(slurp(target), "old");  // not replaced before the commit
  EXPECT_EQ(d.entries(), 2);
  ASSERT_EQ(outf_commit(&f), 0);
  EXPECT_EQ(slurp(target), "new contents\n");
  EXPECT_EQ(d.entries(), 1);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(OutFile, AbandonedOrFailedLeavesNothing) {
  TempDir d;
  std::string target = d.path + "/out.png";
  {
    OUTFILE f;
    OUTFILE_GUARD g{&f};
    ASSERT_EQ(outf_open(&f, target), 0);
    std::fputs("partial", f.fp);
  }  // the guard abandons it
  EXPECT_EQ(d.entries(), 0);

  // A target that is a directory: the rename fails and the temporary goes.
  std::string dir = d.path + "/sub";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/x").c_str(), 0755), 0);
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, dir + "/x"), 0);
  std::fputs("data", f.fp);
  EXPECT_EQ(outf_commit(&f), -1);
  EXPECT_EQ(d.entries(), 1);  // only sub
  outf_abandon(&f);           // harmless after a failed commit

  // A directory that does not exist.
  OUTFILE g;
  EXPECT_EQ(outf_open(&g, d.path + "/missing/out"), -1);
  EXPECT_EQ(g.fp, nullptr);
}

TEST(OutFile, FullDeviceIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Write errors surface at the flush; the target must not be created.
  TempDir d;
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, d.path + "/t"), 0);
  std::fclose(f.fp);
  f.fp = std::fopen("/dev/full", "w");
  ASSERT_NE(f.fp, nullptr);
  for (int i = 0; i < 100000; i++) std::fputs("xxxxxxxxxx", f.fp);
  EXPECT_EQ(outf_commit(&f), -1);
  EXPECT_EQ(d.entries(), 0);
}

}  // namespace
