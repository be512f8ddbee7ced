// The table reader: records and fields by a 256-entry character-class table.

#include "table/tabread.h"

#include <cstdlib>
#include <cstring>

#include "table/escape.h"
#include "util/inbuf.h"

namespace {

constexpr int END = -1;      // end of input
constexpr int RD_ERR = -2;   // read error

// Refills the buffer with one block; the next character, END or RD_ERR.
int refill(TABREAD *trd) {
  trd->next = trd->end = trd->buf;
  if (!trd->file) return END;
  size_t n = std::fread(trd->buf, 1, TRD_BUFSIZE, trd->file);
  if (n == 0) return std::ferror(trd->file) ? RD_ERR : END;
  trd->end = trd->buf + n;
  return *trd->next++;
}

inline int next_char(TABREAD *trd) { return trd->next < trd->end ? *trd->next++ : refill(trd); }

// The character just delivered goes back so that it is read again.  It is
// always still in the buffer: nothing is read between taking and returning.
inline void unread(TABREAD *trd) { trd->next--; }

inline bool is(const TABREAD *trd, int c, int cls) { return c >= 0 && (trd->cls[c] & cls); }

struct DefaultClass {
  unsigned char ch;
  int cls;
};
constexpr DefaultClass default_classes[] = {
    {'\n', TRD_RECSEP},
    {' ', TRD_FLDSEP | TRD_BLANK},
    {'\t', TRD_FLDSEP | TRD_BLANK},
    {',', TRD_FLDSEP},
    {'\r', TRD_BLANK},
    {'?', TRD_NULLCH},
    {'*', TRD_NULLCH},
    {'#', TRD_COMMENT},
};

void set_defaults(TABREAD *trd) {
  std::memset(trd->cls, 0, sizeof trd->cls);
  for (const DefaultClass &d : default_classes) trd->cls[d.ch] = d.cls;
}

void reset(TABREAD *trd) {
  trd->last = -1;
  trd->delim = -1;
  trd->len = 0;
  trd->rec = 1;
  trd->fld = 0;
  trd->next = trd->end = trd->buf;
  trd->field[0] = '\0';
}

void set_class(TABREAD *trd, const char *text, int bit) {
  if (!text) return;
  for (int &c : trd->cls) c &= ~bit;
  for (int c; (c = esc_decode(text, &text)) >= 0;) trd->cls[c] |= bit;
}

// Ends a call: keeps the result, and counts the record it ended.
int finish(TABREAD *trd, int result) {
  trd->delim = result;
  if (result == 1) trd->rec++;
  return result;
}

// The end of input (or a read error) seen as character c.
int at_end(TABREAD *trd, int c, int result_at_end) {
  trd->last = -1;
  return finish(trd, c == RD_ERR ? RD_ERR : result_at_end);
}

// Skips comment lines at the start of a record; the first character after
// them, END or RD_ERR.
int skip_comments(TABREAD *trd, int c) {
  while (is(trd, c, TRD_COMMENT)) {
    if (!is(trd, c, TRD_RECSEP)) {
      do c = next_char(trd);
      while (c >= 0 && !is(trd, c, TRD_RECSEP));
      if (c < 0) return c;
    }
    trd->rec++;
    c = next_char(trd);
  }
  return c;
}

// Stores the field text starting with c; the character that ended it.
// Characters past TRD_MAXFLD are read and dropped.
int read_text(TABREAD *trd, int c) {
  constexpr int stop = TRD_FLDSEP | TRD_RECSEP;
  size_t len = 0;
  do {
    if (len < TRD_MAXFLD) trd->field[len++] = static_cast<char>(c);
    c = next_char(trd);
  } while (c >= 0 && !(trd->cls[c] & stop));
  trd->len = len;
  return c;
}

// Trailing blanks go; a text of null-value characters only reads as empty.
void trim(TABREAD *trd) {
  size_t len = trd->len;
  while (len > 0 && (trd->cls[static_cast<unsigned char>(trd->field[len - 1])] & TRD_BLANK)) len--;
  size_t i = 0;
  while (i < len && (trd->cls[static_cast<unsigned char>(trd->field[i])] & TRD_NULLCH)) i++;
  if (i == len) len = 0;
  trd->len = len;
  trd->field[len] = '\0';
}

// After a field ended by a blank separator: blanks up to the next separator
// belong to it, and a record separator there ends the record.
int after_separator(TABREAD *trd, int c) {
  if (!is(trd, c, TRD_BLANK)) return finish(trd, 0);
  do {
    trd->last = c;
    c = next_char(trd);
  } while (is(trd, c, TRD_BLANK));
  if (c < 0) return at_end(trd, c, 1);
  if (trd->cls[c] & TRD_RECSEP) {
    trd->last = c;
    return finish(trd, 1);
  }
  if (trd->cls[c] & TRD_FLDSEP) {
    trd->last = c;
    return finish(trd, 0);
  }
  unread(trd);
  return finish(trd, 0);
}

}  // namespace

