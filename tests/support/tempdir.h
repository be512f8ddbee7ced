// A private directory for one test's files: made under /tmp when the
// object is, removed with everything in it when the object goes.
#pragma once

#include <string>
#include <vector>

class TempDir {
 public:
  // Makes /tmp/<prefix>-XXXXXX; throws std::system_error when it cannot
  // (a test then fails rather than writing elsewhere).
  explicit TempDir(const char *prefix = "memshade-test");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The path of a name in it.
  std::string at(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file in it with exactly these bytes and returns its path;
  // throws std::system_error when it cannot.
  std::string write(const std::string &name, const std::string &contents) const;
  // The names in it (or in its subdirectory sub), "." and ".." left out,
  // sorted; empty when the directory cannot be read.
  std::vector<std::string> files(const std::string &sub = "") const;

 private:
  std::string path_;
};
