// What the viewer shows around its drawing area and how the pointer and the
// keys move the view.  Internal to app/; toolkit thread only.
//
// The parts: usage.cpp (the command line before and after the toolkit
// takes its options: --help, --version, unknown options, no display),
// layout.cpp (the additions' widgets, their places around the drawing
// area, the View menu's toggles and the show* resources), canvas.cpp (the
// off-screen drawing they share), frame.cpp (the axes frame: ticks, labels
// and the names of the axes), status.cpp (the status line: the degrees
// under the pointer or the loaded files), legendpanel.cpp (each cluster's
// ramp and its objects) and zoom.cpp (zoom and pan by pointer and keys,
// Home, and the history of views).
//
// Invariant: nothing here draws into the drawing area; its pixels are the
// renderer's alone.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "map/navigate.h"

namespace viewer {

// --- usage.cpp ---

// Before any display is opened: prints the usage text or the version and
// exits 0 for --help or --version, reports an unknown option (one that
// starts with "-" and is neither a toolkit option nor "--") and exits 2.
// Arguments after "--" are file names.
void args_check(int argc, char **argv);
// Where "--" is among the arguments, or argc.
int args_end(int argc, char **argv);
// The display could not be opened: says which and how to name one, exits 1.
[[noreturn]] void args_nodisplay();

// --- layout.cpp ---

// The additions' widgets, made after the drawing area and before the
// accelerators are installed, each shown as its resource says.
void furn_create();
// After the main window is realized: its minimum size.
void furn_realized();
// Everything around the map after any change of the model or the view
// (redraw_all calls it).
void furn_refresh();
// After a cluster-set load (path: the file, whatever the result) and after
// a successful data load (objects: the table became the object table).
void furn_ptlset(const char *path);
void furn_data(const char *path, bool objects);
// The View menu's toggles: the entry's name says which addition.
void mcb_show(Widget w, XtPointer client, XtPointer call);
// The action show(axes|status|legend).
void show_action(Widget w, XEvent *event, String *params, Cardinal *nparams);

// --- frame.cpp ---

Widget frame_create(bool left);
int frame_left_width();     // of the left strip, pixels
int frame_bottom_height();  // of the bottom strip
// Redraws both strips; with a span (x0 <= x1, y0 <= y1, pixels of the
// drawing area) shows it inverted on both, the rectangle a zoom drag
// covers; frame_span(nullptr) takes it away.
void frame_update();
struct FRAMESPAN {
  int x0, x1, y0, y1;
};
void frame_span(const FRAMESPAN *span);

// --- status.cpp ---

Widget status_create();
int status_height();
// The pointer at (x, y) of the drawing area, or gone from it.
void status_pointer(int x, int y);
void status_left();
// A text in place of the usual one until the next status_update.
void status_show(const std::string &text);
// The usual text again: the degrees under the pointer, or the files.
void status_update();
// The files loaded: the cluster set, the object table and the displayed
// table; a null name leaves that one as it was.
void status_files(const char *ptlset, const char *objects, const char *shown);

// --- legendpanel.cpp ---

Widget legend_create();
int legend_width();
void legend_recount();  // after a cluster-set load
void legend_update();

// --- zoom.cpp ---

// The drawing area's pointer handling, and the actions zoom(in|out),
// pan(left|right|up|down), home() and back().
void zoom_attach();
void zoom_actions();
// The View menu's entries zoomin, zoomout, home and back: those actions.
void mcb_navigate(Widget w, XtPointer client, XtPointer call);
// A new object table: its intervals are Home's; the history starts anew.
void zoom_reset(bool objects);
// A change of the view made elsewhere (the Attributes dialog): before is
// the view it replaced, remembered for Backspace.
void zoom_remember(const NAVVIEW &before);

}  // namespace viewer
