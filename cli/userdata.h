// A user's own data table, read for clustering through the table reader
// and record reading the viewer uses: which columns are numeric, the
// records that can be used, and where each one stood in the file.
//
// Every column whose values all read as numbers (the viewer's rule for a
// real attribute) is used, unless a list of columns is given; the others
// are named in notes.  Records that read as one empty field (empty lines,
// lines of blanks) are skipped wherever they are.  A null value in a used
// column is an error, or drops its record.  The whole input is held in
// memory while it is read, and the data records are read on the worker
// pool with the same result as one reading from start to end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "map/model.h"
#include "table/owners.h"

// What to read: the file, its format, the columns and what to do with
// records that lack a value in one of them.
struct UDREQUEST {
  std::string path;                  // the file; "-" or empty: the standard input
  DATAFMT fmt;
  std::vector<std::string> columns;  // the columns to use, in this order; empty: every numeric one
  bool drop_nulls = false;
};

// The attribute set is declared first, so the table is released before it.
struct USERDATA {
  ATTSET_OWNER attset;                             // one real attribute per column of the file
  TABLE_OWNER table;                               // the records used, in file order
  std::vector<int> cols;                           // attribute ids of the used columns, in order
  std::vector<size_t> recno;                       // record number in the file of each tuple
  size_t dropped = 0;                              // records dropped for a null value
  std::vector<std::string> notes;                  // skipped columns, in file order

  // Per input record.  The input records are the data records of the file
  // in file order, the dropped ones included (the header, empty lines and
  // comment lines are none); those not dropped are the tuples of the table,
  // in the same order.
  std::vector<char> gone;             // per input record: 1 dropped (a null value, --drop-nulls), 0 used
  std::vector<std::string> rownames;  // per input record: its text in the row-name column; empty without one
};

// The id of input record i (from 0): its row name, or without a row-name
// column its number counted from 1.  i < ud.gone.size().
std::string ud_id(const USERDATA &ud, size_t i);

// The byte order mark some programs put in front of a UTF-8 file; it is
// then part of the first column's name, which is found with or without it.
inline const std::string UD_BOM = "\xef\xbb\xbf";

// Result codes.
enum {
  UD_OK = 0,
  UD_NOMEM = -1,
  UD_INPUT = -2,  // unreadable or unusable input; the message says why
};

// Reads the table.  On UD_INPUT, *msg holds the message: positioned
// ("file:record(field): ...") where a place in the file is at fault.
int ud_read(const UDREQUEST &req, USERDATA *ud, std::string *msg);
