// Distance vectors and matrices over the tuples of a table.  All distances
// are squared (tpl_sqrdist); no square root is taken.
#pragma once

#include "table/table.h"

// Distances from tuple (null: the attributes' current values) to the first n
// tuples of table.  k == 0 or |k| >= n: dists[i] for tuple i, ids untouched.
// Otherwise the |k| nearest (k > 0) or farthest (k < 0) tuples, sorted, with
// their indices in ids; the very same tuple record is skipped.  A distance
// that is not a number is never admitted; entries left over for that reason
// get distance 0 and the index of tuple (when it is in table) or 0.
// Requires 0 <= n <= table->cnt, and ids when 0 < |k| < n.
void dv_fromtab(double *dists, int n, int *ids, int k, const TABLE *table, const TUPLE *tuple);

struct DISTMAT {
  int tuples;        // n
  int neighbours;    // k for a neighbour matrix (0 < |k| < n), else 0
  int **ids;         // n rows of |k| neighbour indices, null for a full matrix
  double **dists;    // neighbour rows of |k|, or the lower triangle (row i: i)
};

DISTMAT *dm_create(int n, int k);
// The bytes dm_create(n, k) allocates (n >= 0): the record, its row
// pointers and the cells; a double, so that any n and k have a size.
double dm_bytes(int n, int k);
// Fills the matrix from the first dm->tuples tuples of table (it must hold
// at least that many).
void dm_fromtab(DISTMAT *dm, const TABLE *table);

// Neighbour matrix: distance of the j-th neighbour of tuple i, its index
// stored in *id when id is not null.  Full matrix: distance between i and j.
// Requires 0 <= i < n and j below |k| (neighbour matrix) or n (full).
double dm_getdist(const DISTMAT *dm, int i, int j, int *id);
void dm_delete(DISTMAT *dm);
