/*
 * Copies a file's bytes into a string unchanged, by streaming its buffer in binary mode.
 */
#include "tests/support/files.h"

#include <fstream>
#include <sstream>

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
