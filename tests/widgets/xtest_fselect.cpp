// The file selector in this process, on a real X server: widgets, keys and
// clicks (through XTest), the callback contract, and the directory and
// filter kept from one use to the next.
#include <gtest/gtest.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/ShellP.h>
#include <X11/StringDefs.h>
#include <X11/XKBlib.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/ListP.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "widgets/fselect.h"
#include "xfixture_dialogs.h"

namespace {

XtAppContext app;
Display *dpy;
Widget top;

String fallback[] = {
    const_cast<String>("*pathLabel.label: Directory/Filter"),
    const_cast<String>("*listLabel.label: Files"),
    const_cast<String>("*update.label: Update"),
    const_cast<String>("*fileLabel.label: Selection"),
    const_cast<String>("*ok.label: Ok"),
    const_cast<String>("*cancel.label: Cancel"),
    const_cast<String>("*ok.accelerators: !Alt<Key>o: set()notify()unset()"),
    const_cast<String>("*cancel.accelerators: !Alt<Key>c: set()notify()unset()"),
    nullptr,
};

// What the selector's callback was given, and what it saw then.
struct Closed {
  int calls = 0;
  Widget w = nullptr;
  int ok = -1;
  bool null_path = false;
  std::string path;
  const char *given = nullptr;  // the path pointer itself
  bool shell_up = true;
  std::vector<std::string> list;
};
Closed closed;

Widget shell() { return XtNameToWidget(top, "fileSelect"); }
Widget part(const char *name) { return XtNameToWidget(shell(), name); }

bool popped_up() {
  Widget s = shell();
  return s && reinterpret_cast<ShellWidget>(s)->shell.popped_up;
}

std::vector<std::string> list_items() {
  String *items = nullptr;
  int n = 0;
  XtVaGetValues(part("*list"), XtNlist, &items, XtNnumberStrings, &n, nullptr);
  return {items, items + n};
}

void on_closed(Widget w, int ok, const char *path) {
  closed.calls++;
  closed.w = w;
  closed.ok = ok;
  closed.null_path = !path;
  closed.path = path ? path : "";
  closed.given = path;
  closed.shell_up = popped_up();
  closed.list = list_items();
}

void pump() {
  XSync(dpy, False);
  while (XtAppPending(app)) XtAppProcessEvent(app, XtIMAll);
}

// Processes events until cond holds; bounded, so a fault fails instead of hanging.
template <class F>
bool wait_for(F cond) {
  for (int i = 0; i < 500; i++) {
    pump();
    if (cond()) return true;
    usleep(10000);
  }
  return false;
}

bool viewable() {
  Widget s = shell();
  if (!s || !XtIsRealized(s)) return false;
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, XtWindow(s), &a) && a.map_state == IsViewable;
}

std::string text(const char *name) {
  String s = nullptr;
  XtVaGetValues(part(name), XtNstring, &s, nullptr);
  return s ? s : "";
}

void set_text(const char *name, const std::string &s) { XtVaSetValues(part(name), XtNstring, s.c_str(), nullptr); }

std::string cwd() {
  char buf[4097];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Opens the selector and waits until it is on the screen.
void open(const char *title, const char *path, const char *file) {
  closed = Closed{};
  ASSERT_EQ(fselect(top, title, path, file, on_closed), 0);
  ASSERT_TRUE(wait_for(viewable));
}

// --- XTest input ---

void pointer_to(Widget w, int x, int y) {
  int rx, ry;
  Window child;
  XTranslateCoordinates(dpy, XtWindow(w), DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, 0);
  pump();
}

// Clicks button 1 `times` times in quick succession.  The first press is held
// back by more than the multi-click time, so a click never continues the
// series of the one before.
void click(int times = 1) {
  unsigned long apart = static_cast<unsigned long>(XtGetMultiClickTime(dpy)) + 50;
  for (int i = 0; i < times; i++) {
    XTestFakeButtonEvent(dpy, 1, True, i == 0 ? apart : 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
  }
  pump();
}

void click_in(Widget w) {
  Dimension wd = 0, ht = 0;
  XtVaGetValues(w, XtNwidth, &wd, XtNheight, &ht, nullptr);
  pointer_to(w, wd / 2, ht / 2);
  click();
}

// Presses ks with the given modifier keys held.
void key(KeySym ks, std::vector<KeySym> mods = {}) {
  KeyCode kc = XKeysymToKeycode(dpy, ks);
  if (ks < 0x80 && XkbKeycodeToKeysym(dpy, kc, 0, 0) != ks) mods.push_back(XK_Shift_L);
  for (KeySym m : mods) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), True, 0);
  XTestFakeKeyEvent(dpy, kc, True, 0);
  XTestFakeKeyEvent(dpy, kc, False, 0);
  for (KeySym m : mods) XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, m), False, 0);
  pump();
}

