// The fills of markers in their clusters' colours.  The clusters of the
// records (map/markfill.h) cost a pixel each for a later table, so they are
// kept until a load or a change of the axes or the neighbour count; the
// full colours are a one-shade table of the palette's hues, kept until the
// colour settings change.
//
// Where a later table's clusters take longer than a glance, they are
// computed in parts between events (an Xt work procedure, each part on the
// worker pool and some tens of milliseconds long), so that the viewer
// answers keys and Quit meanwhile: until all are known the markers are
// grey, and the area is repainted once they are.  A load or a change of
// the axes or the neighbour count abandons the parts; the repaint it
// causes asks anew.  Only the toolkit thread touches the model: the pool's
// tasks run inside each part.
#include "app/state.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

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

// The clusters being computed in parts: for which settings, the next
// record, and the records of the next part (doubled or halved so that a
// part takes some tens of milliseconds).
struct PARTS {
  bool on = false;
  CLUSTERKEY key{};
  int next = 0, step = 0;
};
PARTS parts;
constexpr auto PART_SHORT = std::chrono::milliseconds(15), PART_LONG = std::chrono::milliseconds(60);

CLUSTERKEY current_key() { return {loads, view.hatt, view.vatt, view.nbcnt}; }

// The work procedure: one part, then back to the event loop.  True (done,
// the procedure removed) once every record is known, or when the settings
// changed or memory ran out.
Boolean next_part(XtPointer) {
  if (!parts.on || !mdl.table || !(current_key() == parts.key)) {
    parts.on = false;
    return True;
  }
  const int n = mdl.table->cnt, count = std::min(parts.step, n - parts.next);
  const auto began = std::chrono::steady_clock::now();
  view_setmarks(&view, &mdl);  // a repaint between parts sets the same marks
  if (mkf_part(&mdl, &view, parts.next, count, clusters.data() + parts.next, pool_shared()) != MDL_OK) {
    parts.on = false;
    clusters.clear();
    error(ERR_NOMEMW);  // the markers stay grey
    return True;
  }
  const auto took = std::chrono::steady_clock::now() - began;
  parts.next += count;
  if (took < PART_SHORT) parts.step = std::min(n, parts.step * 2);
  else if (took > PART_LONG) parts.step = std::max(1, parts.step / 2);
  if (parts.next < n) return False;
  parts.on = false;
  clusters_for = parts.key;
  have_clusters = true;
  redraw_all();  // now in their colours
  return True;
}

// Whether the clusters of the displayed records are known for the current
// settings; computes them at once when that is quick, else starts (or
// goes on with) the parts.
bool update_clusters() {
  const CLUSTERKEY key = current_key();
  if (have_clusters && key == clusters_for) return true;
  if (parts.on && parts.key == key) return false;
  const int n = mdl.table->cnt, threads = pool_size(pool_shared());
  if (mdl.objects_shown || rnd_work(n, mdl.ptlset->objects, view.nbcnt, threads, 0) <= RND_GLANCE) {
    if (mkf_clusters(&mdl, &view, &clusters, pool_shared()) != MDL_OK) {
      error(ERR_NOMEMW);
      return false;
    }
    clusters_for = key;
    have_clusters = true;
    return true;
  }
  try {
    clusters.assign(static_cast<size_t>(n), -1);
  } catch (const std::bad_alloc &) {
    clusters.clear();
    error(ERR_NOMEMW);
    return false;
  }
  const bool running = parts.on;  // a work procedure of older settings is still installed
  parts = {true, key, 0, threads * 32};
  if (!running) XtAppAddWorkProc(appctx, next_part, nullptr);
  return false;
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
  if (!update_clusters() || !update_colours()) return nullptr;
  try {
    fills.resize(clusters.size());
  } catch (const std::bad_alloc &) {
    error(ERR_NOMEMW);
    return nullptr;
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
