// Save Image: the drawing area as a PNG file, optionally with the legend
// beside it.  The picture is made without the window, by the same code as
// memshade-render's (picture/), from the view and the drawing area's
// current size, with the graph of the neighbour matrix as the window shows
// it (pic_shown); so the file holds exactly the pixels the area shows.  The
// file is written as the tools write theirs (util/outfile.h): whole or not
// at all, an existing file's mode kept, a symbolic link followed, a device
// or FIFO written to; the alert names the file and the reason.
#include <X11/StringDefs.h>

#include <string>

#include "app/busy.h"
#include "app/state.h"
#include "map/engine.h"
#include "picture/mappicture.h"
#include "picture/png.h"
#include "util/outfile.h"
#include "util/pool.h"

namespace viewer {
namespace {

bool with_legend;  // of the selection in progress

// A file as the legend names it: the standard input as the tools name it.
std::string shown_name(const std::string &path) { return path.empty() ? "<stdin>" : path; }

// The name the selector proposes: the cluster set's file name with .png
// for its extension.
std::string proposed_name() {
  std::string base = ptlset_file.substr(ptlset_file.rfind('/') + 1);
  if (size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  return (base.empty() ? std::string("memshade") : base) + ".png";
}

// "PATH: REASON" of the failed output f, the argument of its alert.
std::string failure(const OUTFILE &f) {
  if (f.nomem) error(ERR_NOMEM);  // fatal, like every other shortage
  return f.path + ": " + outf_reason(&f);
}

// Writes the picture to path; every failure is reported.
void save(const char *path) {
  OUTFILE f;
  OUTFILE_GUARD guard{&f};
  if (outf_open(&f, path) != 0) {
    error(ERR_FOPEN, failure(f).c_str());
    return;
  }
  MAPVIEW v = view;
  Dimension w = 0, h = 0;
  XtVaGetValues(w_view, XtNwidth, &w, XtNheight, &h, nullptr);
  v.width = w;
  v.height = h;
  IMAGE map, full;
  bool made;
  {
    const double lines = v.graph == 1 ? rnd_graph_lines(mdl.table->cnt, mdl.distmat ? view_graphnb(&v) : 0) : 0;
    BusyCursor busy(rnd_work(static_cast<double>(w) * h, mdl.ptltab->cnt, v.nbcnt, pool_size(pool_shared()),
                             lines) > RND_GLANCE);
    ENGINE_OWNER eng(eng_create());
    made = eng && pic_shown(&mdl, &v, eng.get(), pool_shared(), &map, {}) == MDL_OK &&
           (!with_legend || pic_legend(&mdl, &v, shown_name(ptlset_file), shown_name(data_file), &map, &full) == 0);
  }
  if (!made) {
    outf_abandon(&f);  // the fatal message ends the program: no temporary file stays
    error(ERR_NOMEM);
  }
  if (pngw_commit(with_legend ? &full : &map, &f) != 0) error(ERR_FWRITE, failure(f).c_str());
}

void dcb_saveimage(Widget, int ok, const char *path) {
  menu_on();
  if (ok == LOAD_CANCELLED || !mdl.ptlset || !mdl.ptltab) return;
  save(path);
}

}  // namespace

void open_saveimage(bool legend) {
  if (!mdl.ptlset) {
    error(ERR_NOPTLSET);
    return;
  }
  if (!mdl.ptltab) {  // the prompt: no picture to save
    XBell(display, 0);
    return;
  }
  with_legend = legend;
  open_selector(legend ? "*save_legend" : "*save_image", proposed_name().c_str(), dcb_saveimage);
}

}  // namespace viewer
