// The table reader: splits a text file into records and fields by a
// configurable 256-entry character-class table.
#pragma once

#include <cstddef>
#include <cstdio>

#include "util/pieces.h"

// Character classes (bits of a class word; a character may have several).
enum {
  TRD_RECSEP = 1,    // record separator (default: newline)
  TRD_FLDSEP = 2,    // field separator (default: blank, tab, comma)
  TRD_BLANK = 4,     // blank (default: blank, tab, carriage return)
  TRD_NULLCH = 8,    // null-value character (default: '?', '*')
  TRD_COMMENT = 16,  // comment character at the start of a record ('#')
};

constexpr size_t TRD_BUFSIZE = 65536;  // bytes read at once
constexpr size_t TRD_MAXFLD = 1024;    // characters kept of a field

struct TABREAD {
  FILE *file;          // input stream, null before opening
  const char *name;    // file name for messages (borrowed)
  int last;            // character that ended the last field, -1 at the end
  int delim;           // result of the last trd_read, -1 at first
  size_t len;          // length of the last field
  size_t rec;          // current record number, from 1
  size_t fld;          // number of the last field within its record, from 1
  unsigned char *next; // read position in buf
  unsigned char *end;  // end of the valid data in buf
  int cls[256];        // class word of every character code
  char field[TRD_MAXFLD + 1];    // text of the last field
  unsigned char buf[TRD_BUFSIZE];
};

// A new reader with the default classes and no input; null without memory.
TABREAD *trd_create();

// Sets the five classes from texts with escape sequences, in this order.  A
// null text leaves its class alone; an empty one empties it.
void trd_allchs(TABREAD *trd, const char *recseps, const char *fldseps,
                const char *blanks, const char *nullchs, const char *comment);

// Attaches an input: the given stream, or the named file ("rb"), or the
// standard input for a null or empty name.  0, or -2 when the file cannot
// be opened.  A stream open before is not closed.
int trd_open(TABREAD *trd, FILE *file, const char *name);

// Attaches len bytes in memory as the input, read in place (they must stay
// while the reader reads them), named name in messages.  A stream open
// before is not closed.
void trd_openmem(TABREAD *trd, const char *data, size_t len, const char *name);

// The offset in the stream of the next character the reader delivers; -1
// for a reader over memory or a stream that cannot tell.
off_t trd_tell(const TABREAD *trd);

// Moves the stream to offset, dropping what the buffer holds; the counts
// and the state of the last read stay.  0, or -2 when the stream cannot
// be moved.
int trd_seek(TABREAD *trd, off_t offset);

// The bytes a reading may be split behind into pieces (util/pieces.h):
// the record separators, as long as none of them is also in another class,
// for then a record always begins right behind one.  False when one is, or
// there is none; the input must then be read in one.
bool trd_seps(const TABREAD *trd, PCS_SEPS *seps);

// The next character (0..255), -1 at the end of input, -2 on a read error.
int trd_getc(TABREAD *trd);

// Reads the next field into field/len.  0 ended by a field separator, 1 by a
// record separator or the end of input, -1 no field (input ended), -2 read
// error.  The result is kept in delim.
int trd_read(TABREAD *trd);

// Frees the reader; with close non-zero also closes its stream (unless it is
// the standard input) and returns its error state, else 0.
int trd_delete(TABREAD *trd, int close);
