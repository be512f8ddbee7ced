// The map picture (see mappicture.h).  Everything the viewer's redraw
// derives from its view is derived here by the same functions (map/view.h):
// the marks, the geometry and the pixel computation of the view, the
// engine's pixels (those of rnd_area), rnd_markers, and the graph and the
// markers drawn as the viewer's repaint draws them (pixbuf.h); only the
// result goes into an image instead of a window.
#include "picture/mappicture.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <new>

#include "map/markfill.h"
#include "picture/pixbuf.h"
#include "picture/legend.h"
#include "widgets/shades.h"

namespace {

int shades_of(const MODEL *m, const MAPVIEW *v, IMGSHADES *t) {
  return img_shades(t, v->palette, view_colcnt(v, m), v->base == VIEW_WHITE, v->shdcnt, v->coloff);
}

uint32_t pack(IMGRGB c) { return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b; }
IMGRGB unpack(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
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

int pic_fills(MODEL *m, const MAPVIEW *v, std::vector<IMGRGB> *fills, POOL *pool) {
  fills->clear();
  std::vector<int> clusters;
  IMGSHADES full;  // one shade: the full colours
  if (v->fill == VIEW_FILL_CLUSTER &&
      (mkf_clusters(m, v, &clusters, pool) != MDL_OK ||
       img_shades(&full, v->palette, m->ptlset->clusters, v->base == VIEW_WHITE, 1, v->coloff) < 0))
    return MDL_NOMEM;
  try {
    fills->assign(m->table ? static_cast<size_t>(m->table->cnt) : 0, IMG_GREY);
  } catch (const std::bad_alloc &) {
    return MDL_NOMEM;
  }
  for (size_t j = 0; j < clusters.size(); j++)
    if (clusters[j] >= 0) (*fills)[j] = img_shade(&full, {clusters[j], 0});
  return MDL_OK;
}

int pic_render(MODEL *m, const MAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out, const PICPROGRESS &progress) {
  if (m->table && v->graph == 1) {
    view_setmarks(v, m);  // the graph over the plane of the two axes
    if (mdl_neighbours(m, view_graphnb(v), 1) != MDL_OK) return out_of_memory(out);
  }
  return pic_shown(m, v, eng, pool, out, progress);
}

int pic_shown(MODEL *m, const MAPVIEW *v, ENGINE *eng, POOL *pool, IMAGE *out, const PICPROGRESS &progress) {
  const int w = v->width, h = v->height;
  view_setmarks(v, m);
  RNDAXES ax = view_axes(v, m);
  RNDGEOM g = view_geometry(v, m);
  IMGSHADES t;
  if (shades_of(m, v, &t) < 0 || img_init(out, w, h, IMG_WHITE) < 0) return out_of_memory(out);
  RNDCTX ctx = view_context(v, m);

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
    const RNDRECT rows = {0, y, w, bh};
    eng_area(eng, &ctx, &g, rows, px.data(), nullptr, pool);
    img_map(out, rows, px.data(), &t);
    if (progress) progress(y + bh, h);
  }

  const TABLE *tab = m->table;
  if (!tab || (!v->graph && !v->markers)) return MDL_OK;
  std::vector<int> xs, ys;
  std::vector<IMGRGB> fills;
  try {
    xs.resize(static_cast<size_t>(tab->cnt));
    ys.resize(static_cast<size_t>(tab->cnt));
  } catch (const std::bad_alloc &) {
    return out_of_memory(out);
  }
  rnd_markers(tab, &ax, &g, xs.data(), ys.data());
  const IMGRGB border = v->border == VIEW_WHITE ? IMG_WHITE : IMG_BLACK;
  if (v->markers && pic_fills(m, v, &fills, pool) != MDL_OK) return out_of_memory(out);
  // The graph and the markers are drawn as the viewer draws them (pixbuf.h:
  // on the pool, the pixels of drawing them one after the other), over the
  // colours packed as 0xRRGGBB values.
  PIXBUF pb;
  std::vector<uint32_t> packed;
  try {
    packed.resize(v->markers ? fills.size() : 0);
  } catch (const std::bad_alloc &) {
    return out_of_memory(out);
  }
  if (pxb_init(&pb, {0, 0, w, h}) < 0) return out_of_memory(out);
  std::transform(out->pix.begin(), out->pix.end(), pb.pix.begin(), pack);
  if (v->graph == 1 &&
      pxb_graph(&pb, m->distmat, tab->cnt, xs.data(), ys.data(), pack(border), pool, nullptr) != PXB_DONE)
    return out_of_memory(out);
  if (v->markers) {
    std::transform(fills.begin(), fills.end(), packed.begin(), pack);
    PXBMARKS mk;
    mk.size = v->size;
    mk.border = pack(border);
    mk.fills = packed.data();
    if (pxb_markers(&pb, xs.data(), ys.data(), tab->cnt, &mk, pool, nullptr) != PXB_DONE) return out_of_memory(out);
  }
  std::transform(pb.pix.begin(), pb.pix.end(), out->pix.begin(), unpack);
  return MDL_OK;
}

bool pic_probe(MODEL *m, const MAPVIEW *v, double x, double y, RNDPIX *pix, std::vector<double> *degs) {
  float hval, vval;
  if (!stored(x, &hval) || !stored(y, &vval)) return false;
  view_setmarks(v, m);
  *pix = view_point(v, m, hval, vval);
  const double *d = m->dists + m->ptlset->objects;
  degs->assign(d, d + m->ptlset->clusters);
  return true;
}

int pic_legend(const MODEL *m, const MAPVIEW *v, std::string_view model, std::string_view data,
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
