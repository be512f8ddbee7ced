// Numbers in C notation whatever the user's locale.
//
// The viewer installs the toolkit's language procedure, which sets the whole
// C locale from the environment, LC_NUMERIC included; under a desktop
// language that writes a decimal comma the C library's own conversions
// would then read "0.25" as 0 and print 0.25 as "0,25".  Files and dialogs
// always use a decimal point and no grouping, so every conversion of a
// number goes through these functions instead, which behave exactly as their
// C library namesakes do in the "C" locale (accepted forms, white space,
// signs, hexadecimal, inf and nan, ERANGE, the end pointer) in any locale
// and on any thread.  (Should memory run out just when the first of them
// makes its "C" locale object, they fall back to the process locale.)
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// strtod, strtol and strtoll of the "C" locale.
double num_strtod(const char *text, char **end);
long num_strtol(const char *text, char **end, int base);
long long num_strtoll(const char *text, char **end, int base);

// snprintf and fprintf of the "C" locale, for formats that print numbers
// ("%g", "%.16g", "%.3f", ...).
int num_snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int num_fprintf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The shortest text that reads back as v exactly ("0.1", "3.4028235e+38",
// "inf", "nan"), which no locale changes.
std::string num_shortest(double v);
std::string num_shortest(float v);
