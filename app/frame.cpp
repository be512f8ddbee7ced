// The axes frame: a strip left of the drawing area and one below it, with
// ticks and labels where the tick rule (map/ticks.h) puts them and the
// axis attribute's name.  The axis lines are the drawing area's border
// (its left and bottom edge); without a border the strips draw them.
//
// In pixels, with b the drawing area's border width, map column p lies at
// column b + p of the bottom strip and map row p at row b + p of the left
// strip; each strip is as long as the drawing area with its border.  The
// bottom strip: a tick is the column's rows 0 .. kTick - 1, its label
// centred under it (tck_place along the strip) with the baseline at
// kTick + kPad + ascent, the name centred on the next line (its baseline
// one line and kPad lower); without a border, row 0 is the axis line.  The
// left strip (width w): a tick is the row's columns w - kTick .. w - 1, its
// label ends at column w - kTick - kGap, centred on the row (tck_place over
// the line height), and the name reads upwards (turned a quarter left) in
// the columns from kPad, centred along the strip with its start at the
// bottom; without a border, column w - 1 is the axis line.  Both follow the
// view's axes, intervals and size on every redraw; ticks appear once an
// object table gave the intervals.
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/furniture.h"
#include "app/state.h"
#include "map/ticks.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

constexpr int kTick = 5;         // tick length beyond the axis line, pixels
constexpr int kPad = 2;          // between the parts of a strip
constexpr int kGap = 3;          // between a left label and its tick
constexpr int kLabelChars = 8;   // room for labels on the left, in widest characters
constexpr int kHSpacing = 50;    // pixels between ticks at least, horizontal
constexpr int kVSpacing = 40;    // and vertical
constexpr int kHLabelGap = 8;    // between neighbouring labels
constexpr int kVLabelGap = 4;

CANVAS left, bottom;
FRAMESPAN span;
bool spanned;

bool has_intervals() { return mdl.ptlset && mdl.ptltab && mdl.names; }

// The name turned a quarter left: the pixels set when the text is drawn,
// cached for one text.
struct TURNED {
  std::string text;
  int len = 0;                 // along the strip: the text's width
  std::vector<XPoint> ink;     // x across (0 .. line - 1), y along from the text's start at 0
};
TURNED turned;

void turn(CANVAS *c, const std::string &text) {
  if (turned.text == text && !turned.ink.empty()) return;
  turned = TURNED{text, cnv_width(c, text), {}};
  int w = turned.len, h = cnv_line(c);
  if (w <= 0 || h <= 0) return;
  Display *d = XtDisplay(c->w);
  Pixmap bm = XCreatePixmap(d, XtWindow(c->w), static_cast<unsigned>(w), static_cast<unsigned>(h), 1);
  GC g = XCreateGC(d, bm, 0, nullptr);
  XSetForeground(d, g, 0);
  XFillRectangle(d, bm, g, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSetForeground(d, g, 1);
  XSetFont(d, g, c->font->fid);
  XDrawString(d, bm, g, 0, cnv_ascent(c), text.data(), static_cast<int>(text.size()));
  XImage *img = XGetImage(d, bm, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 1, XYPixmap);
  if (img) {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (XGetPixel(img, x, y)) turned.ink.push_back({static_cast<short>(y), static_cast<short>(x)});
    XDestroyImage(img);
  }
  XFreeGC(d, g);
  XFreePixmap(d, bm);
}

void invert(CANVAS *c, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  Display *d = XtDisplay(c->w);
  XSetFunction(d, c->gc, GXinvert);
  XFillRectangle(d, c->pm, c->gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSetFunction(d, c->gc, GXcopy);
}

void draw_bottom() {
  CANVAS *c = &bottom;
  if (!cnv_begin(c)) return;
  Display *d = XtDisplay(c->w);
  const int b = border_of(w_view), len = c->pw;
  if (b == 0) XDrawLine(d, c->pm, c->gc, 0, 0, len - 1, 0);
  if (has_intervals()) {
    const int base = kTick + kPad + cnv_ascent(c);
    TCKAXIS ax = tck_axis(view.hmin, view.hmax, width_of(w_view), kHSpacing, kHLabelGap,
                          [c](std::string_view s) { return cnv_width(c, s); });
    for (const TCKMARK &t : ax.marks) {
      XDrawLine(d, c->pm, c->gc, b + t.pos, 0, b + t.pos, kTick - 1);
      cnv_text(c, tck_place(b + t.pos, cnv_width(c, t.label), len), base, t.label);
    }
    const std::string name = mdl.names[view.hatt];
    cnv_text(c, tck_place(len / 2, cnv_width(c, name), len), base + cnv_line(c) + kPad, name);
  }
  if (spanned) invert(c, b + span.x0, 0, span.x1 - span.x0 + 1, c->ph);
  cnv_end(c);
}

void draw_left() {
  CANVAS *c = &left;
  if (!cnv_begin(c)) return;
  Display *d = XtDisplay(c->w);
  const int b = border_of(w_view), len = c->ph, w = c->pw, line = cnv_line(c);
  if (b == 0) XDrawLine(d, c->pm, c->gc, w - 1, 0, w - 1, len - 1);
  if (has_intervals()) {
    TCKAXIS ax = tck_axis(view.vmax, view.vmin, height_of(w_view), kVSpacing, kVLabelGap,
                          [line](std::string_view) { return line; });
    for (const TCKMARK &t : ax.marks) {
      XDrawLine(d, c->pm, c->gc, w - kTick, b + t.pos, w - 1, b + t.pos);
      int top = tck_place(b + t.pos, line, len);
      cnv_text(c, w - kTick - kGap - cnv_width(c, t.label), top + cnv_ascent(c), t.label);
    }
    turn(c, mdl.names[view.vatt]);
    // Along the strip from the bottom, the text's start kept in view.
    const int end = len - tck_place(len / 2, turned.len, len);  // one below the text's first pixel
    std::vector<XPoint> pts;
    pts.reserve(turned.ink.size());
    for (const XPoint &p : turned.ink)
      pts.push_back({static_cast<short>(kPad + p.x), static_cast<short>(end - 1 - p.y)});
    if (!pts.empty()) XDrawPoints(d, c->pm, c->gc, pts.data(), static_cast<int>(pts.size()), CoordModeOrigin);
  }
  if (spanned) invert(c, 0, b + span.y0, c->pw, span.y1 - span.y0 + 1);
  cnv_end(c);
}

}  // namespace

Widget frame_create(bool is_left) {
  CANVAS *c = is_left ? &left : &bottom;
  Widget w = XtVaCreateWidget(is_left ? "axisLeft" : "axisBottom", widgetClass, w_main, XtNborderWidth, 0,
                              XtNresizable, True, XtNwidth, 1, XtNheight, 1, nullptr);
  if (!w) error(ERR_WIDGET);
  cnv_init(c, w);
  cnv_on_expose(c, is_left ? draw_left : draw_bottom);
  return w;
}

int frame_left_width() {
  const int widest = left.font ? left.font->max_bounds.width : 0;
  return kPad + cnv_line(&left) + kPad + kLabelChars * widest + kGap + kTick;
}

int frame_bottom_height() { return kTick + kPad + cnv_line(&bottom) + kPad + cnv_line(&bottom) + kPad; }

void frame_update() {
  draw_bottom();
  draw_left();
}

void frame_span(const FRAMESPAN *s) {
  spanned = s != nullptr;
  if (s) span = *s;
  frame_update();
}

}  // namespace viewer
