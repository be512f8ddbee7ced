// The table module's own: one record through as_vread, and the data
// records of a table read in pieces (tabpieces.cpp) for tab_pread.
#pragma once

#include "table/table.h"
#include "table/tabread.h"
#include "util/pieces.h"

// The ids as_vread's RD_RANGE reads, when given.
struct TAB_RANGE {
  bool given;
  int off, n;
};

// as_vread of one record, with the range when given (tabfile.cpp).
int tab_readrec(ATTSET *set, TABREAD *trd, int mode, const TAB_RANGE &range);

// Reads data records (as_vread's mode, without RD_RANGE: range says) from
// trd, which stands at the start of one, in pieces on the pool into tab,
// as far as they read cleanly and can be stored.  Afterwards trd stands
// at the first record not read, with the record count, and the set with
// the values, ranges, nominal value lists and weight, that reading them
// one by one would have left there; the set's other read state is that of
// the last read made on it.  0, or ASE_READ (also kept in the set's err)
// when the stream could not be moved behind the records taken.
int tab_readpieces(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, const PIECES &pcs);
