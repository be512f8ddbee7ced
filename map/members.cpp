// Objects per cluster (see members.h).
#include "map/members.h"

#include "map/render.h"

void mbr_counts(const PTLSET *ps, std::vector<long> *counts) {
  // Discards what a reused vector held; a cluster that wins no object keeps its 0.
  counts->assign(static_cast<size_t>(ps->clusters), 0);
  for (int j = 0; j < ps->objects; j++) (*counts)[static_cast<size_t>(rnd_dominance(ps->rows[j], ps->clusters, 1).cluster)]++;
}
