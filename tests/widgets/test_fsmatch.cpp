// The file selector's filter matcher and directory listing, without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "widgets/fselect.h"

namespace {

// Checks the file selector's wildcard matcher on plain strings, then its directory lister on real
// scratch trees. The listing tests build a TempTree, run fs_list on its root or a subdirectory,
// and compare the names in the FSLIST copied out as strings. One FSLIST, zeroed at the start, is
// passed to successive fs_list calls in a test, so stale names from an earlier call would show;
// fs_listfree ends each test. The working directory is compared before and after, since a listing
// must leave it unchanged.
TEST(FsMatch, WholeNameCaseSensitive) {
  struct Case {
    const char *pattern, *name;
    int match;
  };
  // Only * and ? are special: "[ab]" matches just those four characters, and "\\*" is a backslash
  // followed by a star, so it matches "\\x".
  const Case cases[] = {
      {"a?c", "abc", 1},        {"a?c", "a.c", 1},          {"a?c", "ac", 0},
      {"a?c", "abcd", 0},       {"*", "", 1},               {"*", ".profile", 1},
      {"*", "a/b", 1},          {"*x*", "x", 1},            {"*x*", "y", 0},
      {"*.tab", "data.tab", 1}, {"*.tab", "data.tab.bak", 0}, {"*.tab", ".tab", 1},
      {"*.TAB", "data.tab", 0}, {"abc", "abc", 1},          {"abc", "ab", 0},
      {"", "", 1},              {"", "a", 0},               {"?", "", 0},
      {"a*b*c", "aXbYbZc", 1},  {"a*b*c", "aXbYbZ", 0},     {"**a", "a", 1},
      {"*ab", "aab", 1},        {"*aab", "aaab", 1},        {"a*", "a*", 1},
      {"[ab]", "a", 0},         {"[ab]", "[ab]", 1},        {"\\*", "\\x", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(fs_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST(FsMatch, ManyStarsAgainstALongNameFinish) {
  // Tried split by split this takes time exponential in the number of stars.
  std::string name(10000, 'a');
  EXPECT_EQ(fs_match("*a*a*a*a*a*a*a*a*b", name.c_str()), 0);
  // Now 9999 a's and a final b: the eight a's of the pattern fit, and its last character can only
  // match at the very end.
  name.back() = 'b';
  EXPECT_EQ(fs_match("*a*a*a*a*a*a*a*a*b", name.c_str()), 1);
  EXPECT_EQ(fs_match("*a*a*a*a*a*a*a*a*?", name.c_str()), 1);
}

// A scratch directory tree, removed afterwards.
class TempTree {
 public:
  const std::string &root() const { return root_; }
  // The parent directory must already exist. A failed ASSERT leaves only this helper, and the test
  // goes on.
  void file(const std::string &rel) {
    FILE *f = std::fopen((root_ + rel).c_str(), "w");
    ASSERT_NE(f, nullptr) << rel;
    std::fclose(f);
  }
  void dir(const std::string &rel) { ASSERT_EQ(mkdir((root_ + rel).c_str(), 0755), 0) << rel; }
  // The target is stored as given and resolved from the link's own directory; it need not exist.
  void link(const std::string &target, const std::string &rel) {
    ASSERT_EQ(symlink(target.c_str(), (root_ + rel).c_str()), 0) << rel;
  }

 private:
  TempDir dir_{"fsel"};
  // Initialised from dir_, so it must stay declared after it. The trailing slash lets relative
  // names be appended directly.
  std::string root_ = dir_.path() + "/";
};

std::vector<std::string> names(const FSLIST &l) { return {l.names, l.names + l.cnt}; }

std::string cwd() {
  char buf[4097];
  return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(FsList, ShowsDirectoriesAndMatchingFilesInStrcmpOrder) {
  TempTree t;
  t.dir("sub");
  for (const char *f : {"b.tab", "a.tab", "Z.tab", "-x.tab", "data.tab.bak", "notes", ".hidden.tab", "sub/in.tab"})
    t.file(f);
  t.dir(".hdir");
  t.dir("sub.d");
  t.link("sub", "tosub");
  t.link("notes", "notes.tab");  // a link to a file counts as that file
  const std::string before = cwd();

  FSLIST l{};
  ASSERT_EQ(fs_list(&l, t.root().c_str(), "*.tab"), 0);
  // Directories bypass the filter, and their slash takes part in the order: '.' (46) sorts before
  // '/' (47), so "sub.d/" precedes "sub/", and '-' (45) puts "-x.tab" before "../".
  EXPECT_EQ(names(l), (std::vector<std::string>{"-x.tab", "../", "Z.tab", "a.tab", "b.tab", "notes.tab", "sub.d/",
                                                "sub/", "tosub/"}));
  // An empty filter lists every file not hidden, although fs_match with an empty pattern matches
  // only an empty name.
  ASSERT_EQ(fs_list(&l, t.root().c_str(), ""), 0);  // replaces the previous names
  EXPECT_EQ(names(l), (std::vector<std::string>{"-x.tab", "../", "Z.tab", "a.tab", "b.tab", "data.tab.bak", "notes",
                                                "notes.tab", "sub.d/", "sub/", "tosub/"}));
  ASSERT_EQ(fs_list(&l, (t.root() + "sub/").c_str(), "*.c"), 0);
  EXPECT_EQ(names(l), (std::vector<std::string>{"../"}));
  EXPECT_EQ(cwd(), before);
  fs_listfree(&l);
  EXPECT_EQ(l.names, nullptr);
  EXPECT_EQ(l.cnt, 0);
}

TEST(FsList, FailsOnDanglingLinksAndMissingDirectories) {
  TempTree t;
  t.dir("ok");
  t.file("ok/a");
  t.dir("broken");
  t.file("broken/a");
  t.link("nowhere", "broken/.hidden-dangling");  // hidden entries are never examined
  FSLIST l{};
  ASSERT_EQ(fs_list(&l, (t.root() + "broken/").c_str(), ""), 0);
  EXPECT_EQ(names(l), (std::vector<std::string>{"../", "a"}));
  t.link("nowhere", "broken/dangling");
  const std::string before = cwd();
  for (const std::string &dir : {t.root() + "broken/", t.root() + "missing/", t.root() + "ok/a/"}) {
    SCOPED_TRACE(dir);
    // Refilled with two entries each round, so that a count of 0 after the failure proves they
    // were cleared.
    ASSERT_EQ(fs_list(&l, (t.root() + "ok/").c_str(), "*"), 0);
    EXPECT_EQ(fs_list(&l, dir.c_str(), "*"), -1);
    EXPECT_EQ(l.cnt, 0);  // nothing left of the previous or the partial listing
    EXPECT_EQ(cwd(), before);
  }
  // The dangling link fails the listing even where the filter would skip it.
  EXPECT_EQ(fs_list(&l, (t.root() + "broken/").c_str(), "*.none"), -1);
  fs_listfree(&l);
}

TEST(FsList, GrowsPastOneStepOfNames) {
  TempTree t;
  // Four digits throughout, f1000 to f1599, so strcmp order is also numeric order.
  for (int i = 0; i < 600; i++) t.file("f" + std::to_string(1000 + i));
  FSLIST l{};
  ASSERT_EQ(fs_list(&l, t.root().c_str(), "f1*"), 0);
  ASSERT_EQ(l.cnt, 601);
  // 601 entries, "../" included, exceed two steps (512) and need a third.
  EXPECT_EQ(l.cap, 768);  // 256 entries at a time
  EXPECT_STREQ(l.names[0], "../");
  EXPECT_STREQ(l.names[1], "f1000");
  EXPECT_STREQ(l.names[600], "f1599");
  fs_listfree(&l);
}

}  // namespace