TABREAD *trd_create() {
  TABREAD *trd = static_cast<TABREAD *>(std::malloc(sizeof(TABREAD)));
  if (!trd) return nullptr;
  trd->file = nullptr;
  trd->name = nullptr;
  set_defaults(trd);
  reset(trd);
  return trd;
}

void trd_allchs(TABREAD *trd, const char *recseps, const char *fldseps, const char *blanks,
                const char *nullchs, const char *comment) {
  set_class(trd, recseps, TRD_RECSEP);
  set_class(trd, fldseps, TRD_FLDSEP);
  set_class(trd, blanks, TRD_BLANK);
  set_class(trd, nullchs, TRD_NULLCH);
  set_class(trd, comment, TRD_COMMENT);
}

int trd_open(TABREAD *trd, FILE *file, const char *name) {
  if (file) {
    trd->name = name ? name : (file == stdin ? "<stdin>" : "<unknown>");
  } else if (name && *name) {
    trd->name = name;
    file = std::fopen(name, "rb");
    if (!file) return -2;
  } else {
    file = stdin;
    trd->name = "<stdin>";
  }
  trd->file = file;
  reset(trd);
  return 0;
}

void trd_openmem(TABREAD *trd, const char *data, size_t len, const char *name) {
  trd->name = name;
  reset(trd);
  inbuf_attach(trd, data, len);
}

off_t trd_tell(const TABREAD *trd) { return inbuf_tell(trd); }

int trd_seek(TABREAD *trd, off_t offset) { return inbuf_seek(trd, offset) ? 0 : -2; }

bool trd_seps(const TABREAD *trd, PCS_SEPS *seps) {
  bool any = false;
  for (int c = 0; c < 256; c++) {
    const bool sep = (trd->cls[c] & TRD_RECSEP) != 0;
    if (sep && (trd->cls[c] & ~TRD_RECSEP)) return false;
    (*seps)[static_cast<size_t>(c)] = sep;
    any = any || sep;
  }
  return any;
}

int trd_getc(TABREAD *trd) { return next_char(trd); }

int trd_read(TABREAD *trd) {
  const bool record_start = trd->delim != 0;
  trd->fld = record_start ? 1 : trd->fld + 1;
  trd->len = 0;
  trd->field[0] = '\0';

  int c = next_char(trd);
  if (c < 0) return at_end(trd, c, -1);
  if (record_start) {
    c = skip_comments(trd, c);
    if (c < 0) return at_end(trd, c, -1);
  }
  while (is(trd, c, TRD_BLANK)) c = next_char(trd);
  if (c < 0) return at_end(trd, c, 1);

  if (trd->cls[c] & (TRD_FLDSEP | TRD_RECSEP)) {  // an empty field
    trd->last = c;
    return (trd->cls[c] & TRD_FLDSEP) ? after_separator(trd, c) : finish(trd, 1);
  }

  c = read_text(trd, c);
  trim(trd);
  if (c < 0) return at_end(trd, c, 1);
  trd->last = c;
  if (!(trd->cls[c] & TRD_FLDSEP)) return finish(trd, 1);
  return after_separator(trd, c);
}

int trd_delete(TABREAD *trd, int close) {
  if (!trd) return 0;
  int r = 0;
  if (close && trd->file) {
    r = std::ferror(trd->file);
    if (trd->file != stdin) r |= std::fclose(trd->file);
  }
  std::free(trd);
  return r;
}
