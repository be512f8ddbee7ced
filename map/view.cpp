// The view of a loaded model (see view.h).
#include "map/view.h"

#include <cassert>
#include <climits>

namespace {

// Saturates rather than wraps: where long has 64 bits, 3000000000 becomes 2147483647, while a bare
// cast would give a negative count.
int to_int(long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

// The preconditions of the conversions: a cluster set, and axes among its
// numeric attributes.
[[maybe_unused]] bool axes_valid(const MAPVIEW *v, const MODEL *m) {
  // The cluster set is tested first, so without one the indices are not looked at. Used in asserts
  // only, so a build with NDEBUG checks none of this.
  return m->ptlset && v->hatt >= 0 && v->hatt < m->attcnt && v->vatt >= 0 && v->vatt < m->attcnt;
}

}  // namespace

// Both limits are tested on the long, before the cast, so no large value can be cut to a small
// one: 300 gives 256, -5 gives 1.
int view_shdcnt(long n) { return n <= 0 ? 1 : n > 256 ? 256 : static_cast<int>(n); }

int view_size(long n) { return n <= 0 ? 1 : to_int(n); }

// Zero is kept, as it means all objects; m is read only for a negative k.
int view_nbcnt(long k, const MODEL *m) { return k < 0 ? mdl_nbcnt(m) : to_int(k); }

int view_graphcnt(long k) { return k < 0 ? -1 : to_int(k); }

int view_graphnb(const MAPVIEW *v) { return v->graphcnt < 0 ? v->nbcnt : v->graphcnt; }

void view_ptlset(MAPVIEW *v, const MODEL *m) {
  v->hatt = 0;
  // With a single attribute, index 1 would fail axes_valid.
  v->vatt = m->attcnt >= 2 ? 1 : 0;
  v->nbcnt = mdl_nbcnt(m);
}

void view_ranges(MAPVIEW *v, const MODEL *m) {
  assert(m->ranges && axes_valid(v, m));
  v->hmin = m->ranges[v->hatt].min;
  v->hmax = m->ranges[v->hatt].max;
  v->vmin = m->ranges[v->vatt].min;
  v->vmax = m->ranges[v->vatt].max;
}

void view_initial(MAPVIEW *v, const MODEL *m) {
  // The axes must be set first, since view_ranges picks the intervals by hatt and vatt.
  view_ptlset(v, m);
  view_ranges(v, m);
}

RNDAXES view_axes(const MAPVIEW *v, const MODEL *m) {
  assert(axes_valid(v, m));
  return {m->map_fwd[v->hatt], m->map_fwd[v->vatt], v->hmin, v->hmax, v->vmin, v->vmax};
}

void view_setmarks(const MAPVIEW *v, MODEL *m) {
  assert(axes_valid(v, m));
  rnd_setmarks(m->attset, m->map_fwd[v->hatt], m->map_fwd[v->vatt]);
}

RNDGEOM view_geometry(const MAPVIEW *v, const MODEL *m) {
  assert(axes_valid(v, m) && m->ptltab);
  RNDAXES ax = view_axes(v, m);
  // Scale then offset, horizontal pair first. These arrays go by numeric index, so map_fwd is not
  // applied here.
  const double norm[4] = {m->scales[v->hatt], m->offs[v->hatt], m->scales[v->vatt], m->offs[v->vatt]};
  RNDGEOM g;
  rnd_geometry(&g, &ax, v->width, v->height, m->ptlset->normalized ? norm : nullptr);
  return g;
}

RNDCTX view_context(const MAPVIEW *v, MODEL *m) {
  assert(axes_valid(v, m) && m->ptltab);
  const size_t n = static_cast<size_t>(m->ptlset->objects), c = static_cast<size_t>(m->ptlset->clusters);
  // Contexts of one model share these buffers: computing a pixel through one overwrites what
  // another left there.
  return {m->attset, m->ptlset, m->ptltab, m->map_fwd[v->hatt], m->map_fwd[v->vatt], v->nbcnt, v->shdcnt,
          {m->dists, n + c}, {m->nbids, n}};
}

RNDPIX view_point(const MAPVIEW *v, MODEL *m, float h, float vv) {
  assert(axes_valid(v, m) && m->ptltab);
  // With scale 0.5 and offset -1, a stored 4 becomes 1; the sum is formed in double and rounded to
  // float once.
  if (m->ptlset->normalized) {
    // As the object table's columns were normalised.
    h = static_cast<float>(static_cast<double>(h) * m->scales[v->hatt] + m->offs[v->hatt]);
    vv = static_cast<float>(static_cast<double>(vv) * m->scales[v->vatt] + m->offs[v->vatt]);
  }
  RNDCTX ctx = view_context(v, m);
  return rnd_pixel(&ctx, h, vv);
}

int view_colcnt(const MAPVIEW *v, const MODEL *m) {
  assert(m->ptlset);
  return v->mode == VIEW_GREY ? 0 : m->ptlset->clusters;
}
