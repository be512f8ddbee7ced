// The viewer's entry points, for main and for in-process tests and
// benchmarks (library ms_viewer): a caller can start the viewer up, report
// messages and repaint without the main loop.
#pragma once

#include <X11/Intrinsic.h>

// Start-up up to (not including) the main loop: toolkit, main window, menu
// bar, actions, accelerators, alert box, colours, and the loads named by
// the first two arguments left after the toolkit options.
void ms_startup(int argc, char **argv);

// The message codes: code -k is row k of the message table (messages.cpp).
// Any positive code is a data-read error whose text is its one argument.
enum {
  ERR_NONE = 0,
  ERR_NOMEM = -1,     // fatal (ERR_NOMEMW where the viewer can go on)
  ERR_FOPEN = -2,     // cannot open file: path
  ERR_FREAD = -3,     // read error on file: path
  ERR_FWRITE = -4,    // write error on file: path
  ERR_PARSE = -5,     // parse error on file: path
  ERR_CREATE = -6,    // cannot create cluster set
  ERR_ATTCNT = -7,    // no numeric attributes
  ERR_NOPTLSET = -8,  // a cluster set must be loaded first
  ERR_MISFLD = -9,    // file path: mismatch in number of records
  ERR_INIT = -10,     // fatal: initialization failed
  ERR_WIDGET = -11,   // fatal: widget creation failed
  ERR_DIALOG = -12,   // cannot create dialog box
  ERR_COLOR = -13,    // color allocation failed
  ERR_GC = -14,       // fatal: cannot create graphics context
  ERR_DATA = -15,     // the row of every positive code: error loading data: text
  ERR_UNKNOWN = -16,  // fatal; also the row of every code below ERR_LAST
  ERR_GRAPH = -17,    // the graph is over its budget: lines, budget, largest count within it
  ERR_NOMEMW = -18,   // not enough memory, where the viewer goes on (a load, the neighbour matrix)
  ERR_NBSIZE = -19,   // the neighbour matrix would not fit: its size, the memory left
  ERR_OVERWRITE = -20,  // Save Image would overwrite a loaded file: path
  ERR_CLUSTERS = -21,   // more clusters than a map shows: path, count, MDL_MAXCLUSTERS
  ERR_LAST = ERR_CLUSTERS,  // the lowest code with a row of its own
};

// Reports the message of code with its string arguments.  Returns only for
// warnings (shown in the alert box); errors end the program through the
// toolkit's error handler.
void error(int code, ...);

// Repaints the drawing area: the whole of it for a null event, the exposed
// rectangle for an Expose event while the size is unchanged.  The work goes
// on off the toolkit thread after the call; the main loop puts what it
// finishes into the window.
void redraw(Widget w, XEvent *event, String *params, Cardinal *nparams);

// Runs the toolkit's event loop until no repaint is under way (for callers
// that drive the viewer without the main loop).
void ms_settle();

// How a load is asked for: the file selector's ok flag, or the command
// line (a cluster set loaded from there is not repainted yet: its data
// table follows).
enum LOADFROM {
  LOAD_CANCELLED = 0,
  LOAD_CHOSEN = 1,
  LOAD_CMDLINE = 2,
};

// The loads behind the file selector; ok is a LOADFROM.
void dcb_ptlset(Widget w, int ok, const char *path);
void dcb_data(Widget w, int ok, const char *path);

// Handles of the running viewer, and the text of the last alert.
XtAppContext ms_appctx();
Widget ms_toplevel();
Widget ms_view();
const char *ms_alerttext();
