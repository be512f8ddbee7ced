// The view of a loaded model: everything the viewer's dialogs and window
// size decide and memshade-render's options set, in one record, with the
// limits each setting is held to and the conversions to what the pixel
// computation, the engine and the markers take (render.h, engine.h).  Each
// default is stated here, once.
//
// A view is a plain value: it may be copied freely and keeps no pointer to
// a model.  Its axes are numeric indices of the model it is used with
// (MODEL::names); the conversions turn them into attribute-set indices.
// The functions run on any thread, but those that take a model use it as
// the model's own functions do: one thread at a time.
#pragma once

#include "map/model.h"
#include "map/render.h"

// The shading modes, numbered as the colours sheet's "mode" menu lists them.
enum VIEWMODE {
  VIEW_COLOUR = 0,  // one hue per cluster
  VIEW_GREY = 1,    // one grey ramp for every cluster
};

// Black or white, numbered as the sheets' menus list them: where the shades
// start ("base") and the colour of marker borders and graph lines ("border").
enum VIEWTONE {
  VIEW_BLACK = 0,
  VIEW_WHITE = 1,
};

// The fill of the markers, numbered as the markers sheet's "fill" menu
// lists them.
enum VIEWFILL {
  VIEW_FILL_GREY = 0,     // the colour "grey" for every record
  VIEW_FILL_CLUSTER = 1,  // each record its cluster's colour (map/markfill.h)
};

struct MAPVIEW {
  // The drawing area, pixels.
  int width = 400, height = 400;

  // The axes: numeric indices (both may be the same attribute) and the
  // values at the edges of the drawing area, the horizontal ones left to
  // right, the vertical ones bottom to top.  A model's first intervals come
  // from its stored ones (view_ranges).
  int hatt = 0, vatt = 0;
  double hmin = 0, hmax = 0;
  double vmin = 0, vmax = 0;

  // The colours of the map.
  int shdcnt = 32;             // shades per colour, 1 .. 256 (view_shdcnt)
  VIEWMODE mode = VIEW_COLOUR;
  VIEWTONE base = VIEW_WHITE;  // the colour of the weakest shade
  double coloff = 0;           // hue of cluster 0 on the colour circle, degrees
  int palette = 0;             // an SHDPALETTE (widgets/shades.h); 0: the colour circle

  // The markers of the displayed records and the neighbourhood graph.
  int markers = 1;               // 0: no marker circles
  VIEWFILL fill = VIEW_FILL_GREY;
  int size = 6;                  // marker diameter, pixels, at least 1 (view_size)
  VIEWTONE border = VIEW_BLACK;  // marker borders and graph lines
  int nbcnt = 0;                 // nearest objects a membership uses, 0: all
  int graph = 0;                 // 1: the neighbourhood graph is drawn
  int graphcnt = -1;             // nearest records each record is joined to, 0: all;
                                 // negative: nbcnt (view_graphcnt)
};

// --- Limits: what a typed or given value becomes ---

// A shade count: below 1 it is 1, above 256 it is 256.
int view_shdcnt(long n);
// A marker size: below 1 it is 1; no upper limit but the int range.
int view_size(long n);
// A neighbour count: a negative one stands for the cluster set's own
// (mdl_nbcnt: 0 when none is loaded); others are limited to the int range.
int view_nbcnt(long k, const MODEL *m);

// A graph count: negative ones all stand for "the neighbour count" (-1);
// others are limited to the int range.
int view_graphcnt(long k);
// The neighbour count the graph is drawn with: graphcnt, or nbcnt while
// graphcnt is negative.
int view_graphnb(const MAPVIEW *v);

// --- A model loaded ---

// After a cluster set has been loaded into m: its first two numeric
// attributes on the axes (the first on both when it has only one) and its
// neighbour count.  The intervals stay as they are until the object table
// gives them (view_ranges).
void view_ptlset(MAPVIEW *v, const MODEL *m);

// The stored intervals of the two axis attributes (m->ranges) as the
// view's: after the object table has been read, after the axes dialog has
// stored what was typed, and after the axes have changed.  With one
// attribute on both axes both get its one interval.  m->ranges must exist.
void view_ranges(MAPVIEW *v, const MODEL *m);

// The view the viewer shows first for a model with its cluster set and
// object table loaded: view_ptlset, then view_ranges.  The size, colours
// and markers stay as they are.
void view_initial(MAPVIEW *v, const MODEL *m);

// --- Conversions ---
//
// For all of them a cluster set must be loaded into m and the axes must be
// numeric indices of it; view_geometry, view_context also need the object
// table, and a map is only defined for a drawing area of 2 x 2 pixels or more.

// The axes as attribute-set indices, over the view's intervals.
RNDAXES view_axes(const MAPVIEW *v, const MODEL *m);

// Marks the plane of the two axes on the model's attribute set
// (rnd_setmarks): what the pixels and a neighbour matrix over the axes
// are computed over.
void view_setmarks(const MAPVIEW *v, MODEL *m);

// The pixel geometry of the drawing area, normalised as the objects are
// when the cluster set is.
RNDGEOM view_geometry(const MAPVIEW *v, const MODEL *m);

// The pixel computation over the axes with the view's neighbour count and
// shade count, on the model's scratch buffers.  The marks must be set
// (view_setmarks) before a pixel is computed.
RNDCTX view_context(const MAPVIEW *v, MODEL *m);

// The pixel (winner and shade) of the point whose horizontal attribute has
// the value h and the vertical one the value v, both as attribute values
// are stored, normalised like the objects when the cluster set is; when
// both axes are one attribute, v is its value.  The pixel computation of
// view_context; the marks must be set (view_setmarks).  Afterwards the
// model's scratch buffer m->dists holds the n distances and then the c
// membership degrees of the point.
RNDPIX view_point(const MAPVIEW *v, MODEL *m, float h, float vv);

// The hues of the shade table: 0 in grey mode, else one per cluster.
int view_colcnt(const MAPVIEW *v, const MODEL *m);
