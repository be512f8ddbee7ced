// The legend panel right of the map: a heading, then for each cluster its
// index, its colour ramp from the viewer's shade table (the weakest shade
// left, the clearest right, in grey mode the one grey ramp) and the number
// of objects whose own highest degree is that cluster (map/members.h);
// below the ramps what they mean.  Clusters beyond the panel's height are
// summed up in a last line.  The panel has a fixed width; its height is
// that of the drawing area and the frame below it.
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/furniture.h"
#include "app/state.h"
#include "map/members.h"
#include "picture/legend.h"

namespace viewer {
namespace {

constexpr int kMargin = 6;       // around the contents, pixels
constexpr int kColGap = 6;       // between index, ramp and count
constexpr int kMinRamp = 64;     // width of a ramp at least
constexpr int kIndexDigits = 3;  // room for the index
constexpr int kCountDigits = 7;  // room for the count
constexpr int kRowGap = 3;       // between rows
constexpr char kHeading[] = "cluster";
constexpr char kCounted[] = "objects";
constexpr char kCaption[] = "dominance: weak to clear";

CANVAS panel;
std::vector<long> counts;  // per cluster, of the loaded cluster set

int content_width() {
  int cols = (kIndexDigits + kCountDigits) * cnv_digit(&panel) + 2 * kColGap + kMinRamp;
  return std::max(cols, cnv_width(&panel, kCaption));
}

int ramp_width() { return content_width() - (kIndexDigits + kCountDigits) * cnv_digit(&panel) - 2 * kColGap; }

// One ramp in the box (x, y, w, h), framed in the foreground just outside.
void draw_ramp(CANVAS *c, int row, int x, int y, int w, int h) {
  Display *d = XtDisplay(c->w);
  XDrawRectangle(d, c->pm, c->gc, x - 1, y - 1, static_cast<unsigned>(w + 1), static_cast<unsigned>(h + 1));
  if (!shades) return;
  const int s = shades->shdcnt;
  const unsigned long *pixels = shades->rows[shades->colcnt > 0 && row < shades->colcnt ? row : 0];
  for (int j = 0; j < w;) {  // a rectangle per run of one shade
    int k = lgd_ramp_shade(j, w, s), e = j + 1;
    while (e < w && lgd_ramp_shade(e, w, s) == k) e++;
    XSetForeground(d, c->gc, pixels[k]);
    XFillRectangle(d, c->pm, c->gc, x + j, y, static_cast<unsigned>(e - j), static_cast<unsigned>(h));
    j = e;
  }
  XSetForeground(d, c->gc, c->fg);
}

void draw() {
  CANVAS *c = &panel;
  if (!cnv_begin(c)) return;
  const int line = cnv_line(c), ascent = cnv_ascent(c), digit = cnv_digit(c);
  const int left = kMargin, right = c->pw - kMargin;  // the contents, right exclusive
  const int step = line + kRowGap;
  int y = kMargin;
  if (mdl.ptlset && !counts.empty()) {
    cnv_text(c, left, y + ascent, kHeading);
    cnv_text(c, right - cnv_width(c, kCounted), y + ascent, kCounted);
    y += step;
    const int clusters = mdl.ptlset->clusters;
    // Rows that fit above the caption; the last one sums up the rest.
    int room = (c->ph - kMargin - step - y) / step;
    int shown = clusters <= room ? clusters : std::max(room - 1, 0);
    const int ramp_x = left + kIndexDigits * digit + kColGap, ramp_w = ramp_width();
    for (int k = 0; k < shown; k++, y += step) {
      std::string index = std::to_string(k), count = std::to_string(counts[static_cast<size_t>(k)]);
      cnv_text(c, ramp_x - kColGap - cnv_width(c, index), y + ascent, index);
      draw_ramp(c, k, ramp_x, y + 1, ramp_w, line - 2);
      cnv_text(c, right - cnv_width(c, count), y + ascent, count);
    }
    if (shown < clusters && room > 0) {
      long rest = 0;
      for (int k = shown; k < clusters; k++) rest += counts[static_cast<size_t>(k)];
      std::string more = "+" + std::to_string(clusters - shown) + " more", count = std::to_string(rest);
      cnv_text(c, left, y + ascent, more);
      cnv_text(c, right - cnv_width(c, count), y + ascent, count);
      y += step;
    }
    cnv_text(c, left, y + ascent, kCaption);
  }
  cnv_end(c);
}

}  // namespace

Widget legend_create() {
  Widget w = XtVaCreateWidget("legendPanel", widgetClass, w_main, XtNborderWidth, 0, XtNresizable, True,
                              XtNwidth, 1, XtNheight, 1, nullptr);
  if (!w) error(ERR_WIDGET);
  cnv_init(&panel, w);
  cnv_on_expose(&panel, draw);
  return w;
}

int legend_width() { return 2 * kMargin + content_width(); }

void legend_recount() {
  if (mdl.ptlset) mbr_counts(mdl.ptlset, &counts);
  else counts.clear();
}

void legend_update() { draw(); }

}  // namespace viewer
