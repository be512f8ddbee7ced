// Support for the end-to-end tests: the test's own connection, windows,
// pixels and input (see xharness.h).
#include "xharness.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace e2e {

namespace {

// Windows of the viewer come and go under the test's feet (a query on a
// window that was just destroyed is a BadWindow); such errors are expected
// and must not end the test process.
int ignore_x_error(Display *, XErrorEvent *) { return 0; }

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

// The connection is opened once, on the first call, and kept for the life of the process; a failed
// open is kept as null too and not tried again. The error handler is set for the whole process and
// replaces Xlib's default one, which would exit on the first protocol error.
Display *dpy() {
  static Display *d = [] {
    Display *p = XOpenDisplay(nullptr);
    if (p) XSetErrorHandler(ignore_x_error);
    return p;
  }();
  return d;
}

// The predicate is tested before the clock is looked at, so it runs at least once even with zero
// seconds.
bool poll_until(const std::function<bool()> &pred, double seconds) {
  auto t0 = Clock::now();
  for (;;) {
    if (pred()) return true;
    // One last test after the deadline, so a condition that came true since the test above still
    // counts.
    if (seconds_since(t0) > seconds) return pred();
    // The round trip sends out requests still buffered and lets the server handle them before the
    // next test.
    if (dpy()) XSync(dpy(), False);
    usleep(20000);
  }
}

// --- Windows ---

std::vector<Window> children(Window w) {
  // The server lists children from the bottom of the stacking order to the top, and that order is
  // kept. A failed query, as on a window just destroyed, gives an empty list.
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy(), w, &root, &parent, &kids, &n) && kids) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

// Depth first, each window before its own descendants; window_showing_text relies on this order
// when it walks the list backwards. The window w itself is not included.
std::vector<Window> descendants(Window w) {
  std::vector<Window> out;
  for (Window c : children(w)) {
    out.push_back(c);
    for (Window d : descendants(c)) out.push_back(d);
  }
  return out;
}

// The position is relative to the parent, and width and height leave the border out. If the query
// fails, the rectangle is returned as constructed.
Rect geometry(Window w) {
  Rect r;
  Window root;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(dpy(), w, &root, &r.x, &r.y, &width, &height, &border, &depth)) {
    r.w = static_cast<int>(width);
    r.h = static_cast<int>(height);
    r.border = static_cast<int>(border);
  }
  return r;
}

// Translates the window's own (0,0), which lies inside its border, so the result needs no
// correction for the border width.
void root_origin(Window w, int *x, int *y) {
  Window child;
  *x = *y = 0;
  XTranslateCoordinates(dpy(), w, DefaultRootWindow(dpy()), 0, 0, x, y, &child);
}

std::string wm_name(Window w) {
  char *name = nullptr;
  std::string s;
  if (XFetchName(dpy(), w, &name) && name) {
    s = name;
    XFree(name);
  }
  return s;
}

bool wm_class_is(Window w, const char *res_name, const char *res_class) {
  XClassHint hint{};
  if (!XGetClassHint(dpy(), w, &hint)) return false;
  // Both strings must be present and equal; they are compared before being released below, as Xlib
  // allocated them for the caller.
  bool same = hint.res_name && hint.res_class && !std::strcmp(hint.res_name, res_name) &&
              !std::strcmp(hint.res_class, res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return same;
}

// IsViewable requires the ancestors to be mapped as well, but says nothing of whether other
// windows cover this one.
bool viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable;
}

// --- Pixels ---

Image grab(Window win, int x, int y, int w, int h) {
  Image img;
  // A zero width or height stands for the full size of the window; both are then replaced, even if
  // only one was zero.
  if (w == 0 || h == 0) {
    Rect r = geometry(win);
    w = r.w;
    h = r.h;
  }
  if (w <= 0 || h <= 0) return img;
  XImage *xi = XGetImage(dpy(), win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                         ZPixmap);
  // The request fails, for example, on a window that is not viewable; with X errors ignored, this
  // shows up as a null image, and the caller gets an empty one.
  if (!xi) return img;
  img.w = w;
  img.h = h;
  img.px.resize(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) img.at(i, j) = static_cast<uint32_t>(XGetPixel(xi, i, j));
  XDestroyImage(xi);
  return img;
}

