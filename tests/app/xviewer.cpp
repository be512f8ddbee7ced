// Support for the end-to-end tests: the viewer process, the files a test
// gives it, and the steps the tests share (see xharness.h).
#include "xharness.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace e2e {

// --- The viewer process ---

Viewer::~Viewer() {
  // The process goes first: once kill_child has waited for it, nothing is still writing to the
  // files unlinked below. Where the exit was already collected, kill_child returns at once.
  kill_child();
  if (!errpath_.empty()) unlink(errpath_.c_str());
  if (!vglog_.empty()) unlink(vglog_.c_str());
}

namespace {

// Unset, empty and "0" all mean no; any other value, even "no", turns memcheck on.
bool memcheck_wanted() {
  const char *e = std::getenv("MEMSHADE_E2E_VALGRIND");
  return e && *e && std::strcmp(e, "0") != 0;
}

// The number after key in the log ("ERROR SUMMARY: 3 errors"), or -1.
long number_after(const std::string &log, const std::string &key) {
  // The last occurrence counts, so a summary repeated in the log gives its final figure. "1,234
  // bytes" yields 1234: the comma is skipped and the blank ends the number.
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

std::string Viewer::memcheck_problems() const {
  if (vglog_.empty()) return "";
  std::string log = read_file(vglog_);
  long errors = number_after(log, "ERROR SUMMARY: ");
  long definite = number_after(log, "definitely lost: ");
  long indirect = number_after(log, "indirectly lost: ");
  std::string why;
  // Unlike the two leak counts, -1 is a problem here: a log without an error summary means
  // memcheck never finished. The leak lines may be missing rightly, as memcheck omits them when
  // every block was freed.
  if (errors != 0) why += "errors: " + std::to_string(errors) + "; ";
  if (definite > 0) why += "definitely lost: " + std::to_string(definite) + " bytes; ";
  if (indirect > 0) why += "indirectly lost: " + std::to_string(indirect) + " bytes; ";
  if (why.empty()) return "";
  return why + "log:\n" + log;
}

// Waits before reading the log, since memcheck writes its summary only as the process ends. A
// viewer that had to be killed stops the check at the first assertion.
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

// True means only that the process was launched; wait_window finds its windows. A wrapper given by
// the caller takes the place of valgrind, whatever the environment says.
bool Viewer::start(const std::vector<std::string> &args, const std::string &cwd,
                   const std::vector<std::string> &wrapper) {
  if (!dpy()) return false;
  // A viewer that has just exited may still own windows until the server
  // has noticed; once it has, the next client can get the same resource
  // base and so the very same window ids, which must not count as old.
  Window root = DefaultRootWindow(dpy());
  // The outcome is not checked: if such windows outlast the guard, the start goes ahead and they
  // are recorded as old ones below.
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
  // Must come before the launch: wait_window, dialog and new_toplevels tell the viewer's windows
  // from others by their absence from this set.
  for (Window w : children(root)) before_.insert(w);
  char tmpl[] = "/tmp/memshade-e2e-XXXXXX";
  int fd = mkostemp(tmpl, O_CLOEXEC);
  if (fd < 0) return false;
  errpath_ = tmpl;

  std::vector<std::string> all = wrapper;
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
    // The wait for old windows above ran with the unscaled guard; the waits after the launch use
    // these longer ones.
    paint_guard *= 30;
    exit_guard *= 15;
  }
  all.push_back(MS_BINARY_DIR "/memshade");
  all.insert(all.end(), args.begin(), args.end());
  RunOptions o;
  o.cwd = cwd;
  o.env = env;
  pid = start_program(all, o, -1, fd);
  close(fd);
  if (pid < 0) return false;
  // From here on there is a child to collect, which running, kill_child and the destructor learn
  // from this flag.
  reaped_ = false;
  status_ = -1;
  return true;
}

bool Viewer::running() {
  if (reaped_) return false;
  int st = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid just once, when it has ended.
  // The status is therefore kept, and reaped_ stops a later call from waiting for or signalling a
  // pid the system may have given to another process.
  if (waitpid(pid, &st, WNOHANG) == pid) {
    reaped_ = true;
    status_ = st;
  }
  return !reaped_;
}

void Viewer::kill_child() {
  if (reaped_ || pid <= 0) return;
  ::kill(pid, SIGKILL);
  // This wait may block, but SIGKILL cannot be caught or ignored, so it ends soon and leaves no
  // zombie.
  int st = 0;
  waitpid(pid, &st, 0);
  reaped_ = true;
  status_ = -1;
}

bool Viewer::wait_exit(int *status) {
  if (pid <= 0) return false;
  // The polling itself collects the exit, through running. On a timeout the child is killed and
  // *status stays untouched.
  if (!poll_until([&] { return !running(); }, exit_guard)) {
    kill_child();
    return false;
  }
  if (status) *status = status_;
  return status_ != -1;  // -1: it was killed by us, not an exit of its own
}

bool Viewer::wait_window() {
  Window root = DefaultRootWindow(dpy());
  bool found = poll_until(
      [&] {
        // An exited viewer ends the wait early instead of using up the guard; top is then still 0,
        // which the test after the poll turns into failure.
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
  // The shell's only child is the Form; its children are the bar at the
  // top, the drawing area (the one that takes the pointer's buttons, for
  // zoom and pan) and the additions around it.
  return poll_until(
      [&] {
        // The tree may be looked at while it is still being built, so every round starts from
        // nothing and fails until both the bar and a separate drawing area are viewable.
        auto kids = children(top);
        if (kids.size() != 1) return false;
        form = kids[0];
        menubar = view = 0;
        for (Window w : children(form)) {
          if (!viewable(w)) continue;
          if (!menubar || geometry(w).y < geometry(menubar).y) menubar = w;
          XWindowAttributes a;
          // all_event_masks joins the selections of all clients, so the viewer's own interest in
          // buttons is visible from this process; your_event_mask would show only the test's.
          if (XGetWindowAttributes(dpy(), w, &a) && (a.all_event_masks & ButtonPressMask)) view = w;
        }
        if (!view || view == menubar) return false;
        find_additions();
        return true;
      },
      start_guard);
}

void Viewer::find_additions() {
  axis_left = axis_bottom = legend = status = 0;
  const Rect v = geometry(view);
  // X gives a window's width without its border but its position with it, hence twice the border:
  // x 50, width 400 and border 1 put the right neighbour at 452.
  const int right = v.x + v.w + 2 * v.border, below = v.y + v.h + 2 * v.border;
  std::vector<Window> others;
  for (Window w : children(form))
    if (w != view && w != menubar && viewable(w)) others.push_back(w);
  // The left axis and the legend are found first because the second pass depends on them: a bottom
  // axis is accepted only beside a left one. Without a frame, a strip at x 0 below the drawing
  // area is the status line. Whatever is not found stays 0.
  for (Window w : others) {
    Rect r = geometry(w);
    if (r.y == v.y && r.x + r.w + 2 * r.border == v.x) axis_left = w;
    else if (r.y == v.y && r.x == right) legend = w;
  }
  // The frame's strips come together; the status line spans the window.
  for (Window w : others) {
    Rect r = geometry(w);
    if (axis_left && r.y == below && r.x == v.x) axis_bottom = w;
    else if (w != axis_left && w != legend && r.x == 0 && r.y >= below) status = w;
  }
}

// Looks only at direct children of the root, so it relies on no window manager putting the windows
// into frames of its own.
Window Viewer::dialog(const char *title) const {
  for (Window w : children(DefaultRootWindow(dpy())))
    if (!before_.count(w) && w != top && viewable(w) && wm_name(w) == title) return w;
  return 0;
}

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
        // Gives up as soon as the viewer is gone, so 0 can mean a timeout or an exit.
        found = dialog(title);
        return found || !running();
      },
      seconds);
  return found;
}

