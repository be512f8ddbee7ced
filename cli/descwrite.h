// Writing a clustering: for the viewer, the description file (domains and
// cluster set in their canonical layout) and the data table of the objects
// in the viewer's default data format, every number in C notation as the
// shortest text that reads back as the very same value; for R and pandas,
// the memberships as a CSV file.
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

// The writers below return false after a write error, with errno that of
// the write that failed (made on whichever thread).  When no thread can be
// started for the writing, they write without one; the text is the same.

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

// The field as RFC 4180 writes it: in double quotes, each quote doubled,
// when it holds a comma, a double quote, a carriage return or a line feed;
// otherwise as it is.
std::string dw_csvfield(const std::string &s);

// v to 17 significant digits in C notation (printf's "%.17g"), which reads
// back as v; written at b, at most DW_CSVNUM bytes; the end of the text.
constexpr size_t DW_CSVNUM = 32;
char *dw_csvnum(char *b, double v);

// One record of the input as the memberships file gives it.
struct DWRECORD {
  std::string id;  // the record's id: its row name or its number
  int tuple;       // its row of degrees; -1: the record was dropped
};

// Writes the memberships file: the header "id", "degree_0" ... "degree_<c-1>",
// "cluster", then per record in order its id, the c degrees of its tuple
// (dw_csvnum) and the cluster of its highest degree (numbered from 0, the
// first of equal ones); a dropped record's fields after its id are empty.
// Lines end in a line feed.  False after a write error.  Formatted on the
// pool's threads when one is given.
bool dw_memberships(FILE *f, const std::vector<DWRECORD> &recs, const std::vector<double> &degrees, int c,
                    POOL *pool = nullptr);
