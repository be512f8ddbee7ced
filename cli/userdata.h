// A user's own data table, read for clustering: which columns are
// numeric, their values in double precision as the file writes them, the
// records that can be used, and what became of every record.
//
// Two syntaxes.  The viewer's data format (its table reader with the
// character classes of the Data Format dialog), and comma-separated values
// as R and pandas write them (cli/csvread.h: double-quoted fields that may
// hold separators, line ends and doubled quotes; an empty field, NA and
// NaN are null).  The second is asked for, or taken when no data-format
// option is given and the first lines can only mean it (ud_read's notes
// say so).  A UTF-8 byte order mark at the start is dropped in both.
//
// The header's names are the columns' names; an empty first name marks
// the row-name column, whose texts are the records' ids and which is
// never clustered.  Every column whose values all read as numbers (the
// viewer's rule for a real attribute: the whole text a number in C
// notation within the single range) is used, unless a list of columns is
// given; the others are named in notes.  Records that read as one empty
// field (empty lines, lines of blanks) are skipped wherever they are.  A
// null value in a used column is an error, or drops its record.
//
// The whole input is held in memory while it is read (or, in chunks, some
// megabytes of it at a time), and the data records are read on the worker
// pool in segments, with the same result, the same first error and the same
// positions as one reading from start to end, whatever the number of
// threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "map/model.h"

// What to read: the file, its format, the columns and what to do with
// records that lack a value in one of them.
struct UDREQUEST {
  std::string path;                  // the file; "-" or empty: the standard input
  DATAFMT fmt;
  bool csv = false;                  // comma-separated values with double quotes (fmt's classes, the quote aside)
  bool detect = false;               // no format was chosen: CSV is taken where the file can only mean it
  std::vector<std::string> columns;  // the columns to use, in this order, by header text or written
                                     // name (cli/colnames.h); empty: every numeric one
  bool drop_nulls = false;
  size_t chunk = 0;                  // ud_open: bytes of the input per chunk, about (0: 8 MB)
};

struct USERDATA {
  // The used columns, in the order used: their header texts (a quoted
  // name without its quotes) or, without names, their numbers "1", "2", ...
  std::vector<std::string> names;
  size_t n = 0;                       // records used
  std::unique_ptr<double[]> values;   // n rows of names.size() values, as read
  bool csv = false;                   // read as comma-separated values (asked for or detected)

  // Per input record.  The input records are the data records of the file
  // in file order, the dropped ones included (the header, empty lines and
  // comment lines are none); those not dropped are the rows of values, in
  // the same order.
  std::vector<char> gone;             // per input record: 1 dropped (a null value, --drop-nulls), 0 used
  std::vector<std::string> rownames;  // per input record: its text in the row-name column; empty without one
  size_t dropped = 0;                 // input records dropped

  std::vector<std::string> notes;     // the format detected, the columns left out (in file order)
  std::vector<std::string> unused;    // with the columns chosen: the file's others, in file order
                                      // (the row names aside)
};

// The id of input record i (from 0): its row name, or without a row-name
// column its number counted from 1.  i < ud.gone.size().
std::string ud_id(const USERDATA &ud, size_t i);

// Result codes.
enum {
  UD_OK = 0,
  UD_NOMEM = -1,
  UD_INPUT = -2,  // unreadable or unusable input; the message says why
};

// Reads the table.  On UD_INPUT, *msg holds the message, one line or
// several (one per column at fault): positioned ("file:line(field): ...")
// where a place in the file is at fault.  The notes are filled also when
// the table turns out unusable.
int ud_read(const UDREQUEST &req, USERDATA *ud, std::string *msg);

// --- Reading in chunks ---
//
// For a table that need not fit into memory, with its columns chosen
// (req.columns not empty): the records come in chunks of some megabytes of
// the input, each read in segments on the worker pool, and only a chunk is
// held at a time.  The records, the positions in messages and the first
// error are those of ud_read with the same columns.  A record with a null
// value in a chosen column is kept, its value NaN (req.drop_nulls is not
// looked at: the caller decides); an input without records is no error.
//
// Thread contract: a stream is used by one thread at a time, which must not
// be a task of the shared pool (its segments run there).
struct UDSTREAM;

// The records of one chunk, in file order.
struct UDCHUNK {
  size_t first = 0;                   // input records before it
  size_t n = 0;                       // its input records; 0: the input has ended
  std::vector<double> values;         // n rows of the chosen columns' values as read, NaN for a null
  std::vector<std::string> rownames;  // per record its row name; empty without a row-name column
};

// The id of record i of the chunk (i < c.n), as ud_id gives it.
std::string ud_chunkid(const UDCHUNK &c, size_t i);

// Opens the table and reads its header: ud receives the names, csv, the
// notes and the unused columns (n, values, gone and rownames stay empty).
// UD_OK with the stream in *s, which the caller closes with ud_close; or a
// code as ud_read's, with *s null.
int ud_open(const UDREQUEST &req, USERDATA *ud, UDSTREAM **s, std::string *msg);

// The next chunk into *c.  UD_OK (c->n is 0 at the end of the input), or a
// code as ud_read's; after an error the stream is only closed.
int ud_next(UDSTREAM *s, UDCHUNK *c, std::string *msg);

// Bytes of the input taken so far, and its size (0 when it is not known, as
// for a pipe).
void ud_progress(const UDSTREAM *s, size_t *done, size_t *total);

void ud_close(UDSTREAM *s);
