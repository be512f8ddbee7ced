// Reading a file whole, for tests that compare what was written.
#pragma once

#include <string>

// The bytes of the file at path, "" when it cannot be read.
std::string read_file(const std::string &path);
