// Off-screen drawing for the additions (see canvas.h).
#include "app/canvas.h"

#include <X11/StringDefs.h>

#include "app/state.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

// Filled by XtGetApplicationResources, because a plain Core widget such as the axes frame's strips
// has no font or foreground of its own to ask for.
struct LOOK {
  XFontStruct *font;
  Pixel fg;
};

XtResource look_resources[] = {
    {const_cast<String>(XtNfont), const_cast<String>(XtCFont), const_cast<String>(XtRFontStruct),
     sizeof(XFontStruct *), XtOffsetOf(LOOK, font), const_cast<String>(XtRString),
     const_cast<String>(XtDefaultFont)},
    {const_cast<String>(XtNforeground), const_cast<String>(XtCForeground), const_cast<String>(XtRPixel),
     sizeof(Pixel), XtOffsetOf(LOOK, fg), const_cast<String>(XtRString),
     const_cast<String>(XtDefaultForeground)},
};

void on_expose(Widget, XtPointer client, XEvent *event, Boolean *) {
  // A count above 0 means more Expose events of the same series follow; only the last one redraws,
  // since draw repaints the whole widget.
  if (event->type == Expose && event->xexpose.count == 0) reinterpret_cast<void (*)()>(client)();
}

}  // namespace

void cnv_init(CANVAS *c, Widget w) {
  c->w = w;
  LOOK look{};
  XtGetApplicationResources(w, &look, look_resources, XtNumber(look_resources), nullptr, 0);
  c->font = look.font;
  c->fg = look.fg;
  XtVaGetValues(w, XtNbackground, &c->bg, nullptr);
}

bool cnv_begin(CANVAS *c) {
  if (!XtIsRealized(c->w) || !XtIsManaged(c->w)) return false;
  Display *d = XtDisplay(c->w);
  int w = width_of(c->w), h = height_of(c->w);
  if (w <= 0 || h <= 0) return false;
  // The GC needs a window, so it waits for the first redraw after realization, then is kept with
  // its font.
  if (!c->gc) {
    c->gc = XCreateGC(d, XtWindow(c->w), 0, nullptr);
    if (!c->gc) error(ERR_GC);
    if (c->font) XSetFont(d, c->gc, c->font->fid);
  }
  // The pixmap is reused while the size holds; going from 300x40 to 301x40 replaces it.
  if (!c->pm || c->pw != w || c->ph != h) {
    if (c->pm) XFreePixmap(d, c->pm);
    c->pm = XCreatePixmap(d, XtWindow(c->w), static_cast<unsigned>(w), static_cast<unsigned>(h),
                          static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(c->w))));
    c->pw = w;
    c->ph = h;
  }
  // One GC serves both steps: clear in the background first, then leave the foreground set for the
  // caller's drawing.
  XSetForeground(d, c->gc, c->bg);
  XFillRectangle(d, c->pm, c->gc, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSetForeground(d, c->gc, c->fg);
  return true;
}

// Call only after cnv_begin returned true, with the GC's function back at GXcopy, or the copy
// would combine with the window's old pixels.
void cnv_end(CANVAS *c) {
  XCopyArea(XtDisplay(c->w), c->pm, XtWindow(c->w), c->gc, 0, 0, static_cast<unsigned>(c->pw),
            static_cast<unsigned>(c->ph), 0, 0);
}

int cnv_ascent(const CANVAS *c) { return c->font ? c->font->ascent : 0; }
// Needs only the font, so strips can be sized before they are realized: ascent 11 and descent 3
// give 14.
int cnv_line(const CANVAS *c) { return c->font ? c->font->ascent + c->font->descent : 0; }

int cnv_width(const CANVAS *c, std::string_view text) {
  return c->font ? XTextWidth(c->font, text.data(), static_cast<int>(text.size())) : 0;
}

int cnv_digit(const CANVAS *c) { return cnv_width(c, "0"); }

void cnv_text(CANVAS *c, int x, int y, std::string_view text) {
  XDrawString(XtDisplay(c->w), c->pm, c->gc, x, y, text.data(), static_cast<int>(text.size()));
}

void cnv_on_expose(CANVAS *c, void (*draw)()) {
  // The handler passes draw no canvas, so draw must know its own; c->w must already be set by
  // cnv_init.
  XtAddEventHandler(c->w, ExposureMask, False, on_expose, reinterpret_cast<XtPointer>(draw));
}

}  // namespace viewer
