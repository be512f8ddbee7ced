// The view settings that decide a map's pixels as the tests state them,
// apart from the program's own view record (so that an expectation does
// not come from the code it checks), and what the literal renderer takes
// for them.  The tool tests and the viewer's end-to-end tests compute their
// expected pictures from it.
#pragma once

#include "map/model.h"
#include "map/render.h"

struct ExpectedView {
  int hatt = 0, vatt = 1;  // numeric indices
  double hmin = 0, hmax = 1, vmin = 0, vmax = 1;
  int nbcnt = 0;
  int colcnt = 0;          // hues, 0: grey
  int white = 1;           // shades from white
  int shdcnt = 32;
  double angle = 0.0;
  int size = 6;            // marker diameter
  int border = 0;          // marker borders and graph lines: 0 black, 1 white
  int graph = 0;           // 1: the neighbourhood graph is drawn
  int graphcnt = -1;       // the graph's neighbours per record, 0: every pair; negative: nbcnt
  int palette = 0;         // an SHDPALETTE (widgets/shades.h): 0 the colour circle
  bool markers = true;
  bool cluster_fill = false;  // each marker in its cluster's full colour; the
                              // displayed records must be the objects (own_cluster)
};

// The neighbour count of the graph.
inline int graph_count(const ExpectedView &v) { return v.graphcnt >= 0 ? v.graphcnt : v.nbcnt; }

// The cluster of object j's own highest degree: the last of equal ones,
// 0 when none is above 0.
inline int own_cluster(const PTLSET *ps, int j) {
  int k = 0;
  double top = 0;
  for (int q = ps->clusters - 1; q >= 0; q--)
    if (ps->rows[j][q] > top) top = ps->rows[j][q], k = q;
  return k;
}

// The numeric attributes h and vv on the axes, each over its range.
inline void set_axes(const MODEL &m, ExpectedView *v, int h, int vv) {
  v->hatt = h;
  v->vatt = vv;
  v->hmin = m.ranges[h].min;
  v->hmax = m.ranges[h].max;
  v->vmin = m.ranges[vv].min;
  v->vmax = m.ranges[vv].max;
}

// The view right after a load: the first two numeric attributes on the
// axes (the first twice when there is one), the cluster set's neighbour
// count, one hue per cluster, the default shading.
inline void set_initial(const MODEL &m, ExpectedView *v) {
  set_axes(m, v, 0, m.attcnt > 1 ? 1 : 0);
  v->nbcnt = m.ptlset->neighbours;
  v->colcnt = m.ptlset->clusters;
}

inline RNDAXES axes_of(const MODEL &m, const ExpectedView &v) {
  return {m.map_fwd[v.hatt], m.map_fwd[v.vatt], v.hmin, v.hmax, v.vmin, v.vmax};
}

// The geometry of a w x h map, in the objects' normalised units when the
// cluster set is normalised.
inline RNDGEOM geometry_of(const MODEL &m, const ExpectedView &v, int w, int h) {
  RNDAXES ax = axes_of(m, v);
  double norm[4] = {m.scales[v.hatt], m.offs[v.hatt], m.scales[v.vatt], m.offs[v.vatt]};
  RNDGEOM g;
  rnd_geometry(&g, &ax, w, h, m.ptlset->normalized ? norm : nullptr);
  return g;
}
