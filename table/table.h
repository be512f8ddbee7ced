// Tuples and tables of tuples over one attribute set.
//
// Implemented in tuples.cpp (tuples, tables, squared distances),
// tabfile.cpp (reading whole tables, cloning, column normalisation) and
// tabpieces.cpp (reading a table's records in pieces on the pool).
#pragma once

#include <cstdarg>

#include "table/attset.h"
#include "util/pieces.h"

struct TABLE;

// One record.  A tuple is a single allocation: the header and, right behind
// it, one CELL per attribute of attset at the time it was made.
struct TUPLE {
  ATTSET *attset;  // the set the values belong to (borrowed)
  TABLE *table;    // the table that holds the tuple, or null
  int id;          // index in that table, -1 while in none
  float wgt;       // weight
  CELL *cols;      // values in attribute id order (points behind the header)
  int ncols;       // number of values: the set's attribute count when made
};

using TPLDELFN = void (*)(TUPLE *);

struct TABLE {
  char *name;       // owned
  ATTSET *attset;   // shared; deleted with the table only when asked for
  int size;         // capacity of tpls
  int cnt;          // number of tuples
  TUPLE **tpls;     // tuples by id
  TPLDELFN delfn;   // called for each tuple when the table dies or empties
  double total;     // sum of the tuple weights
};

TABLE *tab_create(const char *name, ATTSET *attset, TPLDELFN delfn);
void tab_delete(TABLE *tab, int delas);

// Appends tpl (taken out of its old table), or with tpl null a new tuple
// made from the set's current values and weight.  0, or -1 without memory.
int tab_tpladd(TABLE *tab, TUPLE *tpl);

// Makes room for cnt tuples in all, so that adding up to that many cannot
// fail.  0, or -1 without memory.
int tab_reserve(TABLE *tab, int cnt);

// id >= 0: takes tuple id out (not deleted) and returns it; id < 0 empties
// the table through delfn and returns null.
TUPLE *tab_tplrem(TABLE *tab, int id);

// A free tuple (no table, id -1, weight 1) over attset with room for ncols
// values, which are left uninitialised; null without memory.
TUPLE *tpl_create(ATTSET *attset, int ncols);

// Takes the tuple out of its table, if any, and frees it.
void tpl_delete(TUPLE *tpl);

// Squared distance between a and b (b null: the attributes' current values)
// over the attributes whose mark is 0 or more; nominal mismatches add 1.
double tpl_sqrdist(const TUPLE *a, const TUPLE *b);

// Reads all records of trd into tab through its attribute set (mode as for
// as_vread; with RD_RANGE two int arguments off, n follow).  0, or the
// first negative result of as_vread, or ASE_NOMEM (also kept in the set's
// err) when a tuple cannot be added.
int tab_read(TABLE *tab, TABREAD *trd, int mode, ...);
int tab_vread(TABLE *tab, TABREAD *trd, int mode, va_list args);

// tab_read (without RD_RANGE) that reads the data records of a large
// regular file in pieces on pcs's pool (util/pieces.h): the same tuples,
// the same set and reader afterwards, the same result and message, for any
// number of threads and any piece size.  The sequential tab_read when pcs
// is null or does not allow pieces, or the records cannot be split
// (trd_seps).
int tab_pread(TABLE *tab, TABREAD *trd, int mode, const PIECES *pcs);

// A copy of the table; with dupas non-zero over a clone of the set.
TABLE *tab_clone(TABLE *tab, int dupas);

// Rescales the real column colid in place: fac >= 0 standardises to mean off
// and deviation fac, fac < 0 maps onto [off, off + |fac|].  The factor and
// term used (normalised = scale * raw + offset) go to *scale and *offset
// when those are not null.  NaN values stay NaN.
void tab_colnorm(TABLE *tab, int colid, double *scale, double *offset, double off, double fac);
