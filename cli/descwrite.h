// Writing a clustering for the viewer: the description file (domains and
// cluster set in their canonical layout) and the data table of the objects
// in the viewer's default data format.  Every number is written in C
// notation as the shortest text that reads back as the very same value.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "table/table.h"

// The shortest text that the viewer's reading of a real value (a double
// conversion, then single precision) turns back into v.  v is finite.
std::string dw_float(float v);

// The shortest text that a double conversion turns back into v.
std::string dw_double(double v);

// The name as a column name the viewer's default data format reads back:
// separators, blanks and line ends become '_', and so does a leading
// comment character and a name of null-value characters only.
std::string dw_colname(const std::string &name);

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

// Writes the data table: a record of the names, then per tuple of tab its
// values in the columns cols (attribute ids), separated by tabs.  The
// values must be finite.  False after a write error.  Formatted on the
// pool's threads when one is given.
bool dw_table(FILE *f, const std::vector<std::string> &names, const TABLE *tab, const std::vector<int> &cols,
              POOL *pool = nullptr);
