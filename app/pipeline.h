// The repaint's work off the toolkit thread: a thread of its own runs one
// repaint at a time (a job): the neighbour matrix the settings ask for, the
// marker positions, the map in tiles on the worker pool, then the graph and
// the markers, all into a canvas of pixel values (picture/pixbuf.h).  It
// makes no Xlib or toolkit call: it tells the toolkit thread through a
// pipe (pipe_fd, read by an input handler) that there is news, and the
// toolkit thread puts what is finished into the window (paint.cpp).
//
// Hand-over of the canvas.  While the map of a band of rows is computed,
// the rows reported done are final and may be read (pipe_read, under the
// job's lock); while the graph and markers are drawn nothing may; a band
// that is ready waits, untouched, until the toolkit thread has put it and
// calls pipe_continue.  The area is one band unless memory is short.  Once
// the job is done the canvas holds the whole picture of a one-band area
// until the next job starts.
//
// Stopping.  pipe_stop sets the job's stop flag, which every step reads
// between small pieces of its work (a tile of about TIL_TARGET, a piece of
// the neighbour rows, of the lines or of the markers), and waits until the
// thread is idle.  What the job reads of the model (mdl) must not change
// while it runs: every change to the model or to what the job shares with
// the toolkit thread comes after pipe_stop.
//
// Thread contract: every function here is called on the toolkit thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "map/view.h"
#include "picture/pixbuf.h"

namespace viewer {

// A repaint, fixed when it is asked for.
struct JOB {
  RNDRECT area{0, 0, 0, 0};  // window pixels to paint
  MAPVIEW view;              // width, height: the drawing area's
  // The map's colours: shade values (colcnt rows of shdcnt, one row in
  // grey mode), or, with none, the area in the background value.
  bool have_shades = false;
  int colcnt = 0, shdcnt = 0;
  std::vector<uint32_t> shades;
  uint32_t background = 0;
  PXBMARKS marks;            // size, fill and border of the markers
  // A fill value per record of the displayed table, in place of
  // marks.fill; empty: marks.fill for all (marks.fills is set from it).
  std::vector<uint32_t> fills;
};

// What the job has done so far, as the toolkit thread sees it.
struct NEWS {
  bool running = false;    // a job is under way (or a band of it waits)
  RNDRECT band{0, 0, 0, 0};  // the canvas's window pixels: the band under way
  int rows_done = 0;       // rows of the band from its top that may be read
  bool band_ready = false; // the whole band is drawn and waits for pipe_continue
  bool last_band = false;  // ... and it is the area's last
  bool graph_over = false; // the graph was left out: over the budget
  double lines = 0, most = 0;  // its lines, and the largest count within the budget
  bool nomem = false;      // the neighbour matrix could not be had
  int nbresult = 0;        // ... mdl_neighbours' result then (MDL_NBSIZE or MDL_NOMEM)
  int nbrecords = 0, nbcount = 0;  // ... for these records and neighbours
  bool failed = false;     // the picture's own buffers could not be had: given up
};

// The descriptor that becomes readable when there is news; the thread is
// started on first use.
int pipe_fd();

// Starts a job; the thread must be idle.
void pipe_start(JOB job);

// The job's state, and the pipe drained.  graph_over and nomem are told
// once per job.
NEWS pipe_news();

// Calls f with the canvas and the count of its rows from the top that may
// be read now, under the job's lock; the canvas is null while it holds
// nothing of the job under way (before its first band, or after a job that
// did not finish).
void pipe_read(const std::function<void(const PIXBUF *canvas, int rows)> &f);

// After a ready band has been put: the job goes on with the next one, or
// ends after the last.
void pipe_continue();

// Stops the job and waits, for good when seconds < 0, until the thread is
// idle.  False when it is still busy after seconds.
bool pipe_stop(double seconds = -1);

// The neighbour matrix the settings want: built by the next job that draws
// the graph (when the graph is within its budget), with nbcnt neighbours
// over the marks given (those the model's attributes had when it was
// asked for).  pipe_forget: none is wanted.  The thread must be idle.
void pipe_want_matrix(int nbcnt, std::vector<int> marks);
void pipe_forget_matrix();

}  // namespace viewer
