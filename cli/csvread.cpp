// Comma-separated values with double-quoted fields, field by field.  The
// steps follow the table reader's (table/tabread.cpp) so that a file
// without double quotes splits exactly as that reader splits it.

#include "cli/csvread.h"

#include "table/tabread.h"

namespace {

constexpr unsigned char QUOTE = '"';

// The class word of c; the double quote is in no class.
inline int klass(const CSVREAD *r, unsigned char c) { return c == QUOTE ? 0 : r->cls[c]; }

inline bool is(const CSVREAD *r, unsigned char c, int bits) { return (klass(r, c) & bits) != 0; }

// Takes the next byte, counting a line behind every record separator.
inline unsigned char take(CSVREAD *r) {
  unsigned char c = *r->next++;
  if (is(r, c, TRD_RECSEP)) r->line++;
  return c;
}

inline int finish(CSVREAD *r, int result) {
  r->delim = result;
  return result;
}

// Comment lines at the start of a record: false when the input ends in them.
bool skip_comments(CSVREAD *r) {
  while (r->next < r->end && is(r, *r->next, TRD_COMMENT)) {
    if (is(r, take(r), TRD_RECSEP)) continue;  // a comment character that ends the line too
    do {
      if (r->next == r->end) return false;
    } while (!is(r, take(r), TRD_RECSEP));
  }
  return r->next < r->end;
}

// After the field separator c: when c is a blank too, the blanks behind it
// belong to it, and a record separator or one more field separator there
// is taken with them.
int after_separator(CSVREAD *r, unsigned char c) {
  if (!is(r, c, TRD_BLANK)) return finish(r, 0);
  while (r->next < r->end && is(r, *r->next, TRD_BLANK)) take(r);
  if (r->next == r->end) return finish(r, 1);
  if (is(r, *r->next, TRD_RECSEP)) {
    take(r);
    return finish(r, 1);
  }
  if (is(r, *r->next, TRD_FLDSEP)) take(r);
  return finish(r, 0);
}

// What ends a field: the separator at r->next (taken), or the end.
int field_end(CSVREAD *r) {
  if (r->next == r->end) return finish(r, 1);
  unsigned char c = take(r);
  if (is(r, c, TRD_FLDSEP)) return after_separator(r, c);
  return finish(r, 1);
}

// The quoted text behind the opening quote, to its closing one.
int quoted(CSVREAD *r) {
  r->quoted = true;
  const unsigned char *from = r->next;
  bool doubled = false;
  r->own.clear();
  for (;;) {
    const unsigned char *p = from;
    while (p < r->end && *p != QUOTE) {
      if (is(r, *p, TRD_RECSEP)) r->line++;
      p++;
    }
    if (p == r->end) {
      r->next = p;
      return finish(r, CSV_UNCLOSED);
    }
    if (p + 1 < r->end && p[1] == QUOTE) {  // a doubled quote: one of the text
      r->own.append(reinterpret_cast<const char *>(from), static_cast<size_t>(p + 1 - from));
      doubled = true;
      from = p + 2;
      continue;
    }
    if (doubled) {
      r->own.append(reinterpret_cast<const char *>(from), static_cast<size_t>(p - from));
      r->text = r->own;
    } else {
      r->text = std::string_view(reinterpret_cast<const char *>(from), static_cast<size_t>(p - from));
    }
    r->next = p + 1;
    break;
  }
  while (r->next < r->end && is(r, *r->next, TRD_BLANK) && !is(r, *r->next, TRD_FLDSEP | TRD_RECSEP)) take(r);
  if (r->next < r->end && !is(r, *r->next, TRD_FLDSEP | TRD_RECSEP)) return finish(r, CSV_AFTERQUOTE);
  return field_end(r);
}

}  // namespace

void csv_open(CSVREAD *r, const char *bytes, size_t len, const int *cls, size_t line) {
  r->next = reinterpret_cast<const unsigned char *>(bytes);
  r->end = r->next + len;
  r->cls = cls;
  r->delim = -1;
  r->line = r->fline = line;
  r->fld = 0;
  r->quoted = false;
  r->text = {};
  r->own.clear();
}

int csv_read(CSVREAD *r) {
  const bool record_start = r->delim != 0;
  r->fld = record_start ? 1 : r->fld + 1;
  r->text = {};
  r->quoted = false;
  r->fline = r->line;
  if (r->next == r->end) return finish(r, -1);
  if (record_start && !skip_comments(r)) return finish(r, -1);
  while (r->next < r->end && is(r, *r->next, TRD_BLANK)) take(r);
  r->fline = r->line;
  if (r->next == r->end) return finish(r, 1);
  if (*r->next == QUOTE) {
    r->next++;
    return quoted(r);
  }
  if (is(r, *r->next, TRD_FLDSEP | TRD_RECSEP)) {  // an empty field
    unsigned char c = take(r);
    return is(r, c, TRD_FLDSEP) ? after_separator(r, c) : finish(r, 1);
  }
  const unsigned char *from = r->next, *p = from;
  while (p < r->end && !is(r, *p, TRD_FLDSEP | TRD_RECSEP)) p++;
  r->next = p;
  const unsigned char *to = p;
  while (to > from && is(r, to[-1], TRD_BLANK)) to--;
  const unsigned char *q = from;
  while (q < to && is(r, *q, TRD_NULLCH)) q++;
  if (q == to) to = from;  // null-value characters only: an empty field
  r->text = std::string_view(reinterpret_cast<const char *>(from), static_cast<size_t>(to - from));
  return field_end(r);
}