void Viewer::key_in(Window win, unsigned long keysym) {
  Rect r = geometry(win);
  // With no window manager to assign the focus, keys go to the window under the pointer, so the
  // pointer has to be there first.
  warp(win, r.w / 2, r.h / 2);
  key(keysym);
}

void Viewer::key_in_view(unsigned long keysym) { key_in(view, keysym); }

std::string Viewer::stderr_text() const { return read_file(errpath_); }

// One press, drag and release, as the menu is up only while the button is held. tx and ty hold the
// text's place in the button at first, then its place in the menu. Returns the button, not the
// menu, so that pick_option can read its new label.
Window pick_entry(Viewer &v, Window win, const char *shown, const char *entry) {
  int tx = 0, ty = 0;
  Window button = 0;
  EXPECT_TRUE(
      poll_until([&] { return (button = window_showing_text({win}, shown, &tx, &ty)) != 0; }, v.paint_guard))
      << "no button showing " << shown;
  if (!button) return 0;
  warp(button, tx + 2, ty + 2);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  XSync(dpy(), False);
  Window menu = 0;
  bool popped = poll_until(
      [&] {
        std::vector<Window> popups;
        for (Window w : v.new_toplevels())
          if (w != win) popups.push_back(w);
        // The sheet itself is left out above, since it may show the same text as the entry.
        return (menu = window_showing_text(popups, entry, &tx, &ty)) != 0;
      },
      v.paint_guard);
  if (popped) warp(menu, tx + 2, ty + 4);
  // Released in any case, so that a missing menu leaves no button held.
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  EXPECT_TRUE(popped) << "no menu with the entry " << entry;
  return popped ? button : 0;
}

