// How many objects of a cluster set each cluster has: the objects whose own
// highest membership degree (their row of the cluster set's degrees) is
// that cluster's, ties broken as the map breaks them (rnd_dominance: the
// highest index among equal degrees, cluster 0 when none is above 0).  The
// legend beside the viewer's map shows these counts.  Any thread.
#pragma once

#include <vector>

#include "cluster/ptlset.h"

// counts receives ps->clusters counts that sum to ps->objects.
void mbr_counts(const PTLSET *ps, std::vector<long> *counts);
