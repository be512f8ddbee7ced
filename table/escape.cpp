// Escape sequences in character-class texts.

#include "table/escape.h"

namespace {

int octal_digit(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

int hex_digit(char c) { return esc_hexdigit(static_cast<unsigned char>(c)); }

}  // namespace

int esc_hexdigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int esc_letter(int c) {
  switch (c) {
    case 'a': return 7;
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return -1;
  }
}

// Each call on non-empty text consumes at least one character, so a caller can loop by passing
// *end back in until -1 comes.
int esc_decode(const char *text, const char **end) {
  if (!text || !*text) {
    if (end) *end = text;
    return -1;
  }
  const char *p = text;
  int code;
  if (*p != '\\') {
    // The cast keeps bytes above 127 positive, so no character can be mistaken for the -1 of an
    // empty text.
    code = static_cast<unsigned char>(*p++);
  } else if (!*++p) {  // a backslash that ends the text stands for itself
    code = '\\';
  } else if ((code = esc_letter(static_cast<unsigned char>(*p))) >= 0) {
    p++;
  } else if (octal_digit(*p) >= 0) {
    code = 0;
    // Stops after three digits: "\1012" gives 65 and leaves "2" for the next call.
    for (int i = 0; i < 3 && octal_digit(*p) >= 0; i++) code = code * 8 + octal_digit(*p++);
    // Three digits reach 511, so only the low eight bits are kept: "\400" gives 0.
    code &= 0xff;
  } else if (*p == 'x' && hex_digit(p[1]) >= 0) {
    p++;
    code = 0;
    for (int i = 0; i < 2 && hex_digit(*p) >= 0; i++) code = code * 16 + hex_digit(*p++);
  } else {  // "\x" without digits, "\\", "\," ...: the character itself
    code = static_cast<unsigned char>(*p++);
  }
  if (end) *end = p;
  return code;
}
