// Tables of X colours indexed by colour (hue) and shade level.  A table is
// made and freed on the thread that owns the display connection.
#pragma once

#include <X11/Xlib.h>

#include "widgets/shades.h"  // the colours themselves

struct SHADES {
  Display *display;      // where the colours were allocated
  Colormap colormap;
  double angle;          // hue angle of colour 0, 0 <= angle < 360
  int palette;           // an SHDPALETTE: where the hues come from
  int colcnt;            // number of hues; 0: one grey ramp
  int white;             // 1: shades run from white to the full colour
  int shdcnt;            // shades per colour, 1 to 256
  unsigned long **rows;  // row i: shdcnt pixels of colour i (one row in grey mode)
};

// Allocates every colour; colcnt <= 0 selects grey mode.  Null when memory
// or a colour cannot be had (nothing stays allocated then).  The hues are
// spaced around the colour circle.
SHADES *shd_create(Display *display, Colormap colormap, int colcnt, int white, int shdcnt, double angle);
// The same with the hues of palette (an SHDPALETTE; the colours of
// shd_prgb); SHD_CIRCLE is shd_create.
SHADES *shd_pcreate(Display *display, Colormap colormap, int palette, int colcnt, int white, int shdcnt,
                    double angle);
// Frees the colours (one XFreeColors per row), the pixels and the record.
void shd_delete(SHADES *shd);

// The X calls shd_create and shd_delete go through.  They default to
// XAllocColor and XFreeColors; tests replace them to record the requests
// or to make an allocation fail.
using ShdAllocFn = Status (*)(Display *display, Colormap colormap, XColor *color);
using ShdFreeFn = int (*)(Display *display, Colormap colormap, unsigned long *pixels, int npixels,
                          unsigned long planes);
extern ShdAllocFn shd_alloc_color;
extern ShdFreeFn shd_free_colors;
