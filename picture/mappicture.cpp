// The map image (see rendermap.h).  Everything the viewer's redraw derives
// from its settings is derived here by the same headless functions:
// rnd_setmarks, rnd_geometry, the engine's pixels (those of rnd_area),
// rnd_markers and rnd_edges; only the drawing goes into an image instead of
// a window.
#include "picture/mappicture.h"

#include <algorithm>
#include <cfloat>
#include <new>

#include "picture/legend.h"
#include "widgets/shades.h"

namespace {

RNDAXES axes_of(const MODEL *m, const RMAPVIEW *v) {
  return {m->map_fwd[v->hatt], m->map_fwd[v->vatt], v->hmin, v->hmax, v->vmin, v->vmax};
}

RNDGEOM geometry_of(const MODEL *m, const RMAPVIEW *v, const RNDAXES *ax) {
  double norm[4] = {m->scales[v->hatt], m->offs[v->hatt], m->scales[v->vatt], m->offs[v->vatt]};
  RNDGEOM g;
  rnd_geometry(&g, ax, v->width, v->height, m->ptlset->normalized ? norm : nullptr);
  return g;
}

int shades_of(const MODEL *m, const RMAPVIEW *v, IMGSHADES *t) {
  return img_shades(t, v->palette, v->grey ? 0 : m->ptlset->clusters, v->white, v->shdcnt, v->angle);
}

// The pixel computation's view of the model; its scratch buffers are the
// model's (n + c doubles, n ints at least).
RNDCTX context_of(MODEL *m, const RNDAXES *ax, int nbcnt, int shdcnt) {
  return {m->attset, m->ptlset, m->ptltab, ax->hatt, ax->vatt, nbcnt, shdcnt, m->dists, m->nbids};
}

struct EDGES {
  IMAGE *img;
  const int *xs, *ys;
  IMGRGB colour;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<EDGES *>(data);
  img_line(e->img, e->xs[j], e->ys[j], e->xs[t], e->ys[t], e->colour);
}

int out_of_memory(IMAGE *out) {
  img_init(out, 0, 0, IMG_WHITE);
  return MDL_NOMEM;
}

// A value as an attribute of a read record holds it: the nearest float, for
// values within the float range.
bool stored(double v, float *out) {
  if (!(v >= -FLT_MAX && v <= FLT_MAX)) return false;
  *out = static_cast<float>(v);
  return true;
}

}  // namespace

RMAPVIEW rmap_initial(const MODEL *m) {
  RMAPVIEW v;
  v.hatt = m->selatt.h_att;
  v.vatt = m->selatt.v_att;
  v.hmin = m->ranges[v.hatt].min;
  v.hmax = m->ranges[v.hatt].max;
  v.vmin = m->ranges[v.vatt].min;
  v.vmax = m->ranges[v.vatt].max;
  v.nbcnt = m->ptlset->neighbours > 0 ? m->ptlset->neighbours : 0;
  return v;
}

int rmap_render(MODEL *m, const RMAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out,
                const RMAPPROGRESS &progress) {
  const int w = v->width, h = v->height;
  RNDAXES ax = axes_of(m, v);
  rnd_setmarks(m->attset, ax.hatt, ax.vatt);
  RNDGEOM g = geometry_of(m, v, &ax);
  IMGSHADES t;
  if (shades_of(m, v, &t) < 0 || img_init(out, w, h, IMG_WHITE) < 0) return out_of_memory(out);
  RNDCTX ctx = context_of(m, &ax, v->nbcnt, t.shdcnt);

  // Bands of rows, each spread over the pool: progress between bands and a
  // pixel buffer of one band only.
  const int band = std::max(16, 4 * (pool ? pool_size(pool) : 1));
  std::vector<RNDPIX> px;
  try {
    px.resize(static_cast<size_t>(w) * static_cast<size_t>(std::min(band, h)));
  } catch (const std::bad_alloc &) {
    return out_of_memory(out);
  }
  for (int y = 0; y < h; y += band) {
    int bh = std::min(band, h - y);
    eng_area(eng, &ctx, &g, 0, y, w, bh, px.data(), nullptr, pool);
    img_map(out, 0, y, w, bh, px.data(), &t);
    if (progress) progress(y + bh, h);
  }

  const TABLE *tab = m->table;
  if (!tab || (!v->graph && !v->markers)) return MDL_OK;
  std::vector<int> xs, ys;
  try {
    xs.resize(static_cast<size_t>(tab->cnt));
    ys.resize(static_cast<size_t>(tab->cnt));
  } catch (const std::bad_alloc &) {
    return out_of_memory(out);
  }
  rnd_markers(tab, &ax, &g, xs.data(), ys.data());
  IMGRGB border = v->border == 1 ? IMG_WHITE : IMG_BLACK;
  if (v->graph == 1) {
    // Over the marks of the two axes, set above.
    if (mdl_neighbours(m, v->nbcnt, 1) != MDL_OK) return out_of_memory(out);
    EDGES e{out, xs.data(), ys.data(), border};
    rnd_edges(m->distmat, tab->cnt, xs.data(), draw_edge, &e);
  }
  if (v->markers) img_markers(out, xs.data(), ys.data(), tab->cnt, v->size, IMG_GREY, border);
  return MDL_OK;
}

bool rmap_probe(MODEL *m, const RMAPVIEW *v, double x, double y, RNDPIX *pix, std::vector<double> *degs) {
  float hval, vval;
  if (!stored(x, &hval) || !stored(y, &vval)) return false;
  RNDAXES ax = axes_of(m, v);
  rnd_setmarks(m->attset, ax.hatt, ax.vatt);
  if (m->ptlset->normalized) {
    // As the object table's columns were normalised.
    hval = static_cast<float>(static_cast<double>(hval) * m->scales[v->hatt] + m->offs[v->hatt]);
    vval = static_cast<float>(static_cast<double>(vval) * m->scales[v->vatt] + m->offs[v->vatt]);
  }
  RNDCTX ctx = context_of(m, &ax, v->nbcnt, shd_count(v->shdcnt));
  *pix = rnd_pixel(&ctx, hval, vval);
  const double *d = m->dists + m->ptlset->objects;
  degs->assign(d, d + m->ptlset->clusters);
  return true;
}

int rmap_legend(const MODEL *m, const RMAPVIEW *v, std::string_view model, std::string_view data,
                const IMAGE *map, IMAGE *out) {
  IMGSHADES t;
  if (shades_of(m, v, &t) < 0) return -1;
  const PTLSET *ps = m->ptlset;
  LGDINFO info;
  info.shades = &t;
  info.clusters = ps->clusters;
  info.objects = ps->objects;
  info.model = model;
  info.data = data;
  info.hname = m->names[v->hatt];
  info.vname = m->names[v->vatt];
  info.hmin = v->hmin;
  info.hmax = v->hmax;
  info.vmin = v->vmin;
  info.vmax = v->vmax;
  info.msexp = ps->msexp;
  info.msoff = ps->msoff;
  info.trexp = ps->trexp;
  info.neighbours = v->nbcnt;
  info.normalized = ps->normalized;
  return lgd_compose(out, map, &info);
}
