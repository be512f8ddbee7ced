// Scope owners for the table layer's objects: std::unique_ptr with the
// deleter each object needs, so that a function holding several of them
// releases exactly what it made on every return path.  Handing an object on
// is release(); the C-style interfaces themselves stay as they are.
#pragma once

#include <memory>

#include "table/attset.h"
#include "table/table.h"
#include "table/tabread.h"

// An attribute set and, through its delete function, its attributes.
struct ATTSET_DELETE {
  void operator()(ATTSET *set) const { as_delete(set); }
};
using ATTSET_OWNER = std::unique_ptr<ATTSET, ATTSET_DELETE>;

// A table and its tuples.  The attribute set is shared with whoever made
// the table and stays (tab_delete's flag 0).
struct TABLE_DELETE {
  void operator()(TABLE *tab) const { tab_delete(tab, 0); }
};
using TABLE_OWNER = std::unique_ptr<TABLE, TABLE_DELETE>;

// A table reader and the stream it reads, which is closed (trd_delete's
// flag 1; the standard input stays open).  A reader that was never opened
// has no stream, so the same owner serves before and after trd_open.
struct TABREAD_DELETE {
  void operator()(TABREAD *trd) const { trd_delete(trd, 1); }
};
using TABREAD_OWNER = std::unique_ptr<TABREAD, TABREAD_DELETE>;
