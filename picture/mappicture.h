// The viewer's membership map as an image, computed without a display: the
// map area from the map engine and the shade table as a 24-bit TrueColor
// display shows it, then the neighbourhood graph and the markers drawn with
// the X server's pixel rules, and the degrees at single points; all for a
// view (map/view.h) of a loaded model.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "map/engine.h"
#include "map/model.h"
#include "map/view.h"
#include "picture/image.h"
#include "util/pool.h"

// Called after each band of rows with the rows done so far and the total.
using PICPROGRESS = std::function<void(int done, int total)>;

// The picture of the drawing area: every pixel of the map as the viewer
// paints it, then (with v->graph) the graph lines and (with v->markers) the
// markers of the displayed records over it, filled with grey or (with
// VIEW_FILL_CLUSTER) each with its cluster's colour (pic_fills).  The graph
// joins each record to its view_graphnb nearest records in the plane of
// the two axes, as the viewer's neighbours sheet builds it (every pair for
// a count of 0); the model's neighbour matrix is rebuilt for that.  Rows
// run in bands on the pool's workers (null: the calling thread); the pixels
// do not depend on the number of threads.  progress may be empty.  MDL_OK,
// or MDL_NOMEM (out is then empty).
int pic_render(MODEL *m, const MAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out, const PICPROGRESS &progress);

// The same picture with the graph of the model's neighbour matrix as it
// is (every pair without one, as rnd_edges joins them): what the viewer's
// window shows, whatever the matrix was built over.
int pic_shown(MODEL *m, const MAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out, const PICPROGRESS &progress);

// The fill of each marker of the displayed records: IMG_GREY, or with
// VIEW_FILL_CLUSTER the full colour of the record's cluster (mkf_clusters)
// in the view's palette: the last shade of its ramp in colour mode, and the
// same hue in grey mode, where the map has one grey ramp for all.  A record
// without a cluster (no marker) gets IMG_GREY.  MDL_OK, or MDL_NOMEM.
int pic_fills(MODEL *m, const MAPVIEW *v, std::vector<IMGRGB> *fills);

// The membership degrees at the point whose horizontal attribute has the
// value x and the vertical one the value y, both stored as attribute values
// are (single precision) and normalised like the objects when the cluster
// set is; when both axes are one attribute, y is its value.  The pixel
// computation of the viewer's map with the view's neighbour count and
// shade count; degs receives the c degrees.  False when x or y is beyond
// the single-precision range.
bool pic_probe(MODEL *m, const MAPVIEW *v, double x, double y, RNDPIX *pix, std::vector<double> *degs);

// The map with its legend beside it: the file names as they are to be
// shown, the cluster set's size and parameters, the neighbour count used,
// the axes and their intervals, and each cluster's colour ramp.  0, or -1
// when memory runs out.
int pic_legend(const MODEL *m, const MAPVIEW *v, std::string_view model, std::string_view data,
               const IMAGE *map, IMAGE *out);
