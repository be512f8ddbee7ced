// Save Image: the drawing area as a PNG file, optionally with the legend
// beside it.  The file holds the very picture the window shows: the
// repaint's finished picture of the whole drawing area (paint_picture),
// its pixel values turned into the colours the display gives them; a
// repaint under way is waited for first.  The file is written as the tools
// write theirs (util/outfile.h): whole or not at all, an existing file's
// mode kept, a symbolic link followed, a device or FIFO written to; the
// alert names the file and the reason.
#include <algorithm>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/busy.h"
#include "app/state.h"
#include "picture/mappicture.h"
#include "picture/png.h"
#include "util/infile.h"
#include "util/outfile.h"
#include "widgets/xtutil.h"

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

// The picture's pixel values as the colours of the default colormap, into
// out.  0, or -1 when memory runs out (out is then empty).
int picture_colours(const PIXBUF &pic, IMAGE *out) {
  if (img_init(out, pic.area.w, pic.area.h, IMG_BLACK) < 0) return -1;
  try {
    // A map has few distinct values (the shades and the markers' colours):
    // the server is asked once for all of them.
    std::unordered_map<uint32_t, IMGRGB> colours;
    for (uint32_t v : pic.pix) colours.emplace(v, IMG_BLACK);
    std::vector<XColor> cells;
    cells.reserve(colours.size());
    for (const auto &c : colours) {
      XColor x{};
      x.pixel = c.first;
      cells.push_back(x);
    }
    XQueryColors(display, DefaultColormap(display, screen), cells.data(), static_cast<int>(cells.size()));
    for (const XColor &x : cells)
      colours[static_cast<uint32_t>(x.pixel)] = {static_cast<unsigned char>(x.red >> 8),
                                                 static_cast<unsigned char>(x.green >> 8),
                                                 static_cast<unsigned char>(x.blue >> 8)};
    std::transform(pic.pix.begin(), pic.pix.end(), out->pix.begin(), [&](uint32_t v) { return colours[v]; });
  } catch (const std::bad_alloc &) {
    *out = IMAGE{};
    return -1;
  }
  return 0;
}

// "PATH: REASON" of the failed output f, the argument of its alert.
std::string failure(const OUTFILE &f) {
  if (f.nomem) error(ERR_NOMEM);  // fatal, like every other shortage
  return f.path + ": " + outf_reason(&f);
}

// Writes the picture to path; every failure is reported.  The picture is
// taken first: the repaint it may wait for runs the event loop, which
// could end the program while a temporary file is open.
void save(const char *path) {
  MAPVIEW v = view;
  v.width = width_of(w_view);
  v.height = height_of(w_view);
  IMAGE map, full;
  bool made = false, kept;
  {
    BusyCursor busy(paint_busy());
    auto take = [&] { return paint_picture([&](const PIXBUF &pic) { made = picture_colours(pic, &map) == 0; }); };
    ms_settle();  // the repaint under way, if any, finished
    kept = take();
    if (!kept) {
      // Forgotten by a change that repainted nothing (a load that failed
      // keeps the model but not the picture): it is made again.
      redraw_all();
      ms_settle();
      kept = take();
    }
    made = made && (!with_legend ||
                    pic_legend(&mdl, &v, shown_name(ptlset_file), shown_name(data_file), &map, &full) == 0);
  }
  // No picture is kept now only when the repaint could not have the memory
  // for one of the whole area (it was made in bands, or not at all).
  if (!kept || !made) error(ERR_NOMEM);
  OUTFILE f;
  OUTFILE_GUARD guard{&f};
  if (outf_open(&f, path) != 0) {
    error(ERR_FOPEN, failure(f).c_str());
    return;
  }
  if (pngw_commit(with_legend ? &full : &map, &f) != 0) error(ERR_FWRITE, failure(f).c_str());
}

// Whether path names a loaded file (the same text, or the same existing
// file under another name): a picture must never replace its own input.
bool is_input(const char *path) {
  for (const std::string *in : {&ptlset_file, &data_file})
    if (!in->empty() && inf_same(path, *in)) return true;
  return false;
}

void dcb_saveimage(Widget, int ok, const char *path) {
  menu_on();
  if (ok == LOAD_CANCELLED || !mdl.ptlset || !mdl.ptltab) return;
  if (is_input(path)) {
    error(ERR_OVERWRITE, path);  // the file untouched
    return;
  }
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