void fill(Window win, int x, int y, int w, int h, uint32_t pixel) {
  GC gc = XCreateGC(dpy(), win, 0, nullptr);
  XSetForeground(dpy(), gc, pixel);
  XFillRectangle(dpy(), win, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFreeGC(dpy(), gc);
  // Once this returns, the server has done the drawing, so a following grab or event sees it.
  XSync(dpy(), False);
}

bool cover_briefly(Window win, int x, int y, int w, int h, double guard) {
  int ox, oy;
  root_origin(win, &ox, &oy);
  XSetWindowAttributes a{};
  // Keeps a window manager from placing or decorating the cover, which must lie exactly over the
  // given rectangle.
  a.override_redirect = True;
  // Without a background the server paints nothing into the cover when it is mapped.
  a.background_pixmap = None;
  Window cover = XCreateWindow(dpy(), DefaultRootWindow(dpy()), ox + x, oy + y, static_cast<unsigned>(w),
                               static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixmap, &a);
  XMapRaised(dpy(), cover);
  bool shown = poll_until([&] { return viewable(cover); }, guard);
  // The cover is removed whether or not it became viewable in time; the result only tells which.
  XUnmapWindow(dpy(), cover);
  XDestroyWindow(dpy(), cover);
  XSync(dpy(), False);
  return shown;
}

// Draws the text black on white into an off-screen pixmap and reads it back; each pixel that is
// not white counts as ink, stored row by row.
TextMask text_mask(const char *font, const char *text) {
  TextMask m;
  Display *d = dpy();
  Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);  // default values, as the viewer's prompt uses
  XFontStruct *fs = nullptr;
  bool loaded = false;
  if (font) {
    fs = XLoadQueryFont(d, font);
    loaded = fs != nullptr;
    if (fs) XSetFont(d, gc, fs->fid);
  } else {
    // Asking through the graphics context gives the metrics of its default font. No font was
    // loaded this way, so only the information is freed at the end, not a font.
    fs = XQueryFont(d, XGContextFromGC(gc));
  }
  if (!fs) {
    XFreeGC(d, gc);
    return m;
  }
  int len = static_cast<int>(std::strlen(text));
  m.w = XTextWidth(fs, text, len);
  m.ascent = fs->ascent;
  m.h = fs->ascent + fs->descent;
  Pixmap pm = XCreatePixmap(d, root, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h),
                            static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
  // A new pixmap has undefined contents, so it is filled white first. A second context does this,
  // leaving the text's own with its font.
  GC bg = XCreateGC(d, pm, 0, nullptr);
  XSetForeground(d, bg, WhitePixel(d, DefaultScreen(d)));
  XFillRectangle(d, pm, bg, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h));
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  XDrawString(d, pm, gc, 0, m.ascent, text, len);
  XImage *xi = XGetImage(d, pm, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), AllPlanes,
                         ZPixmap);
  m.ink.assign(static_cast<size_t>(m.w) * m.h, false);
  if (xi) {
    for (int y = 0; y < m.h; y++)
      for (int x = 0; x < m.w; x++)
        m.ink[static_cast<size_t>(y) * m.w + x] = XGetPixel(xi, x, y) != WhitePixel(d, DefaultScreen(d));
    XDestroyImage(xi);
  } else {
    m.w = m.h = 0;
  }
  XFreeGC(d, bg);
  XFreePixmap(d, pm);
  if (loaded)
    XFreeFont(d, fs);
  else
    XFreeFontInfo(nullptr, fs, 0);
  XFreeGC(d, gc);
  return m;
}

bool shows_text(const Image &img, const TextMask &mask) {
  int x, y;
  return find_text(img, mask, &x, &y);
}

// Matches shape, not colour: at a candidate place all ink pixels must share one colour and all
// others must differ from it. Places are tried row by row from the top left, and px and py are set
// only on a match.
bool find_text(const Image &img, const TextMask &mask, int *px, int *py) {
  if (!mask.valid() || img.w < mask.w || img.h < mask.h) return false;
  size_t first = 0;
  while (first < mask.ink.size() && !mask.ink[first]) first++;
  if (first == mask.ink.size()) return false;  // a text without ink shows nowhere
  // Turns the index back into a position: with a mask 10 wide, first = 23 gives fx = 3 and fy = 2.
  int fx = static_cast<int>(first % mask.w), fy = static_cast<int>(first / mask.w);
  for (int oy = 0; oy + mask.h <= img.h; oy++)
    for (int ox = 0; ox + mask.w <= img.w; ox++) {
      // The pixel under the first ink position decides which colour the text would have here.
      uint32_t ink = img.at(ox + fx, oy + fy);
      bool ok = true;
      for (int y = 0; ok && y < mask.h; y++)
        for (int x = 0; ok && x < mask.w; x++)
          ok = (img.at(ox + x, oy + y) == ink) == mask.ink[static_cast<size_t>(y) * mask.w + x];
      if (ok) {
        *px = ox;
        *py = oy;
        return true;
      }
    }
  return false;
}

Image prompt_image(int w, int h, const char *text) {
  Image img;
  img.w = w;
  img.h = h;
  img.px.assign(static_cast<size_t>(w) * h, 0xffffffu);
  TextMask m = text_mask(nullptr, text);
  // The default foreground of a graphics context is pixel 0, black here.
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) {
      // Puts the text's left edge at x = 8 and its baseline at y = 16: with an ascent of 11, mask
      // row 0 lands on y = 5 and row 11 on 16. Pixels outside the image are dropped.
      int px = 8 + x, py = 16 - m.ascent + y;
      if (m.ink[static_cast<size_t>(y) * m.w + x] && px >= 0 && py >= 0 && px < w && py < h) img.at(px, py) = 0;
    }
  return img;
}

