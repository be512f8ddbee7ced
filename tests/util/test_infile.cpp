// Input files: the kind of file a path names, as the programs decide
// whether to open it, and when two paths name one file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/tempdir.h"
#include "util/infile.h"

namespace {

// Checks how paths are classified and compared, against real filesystem objects built in a
// temporary directory. The first test makes one object of each kind, then expects the kind, its
// printed name and the refusal text to agree, with an empty refusal meaning the path may be
// opened. The second gives one file several names and expects identity to follow the file, not its
// spelling or contents.
TEST(InFile, KindsOfPaths) {
  TempDir dir("ms-infile");
  const std::string file = dir.write("data.tab", "x\n1\n");
  const std::string fifo = dir.at("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), dir.at("dirlink").c_str()), 0);
  ASSERT_EQ(symlink(fifo.c_str(), dir.at("fifolink").c_str()), 0);
  // "gone" is never created, so following this link fails as a missing path does, and the table
  // expects INK_FILE for both.
  ASSERT_EQ(symlink(dir.at("gone").c_str(), dir.at("dangling").c_str()), 0);
  const std::string sock = dir.at("sock");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copying one byte less than the zeroed array holds keeps the terminator. A longer path would be
  // cut, bind would create the node under another name, and the socket case would find nothing at
  // sock.
  std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

  struct Case {
    std::string path;
    INKIND kind;
  } cases[] = {
      {file, INK_FILE},
      {dir.at("missing"), INK_FILE},   // the open says why it fails
      {dir.at("dangling"), INK_FILE},
      {"", INK_FILE},
      {dir.path(), INK_DIR},
      {dir.path() + "/", INK_DIR},
      {dir.at("dirlink"), INK_DIR},    // links are followed
      {fifo, INK_FIFO},
      {dir.at("fifolink"), INK_FIFO},
      {"/dev/zero", INK_CHAR},         // only examined, never opened
      {"/dev/null", INK_CHAR},
      {sock, INK_SOCKET},
  };
  for (const Case &c : cases) EXPECT_EQ(inf_kind(c.path.c_str()), c.kind) << c.path;
  EXPECT_EQ(inf_kind(nullptr), INK_FILE);
  close(s);

  EXPECT_STREQ(inf_kind_name(INK_DIR), "a directory");
  EXPECT_STREQ(inf_kind_name(INK_FIFO), "a FIFO (named pipe)");
  EXPECT_STREQ(inf_kind_name(INK_CHAR), "a character device");
  EXPECT_EQ(inf_refusal(file.c_str()), "");
  // No refusal for a missing path, in line with its INK_FILE above.
  EXPECT_EQ(inf_refusal(dir.at("missing").c_str()), "");
  EXPECT_EQ(inf_refusal(dir.path().c_str()), "it is a directory");
  EXPECT_EQ(inf_refusal(fifo.c_str()), "it is a FIFO (named pipe), not a regular file");
  EXPECT_EQ(inf_refusal("/dev/zero"), "it is a character device, not a regular file");
}

TEST(InFile, SameFile) {
  TempDir dir("ms-infile");
  const std::string a = dir.write("a.cls", "x"), b = dir.write("b.cls", "x");
  ASSERT_EQ(link(a.c_str(), dir.at("hard").c_str()), 0);
  ASSERT_EQ(symlink(a.c_str(), dir.at("soft").c_str()), 0);
  EXPECT_TRUE(inf_same(a, a));
  // The texts differ here, so comparing strings alone would fail.
  EXPECT_TRUE(inf_same(a, dir.path() + "/./a.cls"));
  EXPECT_TRUE(inf_same(a, dir.at("hard")));
  EXPECT_TRUE(inf_same(dir.at("soft"), a));
  EXPECT_FALSE(inf_same(a, b));  // the same contents are not the same file
  EXPECT_TRUE(inf_same(dir.at("new.png"), dir.at("new.png")));  // the same text, existing or not
  // Neither file exists, so only the differing texts can decide.
  EXPECT_FALSE(inf_same(dir.at("new.png"), dir.at("other.png")));
}

}  // namespace
