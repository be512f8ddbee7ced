// The viewer's membership map as an image, computed without a display: the
// map area from the map engine and the shade table as a 24-bit TrueColor
// display shows it, then the neighbourhood graph and the markers drawn with
// the X server's pixel rules, and the degrees at single points.  The view
// settings are those of the viewer's dialogs, with its defaults.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "picture/image.h"
#include "map/engine.h"
#include "map/model.h"
#include "util/pool.h"

// What the viewer's settings dialogs and its window size decide.
struct RMAPVIEW {
  int width = 400, height = 400;  // the drawing area, pixels
  int hatt = 0, vatt = 1;         // numeric indices of the axes (may be equal)
  double hmin = 0, hmax = 1;      // the horizontal interval, left to right
  double vmin = 0, vmax = 1;      // the vertical one, bottom to top
  int grey = 0;                   // 1: one grey ramp for every cluster
  int white = 1;                  // 1: shades from white, 0: from black
  int shdcnt = 32;                // shades per colour, 1 .. 256
  double angle = 0;               // hue of cluster 0, degrees
  int palette = 0;                // an SHDPALETTE
  int size = 6;                   // marker diameter, at least 1
  int border = 0;                 // 1: white marker borders and graph lines, 0: black
  int markers = 1;                // 0: no marker circles
  int nbcnt = 0;                  // nearest objects consulted, 0: all
  int graph = 0;                  // 1: the neighbourhood graph is drawn
};

// The view right after the viewer has loaded the model: the first two
// numeric attributes on the axes (the first on both when there is one) with
// their intervals, the cluster set's neighbour count, one hue per cluster,
// 32 shades from white, marker size 6 with black borders, no graph.
RMAPVIEW rmap_initial(const MODEL *m);

// Called after each band of rows with the rows done so far and the total.
using RMAPPROGRESS = std::function<void(int done, int total)>;

// The picture of the drawing area: every pixel of the map as the viewer
// paints it, then (with v->graph) the graph lines and (with v->markers) the
// markers of the displayed records over it.  The graph joins each record to
// its v->nbcnt nearest records in the plane of the two axes, as the
// viewer's neighbours sheet builds it (every pair when v->nbcnt is 0); the
// model's neighbour matrix is rebuilt for that.  Rows run in bands on the
// pool's workers (null: the calling thread); the pixels do not depend on
// the number of threads.  progress may be empty.  MDL_OK, or MDL_NOMEM
// (out is then empty).
int rmap_render(MODEL *m, const RMAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out,
                const RMAPPROGRESS &progress);

// The membership degrees at the point whose horizontal attribute has the
// value x and the vertical one the value y, both stored as attribute values
// are (single precision) and normalised like the objects when the cluster
// set is; when both axes are one attribute, y is its value.  The pixel
// computation of the viewer's map with the view's neighbour count and
// shade count; degs receives the c degrees.  False when x or y is beyond
// the single-precision range.
bool rmap_probe(MODEL *m, const RMAPVIEW *v, double x, double y, RNDPIX *pix, std::vector<double> *degs);

// The map with its legend beside it: the file names as they are to be
// shown, the cluster set's size and parameters, the neighbour count used,
// the axes and their intervals, and each cluster's colour ramp.  0, or -1
// when memory runs out.
int rmap_legend(const MODEL *m, const RMAPVIEW *v, std::string_view model, std::string_view data,
                const IMAGE *map, IMAGE *out);
