// Scope owners for the cluster layer's objects (see table/owners.h for the
// table layer's): std::unique_ptr with the deleter each object needs.
#pragma once

#include <memory>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "cluster/scanner.h"

// A scanner and its input, which is closed (scn_delete's flag 1: the
// diagnostics on the standard error stream are flushed first; the standard
// input stays open).  Before scn_open there is no input to close.
struct SCANNER_DELETE {
  void operator()(SCANNER *scn) const { scn_delete(scn, 1); }
};
using SCANNER_OWNER = std::unique_ptr<SCANNER, SCANNER_DELETE>;

struct PTLSET_DELETE {
  void operator()(PTLSET *pset) const { ptl_delete(pset); }
};
using PTLSET_OWNER = std::unique_ptr<PTLSET, PTLSET_DELETE>;

struct DISTMAT_DELETE {
  void operator()(DISTMAT *dm) const { dm_delete(dm); }
};
using DISTMAT_OWNER = std::unique_ptr<DISTMAT, DISTMAT_DELETE>;
