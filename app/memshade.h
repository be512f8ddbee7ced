// The viewer's entry points for in-process tests and benchmarks: the same
// program as the memshade binary, built without main (MEMSHADE_NO_MAIN), so
// a caller can start it up, report messages and repaint without the main
// loop.
#pragma once

#include <X11/Intrinsic.h>

// Start-up up to (not including) the main loop: toolkit, main window, menu
// bar, actions, accelerators, alert box, colours, and the loads named by
// the first two arguments left after the toolkit options.
void ms_startup(int argc, char **argv);

// Reports the message of code (see the message table in memshade.cpp) with
// its string arguments.  Returns only for warnings (shown in the alert box);
// errors end the program through the toolkit's error handler.
void error(int code, ...);

// Repaints the drawing area: the whole of it for a null event, the exposed
// rectangle for an Expose event while the size is unchanged.
void redraw(Widget w, XEvent *event, String *params, Cardinal *nparams);

// The loads behind the file selector (ok 0: cancelled; 2: command line).
void dcb_ptlset(Widget w, int ok, const char *path);
void dcb_data(Widget w, int ok, const char *path);

// Handles of the running viewer, and the text of the last alert.
XtAppContext ms_appctx();
Widget ms_toplevel();
Widget ms_view();
const char *ms_alerttext();
