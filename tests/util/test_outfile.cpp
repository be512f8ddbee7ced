// Output files: the target appears only on commit, with the written bytes;
// an abandoned or failed write leaves neither the target nor a temporary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tempdir.h"
#include "util/outfile.h"

namespace {

TEST(OutFile, AppearsWholeOnCommitOnly) {
  TempDir d;
  std::string target = d.write("map.cls", "old");
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, target), 0);
  std::fputs("new contents\n", f.fp);
  EXPECT_EQ(read_file(target), "old");  // not replaced before the commit
  EXPECT_EQ(d.files().size(), 2u);
  ASSERT_EQ(outf_commit(&f), 0);
  EXPECT_EQ(read_file(target), "new contents\n");
  EXPECT_EQ(d.files(), std::vector<std::string>{"map.cls"});
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(OutFile, AbandonedOrFailedLeavesNothing) {
  TempDir d;
  {
    OUTFILE f;
    OUTFILE_GUARD g{&f};
    ASSERT_EQ(outf_open(&f, d.at("out.png")), 0);
    std::fputs("partial", f.fp);
  }  // the guard abandons it
  EXPECT_EQ(d.files(), std::vector<std::string>{});

  // A target that is a directory: the rename fails, and the temporary file
  // beside the target, in sub, goes.
  ASSERT_EQ(mkdir(d.at("sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(d.at("sub/x").c_str(), 0755), 0);
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, d.at("sub/x")), 0);
  std::fputs("data", f.fp);
  ASSERT_EQ(d.files("sub").size(), 2u);  // x and the temporary file
  EXPECT_EQ(outf_commit(&f), -1);
  EXPECT_EQ(d.files("sub"), std::vector<std::string>{"x"});
  outf_abandon(&f);  // harmless after a failed commit
  EXPECT_EQ(d.files("sub"), std::vector<std::string>{"x"});

  // A directory that does not exist.
  OUTFILE g;
  EXPECT_EQ(outf_open(&g, d.at("missing/out")), -1);
  EXPECT_EQ(g.fp, nullptr);
}

TEST(OutFile, FullDeviceIsAFailure) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Write errors surface at the flush; the target must not be created.
  TempDir d;
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, d.at("t")), 0);
  std::fclose(f.fp);
  f.fp = std::fopen("/dev/full", "w");
  ASSERT_NE(f.fp, nullptr);
  for (int i = 0; i < 100000; i++) std::fputs("xxxxxxxxxx", f.fp);
  EXPECT_EQ(outf_commit(&f), -1);
  EXPECT_EQ(d.files(), std::vector<std::string>{});
}

}  // namespace