void type(const std::string &s) {
  for (char c : s) key(static_cast<unsigned char>(c));  // printable ASCII keysyms are the codes
}

// Points at entry i of the list (a vertical list fills its columns downwards).
void pointer_to_entry(int i) {
  auto *lw = reinterpret_cast<ListWidget>(part("*list"));
  int rows = lw->list.nrows > 0 ? lw->list.nrows : 1;
  int x = lw->list.internal_width + (i / rows) * lw->list.col_width + 4;
  int y = lw->list.internal_height + (i % rows) * lw->list.row_height + lw->list.row_height / 2;
  pointer_to(part("*list"), x, y);
}

// A list click as the List reports it.
void list_pick(const char *entry) {
  XawListReturnStruct ret{const_cast<String>(entry), 0};
  XtCallCallbacks(part("*list"), XtNcallback, &ret);
}

// What the standard error stream receives while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    char tmpl[] = "/tmp/fselx-err-XXXXXX";
    fd_ = mkstemp(tmpl);
    if (fd_ < 0) return;
    unlink(tmpl);
    std::fflush(stderr);
    saved_ = dup(2);
    dup2(fd_, 2);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
    if (fd_ >= 0) close(fd_);
  }
  std::string text() const {
    std::fflush(stderr);
    std::string out;
    char buf[512];
    ssize_t n;
    for (off_t at = 0; (n = pread(fd_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<size_t>(n));
    return out;
  }

 private:
  int fd_ = -1, saved_ = -1;
};

// --- a scratch directory tree ---

class Tree {
 public:
  std::string operator/(const std::string &rel) const { return root_ + rel; }
  const std::string &root() const { return root_; }
  void files(std::initializer_list<const char *> names) {
    for (const char *n : names) {
      std::filesystem::path p = root_ + n;
      std::filesystem::create_directories(p.parent_path());
      if (p.filename().empty()) continue;  // "dir/" makes only the directory
      FILE *f = std::fopen(p.c_str(), "w");
      if (f) std::fclose(f);
    }
  }

 private:
  TempDir dir_{"fselx"};
  std::string root_ = dir_.path() + "/";
};

class Selector : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XtToolkitInitialize();
    app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, fallback);
    int argc = 1;
    char name[] = "xtest_fselect";
    char *argv[] = {name, nullptr};
    dpy = XtOpenDisplay(app, nullptr, "xtest_fselect", "Memshade", nullptr, 0, &argc, argv);
    if (!dpy) return;
    top = XtVaAppCreateShell("xtest_fselect", "Memshade", applicationShellWidgetClass, dpy, XtNwidth, 200,
                             XtNheight, 100, XtNx, 40, XtNy, 30, nullptr);
    XtRealizeWidget(top);
    XSync(dpy, False);
  }
  void SetUp() override {
    ASSERT_NE(dpy, nullptr) << "no X display";
    before_ = cwd();
  }
  void TearDown() override {
    if (popped_up()) XtCallCallbacks(part("*cancel"), XtNcallback, nullptr);
    pump();
    EXPECT_EQ(cwd(), before_);  // the selector never leaves the working directory changed
  }
  std::string before_;
};

TEST_F(Selector, OpensWithTitleListingAndSelection) {
  Tree t;
  t.files({"b.tab", "a.tab", "c.dat", ".hidden.tab", "sub/"});
  const std::string start = t / "*.tab";
  open("Load Data...", start.c_str(), "some/where/start.tab");

  char *title = nullptr;
  ASSERT_TRUE(XFetchName(dpy, XtWindow(shell()), &title));
  EXPECT_STREQ(title, "Load Data...");
  XFree(title);
  EXPECT_EQ(text("*path"), start);
  EXPECT_EQ(text("*file"), "start.tab");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "a.tab", "b.tab", "sub/"}));

  for (const char *name : {"*form", "*pathLabel", "*path", "*listLabel", "*update", "*listView", "*list",
                           "*fileLabel", "*file", "*ok", "*cancel"})
    EXPECT_NE(part(name), nullptr) << name;
  String label = nullptr;
  XtVaGetValues(part("*pathLabel"), XtNlabel, &label, nullptr);
  EXPECT_STREQ(label, "Directory/Filter");
  // It may grow but not shrink below its first size.
  Dimension w = 0, h = 0;
  int minw = 0, minh = 0;  // window-manager hints are ints
  XtVaGetValues(shell(), XtNwidth, &w, XtNheight, &h, XtNminWidth, &minw, XtNminHeight, &minh, nullptr);
  EXPECT_GT(w, 0);
  EXPECT_EQ(minw, w);
  EXPECT_EQ(minh, h);

  // Cancel: popped down and the names freed before the callback runs.
  XtCallCallbacks(part("*cancel"), XtNcallback, nullptr);
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 0);
  EXPECT_TRUE(closed.null_path);
  EXPECT_EQ(closed.w, part("*cancel"));
  EXPECT_FALSE(closed.shell_up);
  EXPECT_EQ(closed.list, (std::vector<std::string>{""}));
}

