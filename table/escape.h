// Escape sequences in character-class texts ("\n", "\t", "\101", "\x41", ...).
#pragma once

// Decodes one character of `text` and returns its code (0 to 255), or -1
// when the text is empty.  *end (when end is not null) receives the
// position after the characters consumed.
int esc_decode(const char *text, const char **end);
