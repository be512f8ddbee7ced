// Comma-separated values as R's write.csv, pandas' to_csv and RFC 4180
// write them, read field by field from bytes in memory.
//
// Records and fields are split by the character classes of the table
// reader (table/tabread.h: record and field separators, blanks, null-value
// and comment characters), as that reader splits them, with one addition:
// a field that begins (after blanks) with a double quote is quoted.  Its
// text runs to the next double quote that is not doubled; inside it,
// separators, record separators and blanks are ordinary characters and a
// doubled double quote stands for one.  Blanks may follow the closing
// quote, then a field separator, a record separator or the end of the
// input; anything else there is an error.  A quoted text is kept as it is
// (no blanks dropped, no null-value characters looked at).  A double quote
// inside a field that does not begin with one is an ordinary character.
// The double quote belongs to no class: the class words of '"' are not
// looked at.
//
// Lines are counted by record separators, those inside quoted fields and
// comment lines included, so `fline` is the line of a text editor when the
// record separator is the line feed.
//
// Thread contract: a reader belongs to one thread at a time; readers over
// the same bytes are independent of each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct CSVREAD {
  const unsigned char *next;  // the bytes not yet read
  const unsigned char *end;
  const int *cls;             // 256 class words, TRD_ bits (borrowed)
  int delim;                  // result of the last csv_read; -1 before the first
  size_t line;                // line of the next byte
  size_t fline;               // line the last field began on
  size_t fld;                 // number of the last field within its record, from 1
  bool quoted;                // the last field stood in double quotes
  std::string_view text;      // the last field's text, valid until the next call
  std::string own;            // the text of a quoted field with doubled quotes
};

// Results of csv_read besides 0, 1 and -1.  The position (fline, fld) is
// that of the faulty field.
enum {
  CSV_UNCLOSED = -3,    // the input ends inside a quoted field
  CSV_AFTERQUOTE = -4,  // a character other than a blank or a separator follows a closing quote
};

// Sets the reader on len bytes at bytes, which stay in place while it reads,
// with the class words cls (256 of them, kept in place too), the first line
// numbered line.  The reader then stands at the start of a record.
void csv_open(CSVREAD *r, const char *bytes, size_t len, const int *cls, size_t line);

// Reads the next field.  0 it was ended by a field separator, 1 by a record
// separator or the end of the input, -1 the input ended before it began (no
// field), or CSV_UNCLOSED / CSV_AFTERQUOTE.  The result is kept in delim;
// after an error the reader is not used again.
int csv_read(CSVREAD *r);