TEST_F(Selector, StartPathsAreSplitAtTheLastSlash) {
  Tree t;
  t.files({"x.dat", "y.txt", "d/"});
  struct Case {
    std::string start, path_field;
    std::vector<std::string> list;
  };
  const std::vector<Case> cases = {
      {t / "", t / "", {"../", "d/", "x.dat", "y.txt"}},    // empty filter: every visible entry
      {t / "?.dat", t / "?.dat", {"../", "d/", "x.dat"}},
      {t / "none/*.dat", t / "none/*.dat", {""}},            // cannot be listed: empty list
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    open("t", c.start.c_str(), nullptr);
    EXPECT_EQ(text("*path"), c.path_field);
    EXPECT_EQ(list_items(), c.list);
    EXPECT_EQ(text("*file"), "");
  }
  // Without any "/" the directory is the root and the text the filter.
  open("t", "*.nothing-has-this", nullptr);
  EXPECT_EQ(text("*path"), "/*.nothing-has-this");
  EXPECT_EQ(list_items().front(), "../");
  // The empty start path is the working directory with the current filter.
  ASSERT_EQ(chdir(t.root().c_str()), 0);
  open("t", "", nullptr);
  EXPECT_EQ(text("*path"), cwd() + "/*.nothing-has-this");
  ASSERT_EQ(chdir(before_.c_str()), 0);
}

TEST_F(Selector, ClicksInTheListMoveAroundAndArmTheDoubleClick) {
  Tree t;
  t.files({"top.tab", "sub/inner.tab", "sub/deep/"});
  open("t", (t / "*.tab").c_str(), "keep.tab");

  list_pick("sub/");  // entered; the selection stays
  EXPECT_EQ(text("*path"), t / "sub/*.tab");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "deep/", "inner.tab"}));
  EXPECT_EQ(text("*file"), "keep.tab");
  list_pick("../");
  EXPECT_EQ(text("*path"), t / "*.tab");
  list_pick("");  // nothing
  EXPECT_EQ(text("*path"), t / "*.tab");
  XtCallActionProc(part("*list"), "fs_dclick", nullptr, nullptr, 0);  // not armed
  EXPECT_EQ(closed.calls, 0);

  list_pick("top.tab");
  EXPECT_EQ(text("*file"), "top.tab");
  XtCallActionProc(part("*list"), "fs_dclick", nullptr, nullptr, 0);
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.w, part("*list"));
  EXPECT_EQ(closed.path, t / "top.tab");

  // ".." of the root is the root.
  open("t", "/*.none", nullptr);
  list_pick("../");
  EXPECT_EQ(text("*path"), "/*.none");
}

