// The viewer's module state and the functions its parts share.  Internal to
// app/ (the entry points are in memshade.h); everything here is used on the
// toolkit thread only.
//
// The parts: startup.cpp (start-up, the state itself), commands.cpp (menus,
// actions, commands, loads and quit), messages.cpp (the message table and
// error), paint.cpp (redraw: the picture put into the window, the prompt),
// pipeline.cpp (the repaint's work on a thread of its own), axes.cpp (the
// axes dialog), sheets.cpp (the property sheets), accel.cpp (the guard
// on accelerator resources), busy.cpp (the watch cursor while the viewer
// is busy), markfill.cpp (markers in their clusters' colours), saveimage.cpp
// (Save Image) and appres.cpp (the settings application resources give);
// around the map, the parts of furniture.h.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <functional>

#include "app/memshade.h"
#include "map/model.h"
#include "map/view.h"
#include <string>

#include "widgets/fselect.h"

#include "picture/pixbuf.h"
#include "widgets/menu.h"
#include "widgets/xshades.h"

namespace viewer {

// --- Toolkit and drawing handles (start-up; kept until exit) ---

extern XtAppContext appctx;
extern Widget w_top, w_main, w_view;
extern MENU *menu;
extern Display *display;
extern int screen;
extern Window window;
extern GC gc;  // made by the first redraw
extern unsigned long grey, black, white;
extern bool have_grey;  // false when "grey" could not be allocated
extern SHADES *shades;  // null when none could be made

// --- The loaded model and the settings ---

// The loaded cluster set, its tables, the arrays derived from them and the
// text of the last failed data read (mdl.ldmsg), under the loader's names:
// the loader fills this record.
extern MODEL mdl;

// The view: the axes and their intervals, the drawing area's size at the
// last redraw, and the settings of the colours, markers and neighbours
// sheets, whose items carry the names of its fields.  A cluster-set load
// sets the axes and the neighbour count (view_ptlset), the first data table
// the intervals (view_ranges).
extern MAPVIEW view;
extern DATAFMT datafmt;

// The text of the last alert.
extern char buf[1280];

// --- Shared steps ---

inline void menu_on() { mn_enable(menu, 1, 1); }
inline void menu_off() { mn_enable(menu, 1, 0); }
void furn_refresh();  // furniture.h: what is drawn around the map follows
inline void redraw_all() {
  redraw(w_view, nullptr, nullptr, nullptr);
  furn_refresh();
}

// commands.cpp: the menu bar with its entries, the action table, and the
// OK callback of the alert and about boxes (pops the box down, menu on).
void build_menu();
void add_actions();
void dcb_nop(Widget w, XtPointer client, XtPointer call);

// paint.cpp: (re)builds the shade table for the loaded cluster set and the
// view; 0, or -1 when it cannot be made (shades is then null).
int col_create();

// markfill.cpp: with the markers in their clusters' colours
// (VIEW_FILL_CLUSTER), the fill pixel of every record of the displayed
// table (the full colour of its cluster, map/markfill.h); null with the
// grey fill, without a displayed table, when the colours cannot be had
// (the markers are then grey), or while a later table's clusters are being
// computed in parts between events (the area is repainted once they are
// known).  Valid until the next call.  A cluster set must be loaded.
const unsigned long *marker_fills();
// After every load, successful or not: the records may have changed.
void forget_marker_fills();
// On quit: frees the colours too.
void release_marker_fills();

// commands.cpp: opens the file selector titled with the label of the menu
// entry (a widget path such as "*ld_data"), with file in its selection
// field (null: empty), and cb as its callback; the menu bar is insensitive
// until cb runs.
void open_selector(const char *entry, const char *file, FSCB cb);

// saveimage.cpp: Save Image (the drawing area as a PNG file), without or
// with the legend.
void open_saveimage(bool legend);

// appres.cpp: takes the settings the application resources give (the
// palette) into the view; an unusable value is reported on the standard
// error stream and ignored.  After the application context is opened.
void read_app_resources();

// The files of the loaded cluster set and of the displayed table, as
// their loads named them; empty when none is loaded.
extern std::string ptlset_file, data_file;

// paint.cpp: the repaint off the toolkit thread (pipeline.h).  paint_stop
// stops the repaint under way and forgets the picture kept for exposures:
// before anything the repaint reads changes (the model, the marks, the
// neighbour matrix); true when a repaint was under way.  paint_quit stops
// it for the end of the program: false when it does not stop within a
// moment, and the model must then be left as it is.  paint_busy: a repaint
// is under way or waiting; paint_fulls counts the full repaints started.
bool paint_stop();
bool paint_quit();
bool paint_busy();
unsigned paint_fulls();

// paint.cpp: calls f with the finished picture of the whole drawing area,
// in the display's pixel values, when one is kept (for Save Image, say);
// false when none is: a repaint is under way, or it was made in bands.
bool paint_picture(const std::function<void(const PIXBUF &picture)> &f);

// paint.cpp: the neighbour matrix for a count and graph setting: the old
// one released, the one they want (if any) built by the next repaint that
// draws the graph, over the marks the attributes have now.  After
// paint_stop.
void paint_matrix(int nbcnt, int graph);

// A change of the model in its scope: the repaint under way stops first,
// and is started again at the end unless a full repaint has been started
// meanwhile (the change failed, say, and nothing was repainted).
class PaintPause {
 public:
  PaintPause() : resume_(paint_stop()), fulls_(paint_fulls()) {}
  ~PaintPause() {
    if (resume_ && paint_fulls() == fulls_) redraw_all();
  }
  PaintPause(const PaintPause &) = delete;
  PaintPause &operator=(const PaintPause &) = delete;

 private:
  bool resume_;
  unsigned fulls_;
};

// axes.cpp: opens the axes dialog; applies it on a double click in a list.
void open_atts();
void atts_dclick();

// sheets.cpp: the settings dialogs.
void open_colors();
void open_marks();
void open_ngbors();
void open_format();
// After mdl_neighbours gave r (MDL_NBSIZE or MDL_NOMEM) for n records and
// k neighbours: the graph off (without the matrix every pair would be
// joined), and the message that says why: the matrix's size against the
// memory left, or not enough memory.
void neighbours_failed(int r, int n, int k);

// accel.cpp: makes every accelerator resource go through a converter that
// survives texts the toolkit cannot parse, falling back on the accelerators
// of the compiled-in resources (fallback, null-terminated).  Before the
// application context is opened.
void guard_accelerators(const char *const *fallback);

}  // namespace viewer
