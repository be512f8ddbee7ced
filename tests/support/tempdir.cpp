/*
 * Makes a uniquely named directory, fills and lists it for a test, and removes the whole tree in
 * the destructor. Construction and writing throw on failure, while listing and removal swallow
 * errors through an error_code.
 */
#include "tests/support/tempdir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

TempDir::TempDir(const char *prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
  // mkdtemp replaces the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string &name, const std::string &contents) const {
  const std::string p = at(name);
  std::ofstream out(p, std::ios::binary);
  out << contents;
  // Closing first flushes the buffer, so the check below also catches a write that fails only
  // then.
  out.close();
  if (!out) throw std::system_error(EIO, std::generic_category(), "cannot write " + p);
  return p;
}

std::vector<std::string> TempDir::files(const std::string &sub) const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(sub.empty() ? path_ : at(sub), ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
