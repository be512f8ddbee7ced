// The scanner of description files: numbers, identifiers, quoted strings,
// a few two-character operators and single punctuation characters; line and
// nestable block comments are skipped.  It is also the single place through
// which the description parsers print their positioned diagnostics.
#pragma once

#include <cstddef>
#include <cstdio>

#include <sys/types.h>

// Token codes; 1 to 255 stand for single characters.
enum {
  TK_EOF = 256,     // end of the input, text "<eof>"
  TK_NUM = 257,     // a number, text as written
  TK_ID = 258,      // identifier, string contents, or a lone '.', '+', '-'
  TK_RARROW = 259,  // ->
  TK_LARROW = 260,  // <-
  TK_DDASH = 261,   // --
  TK_CMPOP = 262,   // ==, !=, <=, >=
  TK_NONE = 263,    // no token read yet
};

constexpr size_t SCN_MAXTOK = 1024;     // text buffer: 1023 characters + NUL
constexpr size_t SCN_BUFSIZE = 65536;   // bytes read at once

// Result codes of the scanner and of the description-file parsers that
// report through it; every parser returns the code it reported.  -1 to -15
// are the scanner's own, with the scanner's messages (-5 has none).
enum {
  SCN_NOMEM = -1,     // not enough memory (the parsers report it)
  SCN_FOPEN = -2,     // the file cannot be opened (scn_open; nothing printed)
  SCN_READ = -3,      // read error
  SCN_WRITE = -4,     // write error (never produced by these readers)
  SCN_INVALID = -6,   // invalid character
  SCN_OVERFLOW = -7,  // token text longer than SCN_MAXTOK - 1
  SCN_STRING = -8,    // unterminated string
  SCN_COMMENT = -9,   // end of the input inside a block comment
  SCN_STATE = -10,    // invalid scanner state (never produced)
  SCN_GARBAGE = -11,  // anything but the end after the cluster set (scn_eof)
  SCN_CHAR = -12,     // a character expected (scn_error's argument: it, as int)
  SCN_WORD = -13,     // a word expected (scn_error's argument: it)
  SCN_NUMBER = -14,   // a number expected
  SCN_BADNUM = -15,   // a number out of its range or not of its type
  SCN_PARSER = -16,   // the first code of the installed parser's own
};

// The domain parser's own codes (as_parse, cluster/domains.h); its message
// table holds their messages.
enum {
  DOM_ATTEXP = -16,  // an attribute name expected
  DOM_DUPATT = -17,  // the name is taken
  DOM_VALEXP = -18,  // a value expected in a value list
  DOM_DUPVAL = -19,  // the value is already in the list
  DOM_BADDOM = -20,  // not a domain, or one the type mask does not admit
};

// The cluster-set parser's own code (ptl_parse, cluster/ptlset.h).
enum {
  PTL_ROWLEN = -16,  // a row of another length than the first
};

struct SCANNER {
  FILE *file;                // input, null before scn_open
  const char *name;          // input name for messages (borrowed)
  int token;                 // current token code, or a negative error code
  int len;                   // length of the token text
  size_t line;               // current line, from 1
  size_t cmtline;            // line on which the open block comment started
  char *text;                // current token text (points into tbuf)
  unsigned char *next;       // read position in buf
  unsigned char *end;        // end of the valid data in buf
  const char *const *msgs;   // message table of the parser using the scanner
  int msgcnt;                // number of entries of msgs
  char tbuf[SCN_MAXTOK];
  unsigned char buf[SCN_BUFSIZE];
};

SCANNER *scn_create();

// Attaches an input: the given stream (named by path, or "<stdin>" or
// "<unknown>"), else the file at path, else the standard input.  0, or
// SCN_FOPEN when the file cannot be opened.  The message table is kept.
int scn_open(SCANNER *scn, FILE *file, const char *path);

// Attaches len bytes in memory as the input, read in place (they must stay
// while the scanner reads them), named name in messages; lines count from
// 1.  A stream attached before is not closed.  The message table is kept.
void scn_openmem(SCANNER *scn, const char *data, size_t len, const char *name);

// The offset in the stream of the next character the scanner takes; -1
// for a scanner over memory or a stream that cannot tell.
off_t scn_tell(const SCANNER *scn);

// Moves the stream to offset, dropping what the buffer holds; the token,
// the line count and the rest stay.  0, or SCN_READ when the stream
// cannot be moved.
int scn_seek(SCANNER *scn, off_t offset);

// Frees the scanner; with close non-zero first flushes stderr and closes the
// input (unless it is stdin) and returns the failure code of either, else 0.
int scn_delete(SCANNER *scn, int close);

int scn_first(SCANNER *scn);  // the current token, scanning one if none yet
int scn_next(SCANNER *scn);   // scans the next token; negative on error

// Installs a parser's messages: cnt entries (cnt >= 0), entry i the format
// for code -i (only entries -SCN_PARSER and above are used).
void scn_setmsgs(SCANNER *scn, const char *const *msgs, int cnt);

// Prints the diagnostic for `code` (< 0) on stderr: a line feed, then for
// '#' messages "name:line: ", then the message, without a final line feed.
// SCN_CHAR takes a char argument (passed as int), SCN_WORD a string; codes
// from the installed table take that message's arguments.  Returns code.
int scn_error(SCANNER *scn, int code, ...);

// 1 when the current token is TK_EOF; otherwise 0, and with report set the
// token becomes SCN_GARBAGE and "garbage at end of file" is printed.
int scn_eof(SCANNER *scn, int report);

// Skips tokens after an error up to and including `stop` (scanning the next
// token then), the end of the input, or a scan error; returns that token.
int scn_recover(SCANNER *scn, int stop);