// A directory that cannot be opened or fully examined: the message names it
// on the standard error stream (one text for the path field, another for
// the list), the list is empty and the path field keeps what failed.
TEST_F(Selector, UnreadableDirectoriesAreReportedAndListNothing) {
  Tree t;
  t.files({"plain", "broken/", "gone/"});
  std::filesystem::create_symlink(t / "nowhere", t / "broken/dangling");  // makes broken/ unlistable
  struct Case {
    const char *what;
    bool from_list;       // else typed into the path field and Update pressed
    const char *entry;    // the path text's directory, or the list entry
    bool remove_first;    // the directory goes after it was listed
    const char *message;  // followed by the directory and a line end
  };
  const Case cases[] = {
      {"a file as a path component", false, "plain/", false, "cannot open/read "},
      {"a dangling link inside", false, "broken/", false, "cannot open/read "},
      {"a missing directory", false, "none/", false, "cannot open/read "},
      {"a dangling link inside", true, "broken/", false, "cannot open "},
      {"removed after it was listed", true, "gone/", true, "cannot open "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.from_list ? " (list)" : " (path field)"));
    if (!std::filesystem::exists(t / "gone/")) std::filesystem::create_directory(t / "gone/");
    open("t", (t / "*").c_str(), nullptr);
    ASSERT_EQ(list_items(), (std::vector<std::string>{"../", "broken/", "gone/", "plain"}));
    std::string dir = t / c.entry;
    std::string err;
    {
      StderrCapture cap;
      if (c.remove_first) std::filesystem::remove(dir);
      if (c.from_list) {
        list_pick(c.entry);
      } else {
        set_text("*path", dir + "*");
        click_in(part("*update"));
      }
      err = cap.text();
    }
    EXPECT_EQ(err, c.message + dir + "\n");
    EXPECT_EQ(list_items(), (std::vector<std::string>{""}));
    EXPECT_EQ(text("*path"), dir + "*");
  }
  // A readable directory after a failure lists again, without a message.
  StderrCapture cap;
  list_pick("../");
  EXPECT_EQ(cap.text(), "");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "broken/", "plain"}));
}

TEST_F(Selector, OkDeliversTheDirectoryPartAndTheSelection) {
  Tree t;
  t.files({"a.tab"});
  open("t", (t / "*.tab").c_str(), nullptr);
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);  // empty selection: the directory alone
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.w, part("*ok"));
  EXPECT_EQ(closed.path, t / "");
  EXPECT_FALSE(closed.shell_up);

  // The path field is read again at OK: a directory typed but not listed counts.
  open("t", (t / "*.tab").c_str(), "a.tab");
  set_text("*path", t / "elsewhere/*.x");
  XtCallActionProc(part("*file"), "fs_close", nullptr, nullptr, 0);  // no parameter: Cancel
  EXPECT_EQ(closed.ok, 0);
  EXPECT_EQ(closed.w, part("*cancel"));
  open("t", (t / "*.tab").c_str(), "a.tab");
  set_text("*path", t / "elsewhere/*.x");
  String yes[] = {const_cast<String>("yes")};
  XtCallActionProc(part("*file"), "fs_close", nullptr, yes, 1);  // any other parameter: OK
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.w, part("*ok"));
  EXPECT_EQ(closed.path, t / "elsewhere/a.tab");

  // ...and it is where the next opening starts.
  open("t", nullptr, nullptr);
  EXPECT_EQ(text("*path"), t / "elsewhere/*.x");

  // The delivered path may be handed back as a start path: the chosen name
  // becomes the filter.
  set_text("*path", t / "*.tab");
  set_text("*file", "a.tab");
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);
  ASSERT_EQ(closed.path, t / "a.tab");
  const char *given = closed.given;
  open("t", given, nullptr);
  EXPECT_EQ(text("*path"), t / "a.tab");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "a.tab"}));
}

// A selection that starts with "/" is the whole path; the directory and
// filter kept for the next opening are still those of the path field.
TEST_F(Selector, AnAbsoluteSelectionIsTheWholePath) {
  Tree t;
  t.files({"a.tab", "other/b.tab"});
  open("t", (t / "*.tab").c_str(), nullptr);
  set_text("*file", t / "other/b.tab");
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);
  EXPECT_EQ(closed.path, t / "other/b.tab");
  open("t", nullptr, nullptr);
  EXPECT_EQ(text("*path"), t / "*.tab");
  // Not cut to the length of a name, and it may come back as a start path.
  const std::string deep = "/" + std::string(300, 'p') + "/x.tab";
  set_text("*file", deep);
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);
  EXPECT_EQ(closed.path, deep);
  open("t", closed.given, nullptr);
  EXPECT_EQ(text("*path"), deep);
}

TEST_F(Selector, ReopensInTheSameDirectoryWithTheSameFilter) {
  Tree t;
  t.files({"one.dat", "two.dat", "skip.txt", "in/"});
  open("first", (t / "*.dat").c_str(), "one.dat");
  list_pick("in/");
  list_pick("../");
  list_pick("two.dat");
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);
  EXPECT_EQ(closed.path, t / "two.dat");

  open("second", nullptr, nullptr);
  EXPECT_EQ(text("*path"), t / "*.dat");
  EXPECT_EQ(text("*file"), "");
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "in/", "one.dat", "two.dat"}));
  XtCallCallbacks(part("*cancel"), XtNcallback, nullptr);

  // A destroyed selector is rebuilt by the next call and keeps the directory.
  XtDestroyWidget(shell());
  pump();
  EXPECT_EQ(shell(), nullptr);
  open("third", nullptr, nullptr);
  EXPECT_EQ(text("*path"), t / "*.dat");
}

