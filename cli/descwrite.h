// Writing a clustering for the viewer: the description file (domains and
// cluster set in their canonical layout) and the data table of the objects
// in the viewer's default data format.  Every number is written in C
// notation as the shortest text that reads back as the very same value.
#pragma once

#include <cstdio>
#include <string>
#include <vector>


// The shortest text that the viewer's reading of a real value (a double
// conversion, then single precision) turns back into v.  v is finite.
std::string dw_float(float v);

// The shortest text that a double conversion turns back into v.
std::string dw_double(double v);

// The name as a token of a description file: an identifier as it is,
// anything else as a quoted string with escapes.
std::string dw_token(const std::string &name);

struct DWMODEL {
  std::vector<std::string> comment;  // lines of the opening comment, without "// "
  std::vector<std::string> names;    // one per attribute, as the table names them
  std::vector<float> lo, hi;         // range of each attribute's values
  double m = 2.0;                    // membership exponent; the transformation exponent is 1/(m-1)
  int neighbours = 0;
  bool normalized = false;
  int clusters = 0;
  const std::vector<double> *degrees = nullptr;  // rows of `clusters` degrees
};

struct POOL;

// Writes the description file; false after a write error.  The rows of
// degrees are formatted on the pool's threads when one is given; the text
// is the same.
bool dw_description(FILE *f, const DWMODEL &d, POOL *pool = nullptr);

// Writes the data table: a record of the names, then per row of values (n
// rows of names.size() doubles) its values in single precision, as the
// viewer holds them, separated by tabs.  Every value must lie within the
// single range.  False after a write error.  Formatted on the pool's
// threads when one is given.
bool dw_table(FILE *f, const std::vector<std::string> &names, const double *values, size_t n,
              POOL *pool = nullptr);
