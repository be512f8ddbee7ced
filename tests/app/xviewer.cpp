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
  kill_child();
  if (!errpath_.empty()) unlink(errpath_.c_str());
  if (!vglog_.empty()) unlink(vglog_.c_str());
}

namespace {

bool memcheck_wanted() {
  const char *e = std::getenv("MEMSHADE_E2E_VALGRIND");
  return e && *e && std::strcmp(e, "0") != 0;
}

// The number after key in the log ("ERROR SUMMARY: 3 errors"), or -1.
long number_after(const std::string &log, const std::string &key) {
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
  if (errors != 0) why += "errors: " + std::to_string(errors) + "; ";
  if (definite > 0) why += "definitely lost: " + std::to_string(definite) + " bytes; ";
  if (indirect > 0) why += "indirectly lost: " + std::to_string(indirect) + " bytes; ";
  if (why.empty()) return "";
  return why + "log:\n" + log;
}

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
  reaped_ = false;
  status_ = -1;
  return true;
}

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
  if (reaped_ || pid <= 0) return;
  ::kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  reaped_ = true;
  status_ = -1;
}

bool Viewer::wait_exit(int *status) {
  if (pid <= 0) return false;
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
        if (mapped.size() < 2) return false;
        menubar = view = mapped[0];
        for (Window w : mapped) {
          if (geometry(w).y < geometry(menubar).y) menubar = w;
          if (geometry(w).y > geometry(view).y) view = w;
        }
        return menubar != view;
      },
      start_guard);
}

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
        found = dialog(title);
        return found || !running();
      },
      seconds);
  return found;
}

void Viewer::key_in(Window win, unsigned long keysym) {
  Rect r = geometry(win);
  warp(win, r.w / 2, r.h / 2);
  key(keysym);
}

void Viewer::key_in_view(unsigned long keysym) { key_in(view, keysym); }

std::string Viewer::stderr_text() const { return read_file(errpath_); }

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

std::string example(const char *name) { return std::string(MS_SOURCE_DIR) + "/examples/" + name; }

std::string copy_example(const TempDir &dir, const char *name) { return dir.write(name, read_file(example(name))); }

// --- Steps shared by the end-to-end tests ---

void start_viewer(Viewer &v, const std::vector<std::string> &args, const std::string &cwd) {
  ASSERT_NE(dpy(), nullptr) << "no X display";
  ASSERT_TRUE(v.start(args, cwd));
  ASSERT_TRUE(v.wait_window()) << "no main window; stderr:\n" << v.stderr_text();
}

Window open_dialog(Viewer &v, unsigned long keysym, const char *title) {
  v.key_in_view(keysym);
  return v.wait_dialog(title, v.start_guard);
}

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
  key(XK_Home);
  key(XK_k, XK_Control_L);  // kill to the end of the line
  type_text(text);
}

void expect_picture(Viewer &v, const Model &m, const View &vw, const char *what) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why))
      << what << ": " << why;
}

void expect_prompt(Viewer &v, const char *text) {
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, prompt_image(400, 400, text), {}, v.paint_guard, &why)) << text << ": " << why;
}

}  // namespace e2e