TEST_F(Selector, KeysAndMouseDriveTheFields) {
  Tree t;
  t.files({"only.tab", "sub/x.tab"});
  open("t", (t / "*.tab").c_str(), nullptr);

  // Click in the path field, type a directory, Update lists it.
  set_text("*path", "");
  click_in(part("*path"));
  type(t / "sub/*.tab");
  EXPECT_EQ(text("*path"), t / "sub/*.tab");
  EXPECT_EQ(text("*file"), "");
  click_in(part("*update"));
  EXPECT_EQ(list_items(), (std::vector<std::string>{"../", "x.tab"}));

  // Tab moves to the selection field; Return closes with OK.
  key(XK_Tab);
  type("x.tab");
  EXPECT_EQ(text("*file"), "x.tab");
  key(XK_Tab);
  key(XK_End);
  key(XK_BackSpace);
  key(XK_BackSpace);
  key(XK_BackSpace);
  key(XK_BackSpace);
  key(XK_BackSpace);  // the field now reads ".../sub/"
  key(XK_Return);
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.path, t / "sub/x.tab");

  // Alt+C cancels, Alt+O is OK.
  open("t", (t / "*.tab").c_str(), "only.tab");
  pointer_to(part("*file"), 5, 5);
  key(XK_c, {XK_Alt_L});
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 0);
  open("t", (t / "*.tab").c_str(), "only.tab");
  pointer_to(part("*file"), 5, 5);
  key(XK_o, {XK_Alt_L});
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.path, t / "only.tab");
}

TEST_F(Selector, DoubleClicksCloseOnFilesAndEnterDirectories) {
  Tree t;
  t.files({"only.tab", "inner/"});
  open("t", (t / "*.tab").c_str(), nullptr);
  ASSERT_EQ(list_items(), (std::vector<std::string>{"../", "inner/", "only.tab"}));

  // A file clicked first arms the double click; entering a directory
  // disarms it, so the second press on the fresh list closes nothing.
  pointer_to_entry(2);
  click();
  ASSERT_EQ(text("*file"), "only.tab");
  pointer_to_entry(1);  // inner/: entered, the dialog stays
  click(2);
  EXPECT_EQ(closed.calls, 0);
  EXPECT_EQ(text("*path"), t / "inner/*.tab");
  ASSERT_EQ(list_items(), (std::vector<std::string>{"../"}));
  pointer_to_entry(0);
  click();
  ASSERT_EQ(list_items(), (std::vector<std::string>{"../", "inner/", "only.tab"}));

  pointer_to_entry(2);
  click(2);
  EXPECT_EQ(closed.calls, 1);
  EXPECT_EQ(closed.ok, 1);
  EXPECT_EQ(closed.w, part("*list"));
  EXPECT_EQ(closed.path, t / "only.tab");
}

TEST_F(Selector, WindowManagerCloseCancels) {
  open("t", "/*.none", nullptr);
  dlgfix::send_wm_delete(shell());
  ASSERT_TRUE(wait_for([] { return closed.calls > 0; }));
  EXPECT_EQ(closed.ok, 0);
  EXPECT_EQ(closed.w, part("*cancel"));
}

TEST_F(Selector, OverlongTextsAreCut) {
  Tree t;
  t.files({"f"});
  // A filter of 300 characters keeps its first 256.
  open("t", (t / std::string(300, 'x')).c_str(), nullptr);
  EXPECT_EQ(text("*path"), t / std::string(256, 'x'));
  // A directory part of 5000 characters keeps its first 4096, the selection 256.
  std::string dir = "/" + std::string(4998, 'd') + "/";
  set_text("*path", dir + "*");
  set_text("*file", std::string(400, 's'));
  XtCallCallbacks(part("*ok"), XtNcallback, nullptr);
  EXPECT_TRUE(closed.path == dir.substr(0, 4096) + std::string(256, 's')) << closed.path.size();
  // Entering a sub-directory that would make the directory part longer than
  // 4095 characters is ignored.
  std::string deep = "/" + std::string(4090, 'e') + "/";  // 4092 characters
  open("t", (deep + "*").c_str(), nullptr);
  list_pick("abc/");
  EXPECT_TRUE(text("*path") == deep + "*");
  list_pick("ab/");
  EXPECT_TRUE(text("*path") == deep + "ab/*");
}

}  // namespace