void pick_option(Viewer &v, Window dlg, const char *shown, const char *entry) {
  Window button = pick_entry(v, dlg, shown, entry);
  ASSERT_NE(button, 0u);
  EXPECT_TRUE(wait_text(button, kBoldFont, entry, v.paint_guard)) << "the option menu does not show " << entry;
}

void pick_menu(Viewer &v, const char *title, const char *entry) {
  int tx = 0, ty = 0;
  Window button = 0;
  ASSERT_TRUE(poll_until([&] { return (button = window_showing_text({v.menubar}, title, &tx, &ty)) != 0; },
                         v.paint_guard))
      << "no menu title " << title;
  warp(button, tx + 2, ty + 2);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  XSync(dpy(), False);
  Window menu = 0;
  bool popped = poll_until([&] { return (menu = window_showing_text(v.new_toplevels(), entry, &tx, &ty)) != 0; },
                           v.paint_guard);
  if (popped) warp(menu, tx + 2, ty + 4);
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  ASSERT_TRUE(popped) << "no entry " << entry << " in the menu " << title;
  // Waiting until it is gone keeps a following search through new_toplevels from finding this old
  // menu.
  ASSERT_TRUE(poll_until([&] { return !viewable(menu); }, v.paint_guard)) << "the menu stays up";
}

std::string example(const char *name) { return std::string(MS_SOURCE_DIR) + "/examples/" + name; }

std::string copy_example(const TempDir &dir, const char *name) { return dir.write(name, read_file(example(name))); }

// --- Steps shared by the end-to-end tests ---

void start_viewer(Viewer &v, const std::vector<std::string> &args, const std::string &cwd) {
  // A failed ASSERT leaves only this function, so a caller that cannot go on without a window has
  // to check HasFatalFailure itself.
  ASSERT_NE(dpy(), nullptr) << "no X display";
  ASSERT_TRUE(v.start(args, cwd));
  ASSERT_TRUE(v.wait_window()) << "no main window; stderr:\n" << v.stderr_text();
}

Window open_dialog(Viewer &v, unsigned long keysym, const char *title) {
  v.key_in_view(keysym);
  return v.wait_dialog(title, v.start_guard);
}

void dismiss_alert(Viewer &v, const char *text) { dismiss_alert(v, std::vector<std::string>{text}); }

// Needs at least one line, because the failure message quotes the first.
void dismiss_alert(Viewer &v, const std::vector<std::string> &lines) {
  Window alert = v.wait_dialog("Alert", v.start_guard);
  ASSERT_NE(alert, 0u) << "no alert for \"" << lines.at(0) << "\"; running: " << v.running() << "; stderr:\n"
                       << v.stderr_text();
  for (const std::string &line : lines) EXPECT_TRUE(wait_text(alert, kBoldFont, line.c_str(), v.paint_guard)) << line;
  send_wm_delete(alert);
  ASSERT_TRUE(poll_until([&] { return !viewable(alert); }, v.start_guard));
}

// A null from leaves the sheet's option as it is, and to is then unused.
void set_neighbours(Viewer &v, const char *count, const char *from, const char *to) {
  Window dlg = open_dialog(v, XK_n, "Neighbors...");
  ASSERT_NE(dlg, 0u) << "no neighbours sheet";
  replace_text(dlg, count);
  if (from) {
    ASSERT_NO_FATAL_FAILURE(pick_option(v, dlg, from, to));
  }
  v.key_in(dlg, XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard)) << "the sheet stays up";
}

void replace_text(Window dlg, const std::string &text) {
  Rect r = geometry(dlg);
  warp(dlg, r.w / 2, r.h / 2);
  // The kill removes only what is right of the cursor: with the cursor after "12", typing 5
  // without Home would give "125".
  key(XK_Home);
  key(XK_k, XK_Control_L);  // kill to the end of the line
  type_text(text);
}

void expect_picture(Viewer &v, const Model &m, const View &vw, const char *what) {
  // The expected picture is 400 x 400, so the drawing area must have that size. A mismatch does
  // not end the test.
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << what << ": " << why;
}

void choose_file(Viewer &v, unsigned long keysym, const char *title, const std::string &name) {
  Window sel = open_dialog(v, keysym, title);
  ASSERT_NE(sel, 0u) << "no window titled \"" << title << "\"";
  Rect r = geometry(sel);
  warp(sel, r.w / 2, r.h / 2);
  type_text(name);
  key(XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(sel); }, v.start_guard)) << title << " stays up";
}

void expect_repainted(Viewer &v, const Model &m, const View &vw, const char *what) {
  // Without this, the picture already on the screen would match at once and the check would pass
  // with no repaint at all.
  fill(v.view, 0, 0, 400, 400, 0xff00ff);  // a colour no picture here has
  v.key_in_view(XK_r);
  expect_picture(v, m, vw, what);
}

void expect_prompt(Viewer &v, const char *text) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, prompt_image(400, 400, text), {}, v.paint_guard, &why)) << text << ": " << why;
}

}  // namespace e2e
