// The pictures of the dialog boxes: the warning symbol of the alert box and
// the three logos of the about box, drawn from their geometry as one-bit
// images (computed once, on first use) and made into bitmaps of a widget's
// screen.  Main thread only, like every toolkit call.
#pragma once

#include <X11/Intrinsic.h>

// The warning symbol's size in pixels; the alert's message is never lower.
constexpr int DB_WARNWIDTH = 40, DB_WARNHEIGHT = 32;

// How a logo is shown: its size and its colour, the screen's black pixel or
// the given 16-bit channels.
struct DBLOGO {
  int width, height;
  bool black;
  unsigned short r, g, b;
};

// Logo 0, 1 or 2; any other number means logo 0.
const DBLOGO &db_logo(int logo);

// Bitmaps on the screen of w (null when the server refuses one); the caller
// frees them with XFreePixmap.
Pixmap db_warnbitmap(Widget w);
Pixmap db_logobitmap(Widget w, int logo);
