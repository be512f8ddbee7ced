// The neighbour matrix at scale: what dm_fromtab fills, to the bit, in a
// fraction of its time.
//
// When the distances are measured over one or two real attributes (the
// marks select just those, as for the map's neighbourhood graph, where
// they are the two axes), each record's nearest records come from a k-d
// tree over that plane (spatial.h), which selects the same records in the
// same order as the bounded insertion of dv_fromtab.  Any other matrix
// (other selections, farthest records, a full matrix) is filled row by row
// with dv_fromtab itself.  Either way the rows are spread over a worker
// pool, each row written by one task only.
#pragma once

#include <atomic>

#include "cluster/distmat.h"
#include "util/pool.h"

// Results of nbr_fromtab: how the matrix was filled.
enum {
  NBR_SPATIAL = 0,  // through the spatial index
  NBR_ROWS = 1,     // row by row with dv_fromtab (or the index's memory ran out)
};

// Fills dm from the first dm->tuples tuples of table exactly as
// dm_fromtab(dm, table) does, with the rows on the workers of pool (null:
// all on the calling thread), which must not be in use.  Reads the table,
// its attribute set and marks only.  NBR_SPATIAL or NBR_ROWS.  When stop
// (null: none) is set meanwhile, the rows not yet begun are left as they
// are, so that the matrix is of no use.
int nbr_fromtab(DISTMAT *dm, const TABLE *table, POOL *pool, const std::atomic<bool> *stop = nullptr);
