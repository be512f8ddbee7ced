/*
 * Runs the viewer as a child process on an X display, feeds it synthetic input and compares its
 * windows pixel by pixel with pictures computed here. Viewer::start forks the program and
 * wait_window then finds its windows; top, form, menubar and view are usable only after that
 * succeeds. Input goes through XTest and results come back through grab, all over the single
 * connection that dpy() opens. On the expected side a Model is loaded in this process, rendered by
 * expected_map and completed with edges and markers by expected_picture. Because the viewer reacts
 * in its own time, checks are polled until they hold or a time limit passes.
 */
#include "xharness.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "util/numconv.h"
#include "widgets/xshades.h"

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

// The connection is opened on the first call and kept for the life of the process. If no display
// can be opened the result is null on every call, with no second attempt, so callers test it
// before using X.
Display *dpy() {
  static Display *d = [] {
    Display *p = XOpenDisplay(nullptr);
    if (p) XSetErrorHandler(ignore_x_error);
    return p;
  }();
  return d;
}

// The predicate runs at least once, even with a limit of 0, and once more after the limit has
// passed, so a condition that came true during the last sleep still counts. The time a slow
// predicate takes counts towards the limit but is not cut short.
bool poll_until(const std::function<bool()> &pred, double seconds) {
  auto t0 = Clock::now();
  for (;;) {
    if (pred()) return true;
    if (seconds_since(t0) > seconds) return pred();
    if (dpy()) XSync(dpy(), False);
    usleep(20000);
  }
}

// --- Windows ---

std::vector<Window> children(Window w) {
  // A window that has gone or has no children gives an empty list. The server lists children from
  // the bottom of the stacking order to the top, and the array it returns belongs to the caller.
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  std::vector<Window> out;
  if (XQueryTree(dpy(), w, &root, &parent, &kids, &n) && kids) {
    out.assign(kids, kids + n);
    XFree(kids);
  }
  return out;
}

// Every window comes before its own descendants. window_showing_text walks such a list backwards
// to meet inner windows first, so the order matters.
std::vector<Window> descendants(Window w) {
  std::vector<Window> out;
  for (Window c : children(w)) {
    out.push_back(c);
    for (Window d : descendants(c)) out.push_back(d);
  }
  return out;
}

// The position is relative to the parent window, not the screen; root_origin gives the latter. If
// the query fails, the Rect is returned as it was constructed.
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

