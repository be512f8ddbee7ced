// Reading the attribute domains of a description file into an attribute set.
#pragma once

#include "cluster/scanner.h"
#include "table/attset.h"

// The type mask that admits every domain: value lists, integer and real.
constexpr int DOM_ALLTYPES = ATT_NOMINAL | ATT_INTEGER | ATT_REAL;

// Reads "dom(name) = type [: dir] [, wgt];" statements from the current token
// on, appending one attribute each.  types is a mask of ATT_NOMINAL,
// ATT_INTEGER and ATT_REAL (other bits are ignored): a domain of a type
// outside it is an error.  With required set at least one domain must be
// present.  0, -1 after any error (every syntax error is reported and
// parsing resumes after the next ';'), or the scanner's error code when the
// first token cannot be scanned.
int as_parse(ATTSET *set, SCANNER *scn, int types, int required);
