// The fills of markers in their clusters' colours.  The clusters of the
// records (map/markfill.h) cost a pixel each for a later table, so they are
// kept until a load or a change of the axes or the neighbour count; the
// full colours are a one-shade table of the palette's hues, kept until the
// colour settings change.
#include "app/state.h"

#include <new>
#include <vector>

#include "app/busy.h"
#include "map/markfill.h"
#include "util/pool.h"

namespace viewer {
namespace {

// What the clusters were computed for.
struct CLUSTERKEY {
  unsigned long loads;
  int hatt, vatt, nbcnt;
  bool operator==(const CLUSTERKEY &) const = default;
};

unsigned long loads;  // counts forget_marker_fills
bool have_clusters;
CLUSTERKEY clusters_for;
std::vector<int> clusters;

SHADES *full;  // shade 0 of row k: the full colour of cluster k
std::vector<unsigned long> fills;

void update_clusters() {
  const CLUSTERKEY key{loads, view.hatt, view.vatt, view.nbcnt};
  if (have_clusters && key == clusters_for) return;
  const int n = mdl.table->cnt;
  {
    BusyCursor busy(!mdl.objects_shown &&
                    rnd_work(n, mdl.ptlset->objects, view.nbcnt, 1, 0) > RND_GLANCE);
    if (mkf_clusters(&mdl, &view, &clusters) != MDL_OK) error(ERR_NOMEM);
  }
  clusters_for = key;
  have_clusters = true;
}

bool update_colours() {
  const int c = mdl.ptlset->clusters, white = view.base == VIEW_WHITE;
  if (full && full->colcnt == c && full->palette == view.palette && full->white == white &&
      full->angle == shd_angle(view.coloff))
    return true;
  shd_delete(full);
  full = shd_pcreate(display, DefaultColormap(display, screen), view.palette, c, white, 1, view.coloff);
  return full != nullptr;
}

}  // namespace

const unsigned long *marker_fills() {
  if (view.fill != VIEW_FILL_CLUSTER || !mdl.table) return nullptr;
  update_clusters();
  if (!update_colours()) return nullptr;
  try {
    fills.resize(clusters.size());
  } catch (const std::bad_alloc &) {
    error(ERR_NOMEM);
  }
  for (size_t j = 0; j < clusters.size(); j++)
    fills[j] = clusters[j] >= 0 ? full->rows[clusters[j]][0] : grey;  // -1: no marker
  return fills.data();
}

void forget_marker_fills() {
  loads++;
  have_clusters = false;
  clusters.clear();
}

void release_marker_fills() {
  forget_marker_fills();
  shd_delete(full);
  full = nullptr;
}

}  // namespace viewer
