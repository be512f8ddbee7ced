// Tables of X colours indexed by colour (hue) and shade level.
#pragma once

#include <X11/Xlib.h>

struct SHADES {
  Display *display;      // where the colours were allocated
  Colormap colormap;
  double angle;          // hue angle of colour 0, 0 <= angle < 360
  int colcnt;            // number of hues; 0: one grey ramp
  int white;             // 1: shades run from white to the full colour
  int shdcnt;            // shades per colour, 1 to 256
  unsigned long **rows;  // row i: shdcnt pixels of colour i (one row in grey mode)
};

// Allocates every colour; colcnt <= 0 selects grey mode.  Null when memory
// or a colour cannot be had (nothing stays allocated then).
SHADES *shd_create(Display *display, Colormap colormap, int colcnt, int white, int shdcnt, double angle);
// Frees the colours (one XFreeColors per row), the pixels and the record.
void shd_delete(SHADES *shd);

// The shade count actually used for a requested one: capped at 256, at least 1.
int shd_count(int shdcnt);
// The hue angle in degrees brought into 0 <= angle < 360.
double shd_angle(double angle);

// The 16-bit channels (rgb[0] red, rgb[1] green, rgb[2] blue) of colour i,
// shade k in a table of colcnt hues (<= 0: grey), shdcnt shades (as
// requested; it is limited like shd_create does) and the given hue angle.
// This is exactly the colour shd_create asks the X server for.
void shd_rgb(int colcnt, int white, int shdcnt, double angle, int i, int k, unsigned short rgb[3]);

// The X calls shd_create and shd_delete go through.  They default to
// XAllocColor and XFreeColors; tests replace them to record the requests
// or to make an allocation fail.
using ShdAllocFn = Status (*)(Display *display, Colormap colormap, XColor *color);
using ShdFreeFn = int (*)(Display *display, Colormap colormap, unsigned long *pixels, int npixels,
                          unsigned long planes);
extern ShdAllocFn shd_alloc_color;
extern ShdFreeFn shd_free_colors;
