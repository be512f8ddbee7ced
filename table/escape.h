// Escape sequences in character-class texts ("\n", "\t", "\101", "\x41", ...).
#pragma once

// Decodes one character of `text` and returns its code (0 to 255), or -1
// when the text is empty.  *end (when end is not null) receives the
// position after the characters consumed.
int esc_decode(const char *text, const char **end);

// The code a letter stands for after a backslash ('a' 7, 'b' 8, 'f' 12,
// 'n' 10, 'r' 13, 't' 9, 'v' 11), or -1 for any other character.
int esc_letter(int c);

// The value of a hexadecimal digit (either case), or -1.
int esc_hexdigit(int c);