bool wait_text(Window win, const char *font, const char *text, double seconds) {
  // The mask is made once, while the window is grabbed anew on each poll. If the mask is not
  // valid, the answer is false without waiting.
  TextMask m = text_mask(font, text);
  return m.valid() && poll_until([&] { return shows_text(grab(win), m); }, seconds);
}

bool wait_for_image(Window win, const Image &want, const std::vector<bool> &mask, double seconds,
                    std::string *why) {
  std::string last;
  bool same = poll_until(
      [&] {
        // Cleared on each try, since differences appends to it; the reason reported is that of the
        // last try, and empty on success.
        last.clear();
        long n = differences(grab(win), want, mask, &last);
        if (n > 0) last = std::to_string(n) + " pixels differ: " + last;
        // A size mismatch gives -1, so it keeps the wait going just as differing pixels do.
        return n == 0;
      },
      seconds);
  if (why) *why = last;
  return same;
}

uint32_t named_pixel(const char *name) {
  XColor shown, exact;
  Display *d = dpy();
  // The pixel returned below is that of the colour the screen can show, not the exact one asked
  // for.
  if (!XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), name, &shown, &exact)) return 0xffffffffu;
  return static_cast<uint32_t>(shown.pixel);
}

// Returns the number of differing pixels, or -1 if the sizes differ. Pixels set in mask are
// ignored; it must be empty or have an entry for each pixel, row by row.
long differences(const Image &got, const Image &want, const std::vector<bool> &mask, std::string *where) {
  if (got.w != want.w || got.h != want.h) {
    if (where)
      *where = "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " instead of " +
               std::to_string(want.w) + "x" + std::to_string(want.h);
    return -1;
  }
  long n = 0;
  for (int y = 0; y < got.h; y++)
    for (int x = 0; x < got.w; x++) {
      size_t i = static_cast<size_t>(y) * got.w + x;
      if (!mask.empty() && mask[i]) continue;
      if (got.px[i] == want.px[i]) continue;
      // Only the first five differences are described, but all are counted.
      if (where && n < 5) {
        char s[96];
        std::snprintf(s, sizeof s, "(%d,%d) 0x%06x not 0x%06x; ", x, y, got.px[i], want.px[i]);
        *where += s;
      }
      n++;
    }
  return n;
}

Window window_showing_text(const std::vector<Window> &wins, const char *text, int *x, int *y) {
  TextMask m = text_mask(kBoldFont, text);
  for (Window top : wins) {
    std::vector<Window> all = descendants(top);
    // With the top window in front, the backward walk reaches it last: top, A, A1, B is searched
    // as B, A1, A, top.
    all.insert(all.begin(), top);
    // The innermost window that shows it is the widget that draws it.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (viewable(*it) && find_text(grab(*it), m, x, y)) return *it;
  }
  return 0;
}

// --- Input ---

void warp(Window win, int x, int y) {
  XWarpPointer(dpy(), None, win, 0, 0, 0, 0, x, y);
  XSync(dpy(), False);
}

void key(unsigned long keysym, unsigned long modifier) {
  Display *d = dpy();
  // A keysym that no key of the current keyboard mapping carries is silently skipped.
  KeyCode kc = XKeysymToKeycode(d, keysym);
  if (!kc) return;
  // Keysyms on the shifted level of their key need Shift held.
  KeyCode shift = XkbKeycodeToKeysym(d, kc, 0, 0) != keysym ? XKeysymToKeycode(d, XK_Shift_L) : 0;
  KeyCode mod = modifier ? XKeysymToKeycode(d, modifier) : 0;
  // Modifiers go down before the key and come up after it, in reverse order, so none stays held
  // for later input.
  if (mod) XTestFakeKeyEvent(d, mod, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  if (mod) XTestFakeKeyEvent(d, mod, False, CurrentTime);
  XSync(d, False);
}

void type_text(const std::string &text) {
  // Printable ASCII characters are their own Latin-1 keysyms.
  for (char c : text)
    if (c >= 0x20 && c < 0x7f) key(static_cast<unsigned char>(c));
}

void click(Window win, int x, int y, unsigned button) {
  // Simulated button events act wherever the pointer is, so it has to be moved first.
  warp(win, x, y);
  XTestFakeButtonEvent(dpy(), button, True, CurrentTime);
  XTestFakeButtonEvent(dpy(), button, False, CurrentTime);
  XSync(dpy(), False);
}

// Sends the message a window manager sends when the user closes a window. The window is not
// destroyed here; its client decides what to do.
void send_wm_delete(Window win) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(dpy(), win, False, NoEventMask, &ev);
  XSync(dpy(), False);
}

}  // namespace e2e
