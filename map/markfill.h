// The cluster whose colour each marker of the displayed records takes when
// the markers are filled with their cluster's colour (VIEW_FILL_CLUSTER):
// computed without a display, for the viewer and memshade-render alike.
//
// For the objects (the displayed table is the one that gave them,
// MODEL::objects_shown) it is the cluster of their own highest degree in
// the cluster set: record j takes the winner of row j of the degrees, by
// the map's rule (rnd_dominance: the highest index among equal degrees, 0
// when none is above 0).  The axes play no part there.
//
// For the records of a later data table, which have no degrees, it is the
// cluster the map shows at the record's point: the winner of the pixel
// computation at the record's own values of the two axis attributes
// (view_point, with the view's neighbour count; what memshade-render
// --probe prints for those values), independent of the intervals and the
// size of the drawing area.  A record with a null value in an axis
// attribute has no marker and gets -1.  This costs one pixel per record.
//
// Like the model's own functions: one thread at a time per model.
#pragma once

#include <vector>

#include "map/model.h"
#include "map/view.h"

// The clusters of the m->table->cnt displayed records into *out (empty
// without a displayed table).  For a later table the marks are set to the
// view's axes (view_setmarks).  MDL_OK, or MDL_NOMEM (out is then empty).
int mkf_clusters(MODEL *m, const MAPVIEW *v, std::vector<int> *out);