void root_origin(Window w, int *x, int *y) {
  Window child;
  *x = *y = 0;
  // Letting the server translate the window's own (0, 0) takes all parents and their borders into
  // account, which adding up geometry() results would have to do by hand.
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

// Both strings must be present and equal. They are allocated separately by Xlib, so each is freed
// on its own, after the comparison has used them.
bool wm_class_is(Window w, const char *res_name, const char *res_class) {
  XClassHint hint{};
  if (!XGetClassHint(dpy(), w, &hint)) return false;
  bool same = hint.res_name && hint.res_class && !std::strcmp(hint.res_name, res_name) &&
              !std::strcmp(hint.res_class, res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return same;
}

// IsViewable requires the window and all its ancestors to be mapped; a mapped window inside an
// unmapped parent does not count.
bool viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable;
}

// --- Pixels ---

Image grab(Window win, int x, int y, int w, int h) {
  Image img;
  // A zero width or height asks for the size of the whole window. If the window has gone, the size
  // stays unusable and the empty image is returned just below.
  if (w == 0 || h == 0) {
    Rect r = geometry(win);
    w = r.w;
    h = r.h;
  }
  if (w <= 0 || h <= 0) return img;
  // The server refuses an area that reaches outside the window or a window that is not viewable.
  // That yields null and so an empty image, which differences() reports as a size mismatch and a
  // polling caller simply tries again.
  XImage *xi = XGetImage(dpy(), win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                         ZPixmap);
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
  // Waits until the server has carried out the fill, so that a grab through any connection
  // afterwards finds the new pixels.
  XSync(dpy(), False);
}

// Draws the text in black on white into an off-screen pixmap and reads it back, so the glyph
// shapes are the server's own. A pixel counts as ink when it differs from white. A null font means
// the default font of a graphics context; a named font that cannot be loaded gives an empty mask.
TextMask text_mask(const char *font, const char *text) {
  TextMask m;
  Display *d = dpy();
  Window root = DefaultRootWindow(d);
  GC gc = XCreateGC(d, root, 0, nullptr);  // default values, as the viewer's prompt uses
  XFontStruct *fs = nullptr;
  // Tells the two origins of fs apart for the release at the end. XQueryFont on a graphics context
  // opens no font, so there is none to close, while XLoadQueryFont opens one that XFreeFont must
  // close.
  bool loaded = false;
  if (font) {
    fs = XLoadQueryFont(d, font);
    loaded = fs != nullptr;
    if (fs) XSetFont(d, gc, fs->fid);
  } else {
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
  GC bg = XCreateGC(d, pm, 0, nullptr);
  XSetForeground(d, bg, WhitePixel(d, DefaultScreen(d)));
  XFillRectangle(d, pm, bg, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h));
  XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
  // XDrawString takes the y of the baseline, not of the top. With the baseline at the ascent, the
  // font's highest row falls on row 0 of the mask and its descent ends at the last row.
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
    // With no size, loops over the mask such as the one in prompt_image do nothing.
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

// Finds the text in any colour: the image pixel under the mask's first ink pixel sets the ink
// colour, then every ink pixel must have that colour and every other pixel must not. The
// background may therefore vary, but the text must be of one colour. The topmost, then leftmost
// match is reported; without a match px and py are left alone.
bool find_text(const Image &img, const TextMask &mask, int *px, int *py) {
  if (!mask.valid() || img.w < mask.w || img.h < mask.h) return false;
  size_t first = 0;
  while (first < mask.ink.size() && !mask.ink[first]) first++;
  if (first == mask.ink.size()) return false;  // a text without ink shows nowhere
  // Turns the index into a column and a row. With a mask 10 wide and the first ink at index 23, fx
  // is 3 and fy is 2.
  int fx = static_cast<int>(first % mask.w), fy = static_cast<int>(first / mask.w);
  // The bound is inclusive so that text touching the lower or right edge is found: an image 20
  // high and a mask 13 high are tried at offsets 0 to 7.
  for (int oy = 0; oy + mask.h <= img.h; oy++)
    for (int ox = 0; ox + mask.w <= img.w; ox++) {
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
      // Puts the baseline at y = 16 and the left edge at x = 8. With an ascent of 11 the mask's
      // first row lands on y = 5. Ink that falls outside the image is dropped.
      int px = 8 + x, py = 16 - m.ascent + y;
      if (m.ink[static_cast<size_t>(y) * m.w + x] && px >= 0 && py >= 0 && px < w && py < h) img.at(px, py) = 0;
    }
  return img;
}

// The mask is made once and only the window is grabbed anew at each poll. If no valid mask can be
// made, the answer is false at once, without waiting.
bool wait_text(Window win, const char *font, const char *text, double seconds) {
  TextMask m = text_mask(font, text);
  return m.valid() && poll_until([&] { return shows_text(grab(win), m); }, seconds);
}

// --- Input ---

void warp(Window win, int x, int y) {
  // With no source window the move is unconditional, and x and y count from the origin of win,
  // wherever it lies on the screen.
  XWarpPointer(dpy(), None, win, 0, 0, 0, 0, x, y);
  XSync(dpy(), False);
}

// Sends a full press and release to whatever window has the keyboard, so callers place the pointer
// first. A keysym that no key of the current layout produces is silently skipped. For 'A' the
// key's unshifted symbol is 'a', which differs, so Shift is added.
void key(unsigned long keysym, unsigned long modifier) {
  Display *d = dpy();
  KeyCode kc = XKeysymToKeycode(d, keysym);
  if (!kc) return;
  // Keysyms on the shifted level of their key need Shift held.
  KeyCode shift = XkbKeycodeToKeysym(d, kc, 0, 0) != keysym ? XKeysymToKeycode(d, XK_Shift_L) : 0;
  KeyCode mod = modifier ? XKeysymToKeycode(d, modifier) : 0;
  // Modifiers go down before the key and come up after it in reverse order, which leaves nothing
  // held for the next key. XTest reads the last argument as a delay, and CurrentTime is 0, so the
  // events follow at once.
  if (mod) XTestFakeKeyEvent(d, mod, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, kc, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  if (mod) XTestFakeKeyEvent(d, mod, False, CurrentTime);
  XSync(d, False);
}

// Characters outside the printable ASCII range, newline and tab among them, are dropped without
// notice. Other keys have to be sent with key().
void type_text(const std::string &text) {
  // Printable ASCII characters are their own Latin-1 keysyms.
  for (char c : text)
    if (c >= 0x20 && c < 0x7f) key(static_cast<unsigned char>(c));
}

void click(Window win, int x, int y, unsigned button) {
  // A synthetic button event carries no position; it happens wherever the pointer is, so the
  // pointer must be moved first.
  warp(win, x, y);
  XTestFakeButtonEvent(dpy(), button, True, CurrentTime);
  XTestFakeButtonEvent(dpy(), button, False, CurrentTime);
  XSync(dpy(), False);
}

// Sends the message a window manager sends when the user closes a window. It is only a request:
// the client decides what to do with it. With an empty event mask the event goes to the client
// that created the window.
void send_wm_delete(Window win) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy(), "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy(), "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy(), win, False, NoEventMask, &ev);
  XSync(dpy(), False);
}

// --- The viewer process ---

Viewer::~Viewer() {
  // The child is ended and reaped before its output files are removed, so it can no longer write
  // to them.
  kill_child();
  if (!errpath_.empty()) unlink(errpath_.c_str());
  if (!vglog_.empty()) unlink(vglog_.c_str());
}

namespace {

// Unset, empty and "0" all mean no; any other value means yes.
bool memcheck_wanted() {
  const char *e = std::getenv("MEMSHADE_E2E_VALGRIND");
  return e && *e && std::strcmp(e, "0") != 0;
}

// The number after key in the log ("ERROR SUMMARY: 3 errors"), or -1.
long number_after(const std::string &log, const std::string &key) {
  // The last occurrence is taken, so a later summary overrides an earlier one. For "definitely
  // lost: 1,024 bytes" the comma is skipped and the space ends the number, giving 1024.
  size_t p = log.rfind(key);
  if (p == std::string::npos) return -1;
  std::string rest = log.substr(p + key.size());
  std::string digits;
  for (char c : rest) {
    if (c == ',') continue;  // memcheck groups thousands
    if (c < '0' || c > '9') break;
    digits += c;
  }
  return digits.empty() ? -1 : std::stol(digits);
}

}  // namespace

// Returns an empty string when the run was without memcheck or had nothing to report, else the
// reasons followed by the whole log. Call it after the viewer has ended, as the summary is written
// at exit.
std::string Viewer::memcheck_problems() const {
  if (vglog_.empty()) return "";
  std::string log = read_file(vglog_);
  long errors = number_after(log, "ERROR SUMMARY: ");
  long definite = number_after(log, "definitely lost: ");
  long indirect = number_after(log, "indirectly lost: ");
  std::string why;
  // A missing error summary (-1) counts as a problem, since memcheck did not finish. The leak
  // lines below are absent when no memory was left at exit, so there -1 is fine and only a
  // positive number counts.
  if (errors != 0) why += "errors: " + std::to_string(errors) + "; ";
  if (definite > 0) why += "definitely lost: " + std::to_string(definite) + " bytes; ";
  if (indirect > 0) why += "indirectly lost: " + std::to_string(indirect) + " bytes; ";
  if (why.empty()) return "";
  return why + "log:\n" + log;
}

// A run passes only if the viewer ends by itself in time, not by a signal, with status 0 and
// without memcheck findings.
void expect_clean_exit(Viewer &v) {
  int st = -1;
  ASSERT_TRUE(v.wait_exit(&st)) << "the viewer did not exit; stderr:\n" << v.stderr_text();
  EXPECT_TRUE(WIFEXITED(st)) << "raw status " << st << "; stderr:\n" << v.stderr_text();
  if (WIFEXITED(st)) {
    EXPECT_EQ(WEXITSTATUS(st), 0) << v.stderr_text();
  }
  std::string problems = v.memcheck_problems();
  EXPECT_TRUE(problems.empty()) << problems;
}

// True means only that the child was forked. A failed chdir or exec shows up later as exit status
// 126 or 127, which wait_window notices as a viewer that is no longer running.
bool Viewer::start(const std::vector<std::string> &args, const std::string &cwd,
                   const std::vector<std::string> &wrapper) {
  if (!dpy()) return false;
  // A viewer that has just exited may still own windows until the server
  // has noticed; once it has, the next client can get the same resource
  // base and so the very same window ids, which must not count as old.
  Window root = DefaultRootWindow(dpy());
  poll_until(
      [&] {
        for (Window w : children(root)) {
          XClassHint hint{};
          if (!XGetClassHint(dpy(), w, &hint)) continue;
          bool ours = hint.res_class && !std::strcmp(hint.res_class, "Memshade");
          if (hint.res_name) XFree(hint.res_name);
          if (hint.res_class) XFree(hint.res_class);
          if (ours) return false;
        }
        return true;
      },
      start_guard);
  // These windows were there before the fork; the searches below skip them, so that only windows
  // created since then are taken for the viewer's.
  for (Window w : children(root)) before_.insert(w);
  char tmpl[] = "/tmp/memshade-e2e-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return false;
  errpath_ = tmpl;

  std::vector<std::string> all = wrapper;
  // An explicit wrapper takes the place of memcheck, even when the environment asks for it. vglog_
  // then stays empty and memcheck_problems reports nothing.
  if (all.empty() && memcheck_wanted()) {
    vglog_ = errpath_ + ".memcheck";
    all = {"valgrind",
           "--tool=memcheck",
           "--leak-check=full",
           "--show-leak-kinds=definite,indirect",
           "--errors-for-leak-kinds=definite,indirect",
           "--num-callers=40",
           "--suppressions=" MS_SOURCE_DIR "/tests/app/valgrind.supp",
           "--log-file=" + vglog_};
    // Everything runs some twenty to fifty times slower.
    start_guard *= 15;
    paint_guard *= 30;
    exit_guard *= 15;
  }
  all.push_back(MS_BINARY_DIR "/memshade");
  all.insert(all.end(), args.begin(), args.end());
  // The pointers refer to the strings inside all, so all must not change between here and the
  // exec. The same goes for envp and envs below.
  std::vector<char *> argv;
  for (auto &s : all) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  // Prepared here, so that the child only has to exec.
  std::vector<std::string> envs;
  for (char **e = environ; *e; e++) {
    // Including the '=' keeps names that merely begin alike apart: for "HOME=/x" n is 5, and an
    // override "HOMEDIR=..." does not match "HOME=". An inherited variable is left out when env
    // sets the same name, so that the child sees one value only.
    size_t n = std::strcspn(*e, "=") + 1;  // the name and its '='
    bool replaced = false;
    for (const auto &x : env) replaced |= x.compare(0, n, *e, n) == 0;
    if (!replaced) envs.push_back(*e);
  }
  envs.insert(envs.end(), env.begin(), env.end());
  std::vector<char *> envp;
  for (auto &s : envs) envp.push_back(const_cast<char *>(s.c_str()));
  envp.push_back(nullptr);

  pid = fork();
  if (pid < 0) {
    close(fd);
    return false;
  }
  if (pid == 0) {
    // Descriptor 2 now refers to the temporary file, which stderr_text reads by its path.
    dup2(fd, 2);
    close(fd);
    // _exit ends the child without running the exit handlers or flushing the stdio buffers it
    // inherited from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // The search along PATH is needed for "valgrind", which is given without a directory.
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(fd);
  reaped_ = false;
  status_ = -1;
  return true;
}

// Collects the exit status without blocking. The system hands it out once only, so it is kept in
// status_, and reaped_ stops any later call from waiting on a pid that may by then belong to
// another process.
bool Viewer::running() {
  if (reaped_) return false;
  int st = 0;
  if (waitpid(pid, &st, WNOHANG) == pid) {
    reaped_ = true;
    status_ = st;
  }
  return !reaped_;
}

void Viewer::kill_child() {
  // The test for pid <= 0 also covers a failed fork: kill() with -1 or 0 would signal a whole set
  // of processes instead of one child.
  if (reaped_ || pid <= 0) return;
  ::kill(pid, SIGKILL);
  int st = 0;
  // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
  waitpid(pid, &st, 0);
  reaped_ = true;
  status_ = -1;
}

// True only for a viewer that ended without kill_child. One still running after exit_guard seconds
// is killed, and *status is then left as it was.
bool Viewer::wait_exit(int *status) {
  if (pid <= 0) return false;
  auto t0 = Clock::now();
  for (;;) {
    if (!running()) {
      if (status) *status = status_;
      return status_ != -1;  // -1: it was killed by us, not an exit of its own
    }
    if (seconds_since(t0) > exit_guard) {
      kill_child();
      return false;
    }
    usleep(20000);
  }
}

bool Viewer::wait_window() {
  Window root = DefaultRootWindow(dpy());
  bool found = poll_until(
      [&] {
        // A dead viewer ends the polling early; top is still 0 in that case and the test after the
        // loop turns it into a failure.
        if (!running()) return true;
        for (Window w : children(root))
          if (!before_.count(w) && wm_class_is(w, "memshade", "Memshade") && viewable(w)) {
            top = w;
            return true;
          }
        return false;
      },
      start_guard);
  if (!found || !top) return false;
  // The shell's only child is the Form; its children are the bar and, below
  // it, the drawing area.
  return poll_until(
      [&] {
        auto kids = children(top);
        if (kids.size() != 1) return false;
        form = kids[0];
        std::vector<Window> mapped;
        for (Window w : children(form))
          if (viewable(w)) mapped.push_back(w);
        // The children are mapped one by one, so the search goes on until at least the bar and the
        // drawing area are there.
        if (mapped.size() < 2) return false;
        // Takes the highest window as the bar and the lowest as the drawing area. With children at
        // y = 0 and y = 30 these are menubar and view. While all still share one y, both stay the
        // same window and the polling continues.
        menubar = view = mapped[0];
        for (Window w : mapped) {
          if (geometry(w).y < geometry(menubar).y) menubar = w;
          if (geometry(w).y > geometry(view).y) view = w;
        }
        return menubar != view;
      },
      start_guard);
}

// Looks only at direct children of the root window, and the title must match exactly. A window
// manager that puts windows into frames of its own would hide them from this search and from
// wait_window.
Window Viewer::dialog(const char *title) const {
  for (Window w : children(DefaultRootWindow(dpy())))
    if (!before_.count(w) && w != top && viewable(w) && wm_name(w) == title) return w;
  return 0;
}

// Pop-up menus are included as well as dialogs, which pick_option relies on.
std::vector<Window> Viewer::new_toplevels() const {
  std::vector<Window> out;
  for (Window w : children(DefaultRootWindow(dpy())))
    if (!before_.count(w) && w != top && viewable(w)) out.push_back(w);
  return out;
}

Window Viewer::wait_dialog(const char *title, double seconds) {
  Window found = 0;
  poll_until(
      [&] {
        found = dialog(title);
        // Waiting for a dialog is pointless once the viewer has ended, so that stops the polling
        // too and 0 is returned.
        return found || !running();
      },
      seconds);
  return found;
}

void Viewer::key_in(Window win, unsigned long keysym) {
  Rect r = geometry(win);
  // With no explicit keyboard focus, X delivers keys to the window under the pointer, hence the
  // move to the middle of win.
  warp(win, r.w / 2, r.h / 2);
  key(keysym);
}

void Viewer::key_in_view(unsigned long keysym) { key_in(view, keysym); }

std::string Viewer::stderr_text() const {
  std::ifstream in(errpath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A grab of an outer window includes the pixels of its inner ones, so the outer one would match as
// well; the backward walk prevents that. x and y are relative to the window returned, and 0 means
// that none shows the text.
Window window_showing_text(const std::vector<Window> &wins, const char *text, int *x, int *y) {
  TextMask m = text_mask(kBoldFont, text);
  for (Window top : wins) {
    std::vector<Window> all = descendants(top);
    all.insert(all.begin(), top);
    // The innermost window that shows it is the widget that draws it.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (viewable(*it) && find_text(grab(*it), m, x, y)) return *it;
  }
  return 0;
}

// Works the menu as a user would: press on the button, drag to the entry while the button is held,
// release there. shown is the text the button has now, entry the one to choose.
void pick_option(Viewer &v, Window dlg, const char *shown, const char *entry) {
  int tx = 0, ty = 0;
  Window button = 0;
  ASSERT_TRUE(
      poll_until([&] { return (button = window_showing_text({dlg}, shown, &tx, &ty)) != 0; }, v.paint_guard))
      << "no option menu showing " << shown;
  warp(button, tx + 2, ty + 2);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  XSync(dpy(), False);
  Window menu = 0;
  bool popped = poll_until(
      [&] {
        std::vector<Window> popups;
        // The dialog itself is left out, since it could show the entry's text elsewhere and be
        // mistaken for the menu.
        for (Window w : v.new_toplevels())
          if (w != dlg) popups.push_back(w);
        return (menu = window_showing_text(popups, entry, &tx, &ty)) != 0;
      },
      v.paint_guard);
  if (popped) warp(menu, tx + 2, ty + 4);
  // Released in any case, so that a missing menu leaves no button held.
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  ASSERT_TRUE(popped) << "no menu with the entry " << entry;
  EXPECT_TRUE(wait_text(button, kBoldFont, entry, v.paint_guard)) << "the option menu does not show " << entry;
}

// --- The expected map ---

Model::~Model() { mdl_release(this); }

namespace {

// Keeps the loader's result for the test's message: the code and the
// argument the viewer's alert would show.
bool loaded(int r, const char *arg, std::string *error) {
  if (r == MDL_OK) return true;
  *error = "load result " + std::to_string(r) + (arg ? std::string(": ") + arg : "");
  return false;
}

const DATAFMT default_format;  // the viewer's defaults: names in the first record

}  // namespace

bool Model::show(const std::string &tab) {
  const char *arg = nullptr;
  return loaded(mdl_data(this, nullptr, tab.c_str(), &default_format, 0, 0, &arg), arg, &error);
}

// As from the command line: the neighbour count is the cluster set's and
// the graph is off, so no neighbour matrix is built.
bool Model::load(const std::string &cls, const std::string &tab) {
  const char *arg = nullptr;
  int nbcnt = 0;
  // The cluster set goes first because it fills in nbcnt, which the second call passes on. If it
  // fails, the table is not loaded.
  return loaded(mdl_ptlset(this, nullptr, cls.c_str(), &nbcnt, &arg), arg, &error) &&
         loaded(mdl_data(this, nullptr, tab.c_str(), &default_format, nbcnt, 0, &arg), arg, &error);
}

// Shows the first two attributes over their full ranges; with a single attribute, both axes use
// attribute 0. The model must already have its cluster set and ranges.
View initial_view(const Model &m) {
  View v;
  v.hatt = 0;
  v.vatt = m.attcnt > 1 ? 1 : 0;
  v.hmin = m.ranges[v.hatt].min;
  v.hmax = m.ranges[v.hatt].max;
  v.vmin = m.ranges[v.vatt].min;
  v.vmax = m.ranges[v.vatt].max;
  v.nbcnt = m.ptlset->neighbours;
  v.colcnt = m.ptlset->clusters;
  return v;
}

namespace {

// The view numbers attributes in its own way. map_fwd turns that number into the one the attribute
// set and the table use, whereas ranges, scales and offs are indexed by the view's number
// directly.
RNDAXES axes_of(const Model &m, const View &v) {
  return RNDAXES{m.map_fwd[v.hatt], m.map_fwd[v.vatt], v.hmin, v.hmax, v.vmin, v.vmax};
}

RNDGEOM geometry_of(const Model &m, const View &v, int w, int h) {
  RNDAXES ax = axes_of(m, v);
  // Scale and offset of the horizontal axis, then of the vertical one. They are passed only when
  // the cluster set was made from normalized data.
  double norm[4] = {m.scales[v.hatt], m.offs[v.hatt], m.scales[v.vatt], m.offs[v.vatt]};
  RNDGEOM g;
  rnd_geometry(&g, &ax, w, h, m.ptlset->normalized ? norm : nullptr);
  return g;
}

}  // namespace

// Passes the value through text with six significant digits, so 0.123456789 comes back as
// 0.123457. Needed wherever a number has been printed and read again.
double as_shown(double value) {
  char text[64];
  num_snprintf(text, sizeof text, "%g", value);
  return num_strtod(text, nullptr);
}

uint32_t shade_pixel(const View &v, int colour, int shade) {
  unsigned short rgb[3];
  shd_rgb(v.colcnt, v.white, v.shdcnt, v.angle, colour, shade, rgb);
  // Keeps the high byte of each 16-bit component: 0xffff, 0x8000, 0 becomes 0xff8000. This is the
  // pixel value only on a visual with 8 bits per colour and red in the highest byte.
  return static_cast<uint32_t>((rgb[0] >> 8) << 16 | (rgb[1] >> 8) << 8 | (rgb[2] >> 8));
}

Image expected_map(const Model &m, const View &v, int w, int h) {
  RNDAXES ax = axes_of(m, v);
  RNDGEOM g = geometry_of(m, v, w, h);
  // Changes the attribute set that the model points to, although m is const. A later call with
  // other axes moves the marks again.
  rnd_setmarks(m.attset, ax.hatt, ax.vatt);
  int n = m.ptlset->objects, c = m.ptlset->clusters;
  std::vector<double> dists(static_cast<size_t>(n + c));
  std::vector<int> nbids(static_cast<size_t>(n));
  // The context holds bare pointers into dists and nbids, so both vectors must keep their size and
  // outlive rnd_area.
  RNDCTX ctx{m.attset, m.ptlset, m.ptltab, ax.hatt, ax.vatt, v.nbcnt, shd_count(v.shdcnt), dists.data(),
             nbids.data()};
  std::vector<RNDPIX> out(static_cast<size_t>(w) * h);
  rnd_area(&ctx, &g, 0, 0, w, h, out.data());
  Image img;
  img.w = w;
  img.h = h;
  img.px.resize(out.size());
  // Without colours (colcnt 0) each pixel uses colour 0 and only the shade varies.
  for (size_t i = 0; i < out.size(); i++)
    img.px[i] = shade_pixel(v, v.colcnt > 0 ? out[i].cluster : 0, out[i].shade);
  return img;
}

// Gives one position per table row. A row that has no marker is recognised by RND_HIDDEN in xs,
// which callers must test before using either coordinate.
void marker_positions(const Model &m, const View &v, int w, int h, std::vector<int> *xs, std::vector<int> *ys) {
  RNDAXES ax = axes_of(m, v);
  RNDGEOM g = geometry_of(m, v, w, h);
  const TABLE *t = m.table;
  xs->assign(static_cast<size_t>(t->cnt), 0);
  ys->assign(static_cast<size_t>(t->cnt), 0);
  rnd_markers(t, &ax, &g, xs->data(), ys->data());
}

// Marks the pixels that markers may touch, for differences() to leave out. With size 7, half is 3
// and the square runs from 5 pixels before the position to 6 after it; parts outside the image are
// cut off.
std::vector<bool> marker_mask(const Model &m, const View &v, int w, int h) {
  std::vector<int> xs, ys;
  marker_positions(m, v, w, h, &xs, &ys);
  int n = static_cast<int>(xs.size());
  std::vector<bool> mask(static_cast<size_t>(w) * h, false);
  int half = v.size / 2;
  for (int j = 0; j < n; j++) {
    if (xs[j] == RND_HIDDEN) continue;
    // The outline of an arc in a d x d box reaches one pixel past the box;
    // one more keeps clear of the server's rounding.
    for (int y = ys[j] - half - 2; y <= ys[j] - half + v.size + 2; y++)
      for (int x = xs[j] - half - 2; x <= xs[j] - half + v.size + 2; x++)
        if (x >= 0 && y >= 0 && x < w && y < h) mask[static_cast<size_t>(y) * w + x] = true;
  }
  return mask;
}

namespace {

// What draw_edge needs, handed through the void pointer of rnd_edges. It only borrows the
// coordinate arrays.
struct Edges {
  Display *d;
  Drawable pm;
  GC gc;
  const int *xs, *ys;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<Edges *>(data);
  XDrawLine(e->d, e->pm, e->gc, e->xs[j], e->ys[j], e->xs[t], e->ys[t]);
}

}  // namespace

// Builds the picture in layers: the map, then the edges, then the markers. Lines and arcs are
// drawn by the X server itself in a pixmap, so their rounding need not be imitated here.
Image expected_picture(const Model &m, const View &v, int w, int h) {
  Image map = expected_map(m, v, w, h);  // also leaves the marks on the axis plane
  Display *d = dpy();
  int scr = DefaultScreen(d);
  unsigned depth = static_cast<unsigned>(DefaultDepth(d, scr));
  Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(w), static_cast<unsigned>(h), depth);
  GC gc = XCreateGC(d, pm, 0, nullptr);
  // Must come from malloc, as XDestroyImage releases it with free. Four bytes per pixel match the
  // 32-bit scanline unit passed below.
  char *data = static_cast<char *>(std::malloc(static_cast<size_t>(w) * h * 4));
  XImage *xi = XCreateImage(d, DefaultVisual(d, scr), depth, ZPixmap, 0, data, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), 32, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) XPutPixel(xi, x, y, map.at(x, y));
  XPutImage(d, pm, gc, xi, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XDestroyImage(xi);  // frees data

  const TABLE *t = m.table;
  std::vector<int> xs, ys;
  marker_positions(m, v, w, h, &xs, &ys);
  unsigned long border = v.border == 1 ? WhitePixel(d, scr) : BlackPixel(d, scr);
  if (v.graph == 1) {
    XSetForeground(d, gc, border);
    DISTMAT *dm = nullptr;
    // dm stays null when no neighbours are wanted or the matrix cannot be created; rnd_edges is
    // called in either case.
    if (v.nbcnt > 0 && (dm = dm_create(t->cnt, v.nbcnt))) dm_fromtab(dm, t);
    Edges e{d, pm, gc, xs.data(), ys.data()};
    rnd_edges(dm, t->cnt, xs.data(), draw_edge, &e);
    if (dm) dm_delete(dm);
  }
  int size = v.size, half = size / 2;
  unsigned long grey = named_pixel("grey");
  // Goes backwards so that where markers overlap, the one of the earlier row ends up on top. Each
  // is filled before its outline is drawn, since the fill would cover part of the outline.
  for (int j = t->cnt - 1; j >= 0; j--) {
    if (xs[j] == RND_HIDDEN) continue;
    XSetForeground(d, gc, grey);
    XFillArc(d, pm, gc, xs[j] - half, ys[j] - half, static_cast<unsigned>(size), static_cast<unsigned>(size), 0,
             360 * 64);
    XSetForeground(d, gc, border);
    XDrawArc(d, pm, gc, xs[j] - half, ys[j] - half, static_cast<unsigned>(size), static_cast<unsigned>(size), 0,
             360 * 64);
  }
  Image img = grab(pm, 0, 0, w, h);
  XFreeGC(d, gc);
  XFreePixmap(d, pm);
  return img;
}

// Returns the number of differing pixels, or -1 if the sizes differ. An empty mask compares
// everything; otherwise it needs one entry per pixel, and true means skip. Only the first five
// differences are described, appended to *where, so the caller clears it.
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
      if (where && n < 5) {
        char s[96];
        std::snprintf(s, sizeof s, "(%d,%d) 0x%06x not 0x%06x; ", x, y, got.px[i], want.px[i]);
        *where += s;
      }
      n++;
    }
  return n;
}

std::string example(const char *name) { return std::string(MS_SOURCE_DIR) + "/examples/" + name; }

bool wait_for_image(Window win, const Image &want, const std::vector<bool> &mask, double seconds,
                    std::string *why) {
  std::string last;
  bool same = poll_until(
      [&] {
        // Drops the report of the previous attempt, which differences() would otherwise extend at
        // each poll.
        last.clear();
        long n = differences(grab(win), want, mask, &last);
        // A size mismatch is -1 and keeps its own text without a count.
        if (n > 0) last = std::to_string(n) + " pixels differ: " + last;
        return n == 0;
      },
      seconds);
  if (why) *why = last;
  return same;
}

uint32_t named_pixel(const char *name) {
  XColor shown, exact;
  Display *d = dpy();
  // On failure the result has bits set above the 24 colour bits, so it equals no pixel made by
  // shade_pixel.
  if (!XAllocNamedColor(d, DefaultColormap(d, DefaultScreen(d)), name, &shown, &exact)) return 0xffffffffu;
  return static_cast<uint32_t>(shown.pixel);
}

// Binary mode keeps every byte as it is. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TempDir::TempDir() {
  char tmpl[] = "/tmp/memshade-e2e-dir-XXXXXX";
  // mkdtemp creates the directory and replaces the X's by a unique name. If it fails, path_ stays
  // empty and the destructor removes nothing.
  if (mkdtemp(tmpl)) path_ = tmpl;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  // The overload with an error code does not throw, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Replaces an existing file of that name and returns the full path. The stream is closed on
// return, so the contents can be read at once.
std::string TempDir::write(const std::string &name, const std::string &contents) const {
  std::string p = path_ + "/" + name;
  std::ofstream out(p, std::ios::binary);
  out << contents;
  return p;
}

std::string TempDir::copy_example(const char *name) const { return write(name, read_file(example(name))); }

// --- Steps shared by the end-to-end tests ---

void start_viewer(Viewer &v, const std::vector<std::string> &args, const std::string &cwd) {
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for a
  // fatal failure itself.
  ASSERT_NE(dpy(), nullptr) << "no X display";
  ASSERT_TRUE(v.start(args, cwd));
  ASSERT_TRUE(v.wait_window()) << "no main window; stderr:\n" << v.stderr_text();
}

void load_model(Model &m, const std::string &name) {
  ASSERT_TRUE(m.load(example((name + ".cls").c_str()), example((name + ".tab").c_str()))) << m.error;
}

// Returns 0 if the dialog does not appear in time or the viewer ends first.
Window open_dialog(Viewer &v, unsigned long keysym, const char *title) {
  v.key_in_view(keysym);
  return v.wait_dialog(title, v.start_guard);
}

void replace_text(Window dlg, const std::string &text) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  // Home first, because the kill that follows removes only what lies behind the cursor.
  key(XK_Home);
  key(XK_k, XK_Control_L);  // kill to the end of the line
  type_text(text);
}

void expect_picture(Viewer &v, const Model &m, const View &vw, const char *what) {
  std::string why;
  // The drawing area must be exactly 400 x 400, as another size never matches. No mask is given,
  // so markers and edges are compared too.
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << what << ": " << why;
}

void expect_prompt(Viewer &v, const char *text) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, prompt_image(400, 400, text), {}, v.paint_guard, &why)) << text << ": " << why;
}

}  // namespace e2e
