// Off-screen drawing for the additions around the map: a pixmap of the
// widget's size in its background colour, drawn on with the widget's font
// and foreground (the resources "font" and "foreground" of its name, as any
// Athena widget takes them) and copied to the window whole, so that a
// redraw never flickers.  Toolkit thread only.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/Xlib.h>

#include <string_view>

namespace viewer {

struct CANVAS {
  Widget w = nullptr;
  XFontStruct *font = nullptr;
  Pixel fg = 0, bg = 0;
  GC gc = nullptr;      // made on the first cnv_begin
  Pixmap pm = 0;        // of the size below
  int pw = 0, ph = 0;
};

// Takes the widget's font and colours; before or after it is realized.
void cnv_init(CANVAS *c, Widget w);
// Starts a redraw: the pixmap of the widget's current size, cleared.  False
// (nothing to draw) while the widget is not realized or not managed.
bool cnv_begin(CANVAS *c);
// Copies the pixmap to the widget's window.
void cnv_end(CANVAS *c);

int cnv_ascent(const CANVAS *c);
int cnv_line(const CANVAS *c);   // ascent and descent: the height of a line of text
int cnv_width(const CANVAS *c, std::string_view text);
int cnv_digit(const CANVAS *c);  // the width of a digit
// Text with its baseline at y, in the foreground.
void cnv_text(CANVAS *c, int x, int y, std::string_view text);

// Redraws the canvas's widget through draw on every Expose.
void cnv_on_expose(CANVAS *c, void (*draw)());

}  // namespace viewer
