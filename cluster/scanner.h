// The scanner of description files: numbers, identifiers, quoted strings,
// a few two-character operators and single punctuation characters; line and
// nestable block comments are skipped.  It is also the single place through
// which the description parsers print their positioned diagnostics.
#pragma once

#include <cstddef>
#include <cstdio>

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
// "<unknown>"), else the file at path, else the standard input.  0, or -2
// when the file cannot be opened.  The message table is kept.
int scn_open(SCANNER *scn, FILE *file, const char *path);

// Frees the scanner; with close non-zero first flushes stderr and closes the
// input (unless it is stdin) and returns the failure code of either, else 0.
int scn_delete(SCANNER *scn, int close);

int scn_first(SCANNER *scn);  // the current token, scanning one if none yet
int scn_next(SCANNER *scn);   // scans the next token; negative on error

// Installs a parser's messages: entry i is the format for code -i (only
// entries 16 and above are used).
void scn_setmsgs(SCANNER *scn, const char *const *msgs, int cnt);

// Prints the diagnostic for `code` (< 0) on stderr: a line feed, then for
// '#' messages "name:line: ", then the message, without a final line feed.
// -12 takes a char argument (passed as int), -13 a string; codes from the
// installed table take that message's arguments.  Returns code.
int scn_error(SCANNER *scn, int code, ...);

// 1 when the current token is TK_EOF; otherwise 0, and with report set the
// token becomes -11 and "garbage at end of file" is printed.
int scn_eof(SCANNER *scn, int report);

// Skips tokens after an error up to and including `stop` (scanning the next
// token then), the end of the input, or a scan error; returns that token.
int scn_recover(SCANNER *scn, int stop);
