// The file selector: one modal dialog per program, built on first use and
// kept (with its directory and filter) for the next.
#include "widgets/fselect.h"

#include <X11/StringDefs.h>
#include <X11/Shell.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/grow.h"
#include "util/text.h"
#include "widgets/xtutil.h"

namespace {

constexpr size_t kDirMax = 4096;   // characters of the directory part
constexpr size_t kNameMax = 256;   // characters of the filter and of the selection
constexpr size_t kCwdBuf = 4098;   // buffer for the working directory
constexpr int kNamesStep = 256;    // file-name array growth

// The list is never handed an empty array (the List would then show its
// own name); one empty entry stands for "nothing", and clicking it does
// nothing.
const char *kNoEntries[] = {"", nullptr};

struct Selector {
  Widget shell, path, list, file, ok, cancel;
  FSCB cb;
  // The directory part (curr[0 .. dirend)), followed by the filter while
  // the selector is up and by the chosen name after OK.  dirend 0: no
  // directory chosen yet.
  char curr[kDirMax + kNameMax + 2];
  size_t dirend;
  char whole[kDirMax + kNameMax + 2];  // after OK, a selection starting with "/"
  char filter[kNameMax + 1];           // "" takes every file
  FSLIST files;                        // the entries the list shows
  int armed;                           // 1: a file was clicked, a second press closes
};
Selector fs;

// Splits text at its last "/" into directory part (cut to kDirMax
// characters) and filter (cut to kNameMax); without any "/" the directory
// is the root and the whole text the filter.  Leaves curr holding the
// directory part alone.  text may be curr itself (the path handed to the
// callback), so the filter is taken before curr is rewritten.
void split(const char *text) {
  const char *slash = std::strrchr(text, '/');
  copy_bounded(fs.filter, kNameMax + 1, slash ? slash + 1 : text);
  if (!slash) {
    fs.curr[0] = '/';
    fs.dirend = 1;
  } else {
    size_t n = static_cast<size_t>(slash - text) + 1;
    if (n > kDirMax) n = kDirMax;
    std::memmove(fs.curr, text, n);
    fs.dirend = n;
  }
  fs.curr[fs.dirend] = '\0';
}

const char *text_of(Widget w) {
  String s = nullptr;
  XtVaGetValues(w, XtNstring, &s, nullptr);
  return s ? s : "";
}

void set_text(Widget w, const char *s) {
  XtVaSetValues(w, XtNstring, s, nullptr);
  XawTextSetInsertionPoint(w, static_cast<XawTextPosition>(std::strlen(s)));
}

// Puts directory part and filter into the path field.
void show_path() {
  copy_bounded(fs.curr + fs.dirend, kNameMax + 1, fs.filter);
  set_text(fs.path, fs.curr);
}

void show_files(Boolean resize) {
  if (fs.files.cnt > 0)
    XawListChange(fs.list, const_cast<const char **>(fs.files.names), fs.files.cnt, 0, resize);
  else
    XawListChange(fs.list, kNoEntries, 1, 0, resize);
  fs.armed = 0;  // whatever was clicked is gone
}

// Lists the current directory part; errfmt takes the directory.
void list_dir(const char *errfmt) {
  char dir[kDirMax + 1];
  std::memcpy(dir, fs.curr, fs.dirend);
  dir[fs.dirend] = '\0';
  if (fs_list(&fs.files, dir, fs.filter) != 0) std::fprintf(stderr, errfmt, dir);
  show_files(True);
}

// Splits text and lists the directory (the update procedure).
void update(const char *text) {
  split(text);
  list_dir("cannot open/read %s\n");
  show_path();
}

// One level up: the directory part ends after the "/" before its final
// one, or becomes the root.
void dir_up() {
  for (size_t i = fs.dirend; i >= 2; i--) {
    if (fs.curr[i - 2] == '/') {
      fs.dirend = i - 1;
      fs.curr[fs.dirend] = '\0';
      return;
    }
  }
  fs.curr[0] = '/';
  fs.dirend = 1;
  fs.curr[1] = '\0';
}

void close_with(int ok, Widget from) {
  if (!fs.shell) return;
  XtPopdown(fs.shell);
  const char *chosen = fs.curr;
  if (ok) {
    split(text_of(fs.path));  // a directory typed but not listed counts
    const char *sel = text_of(fs.file);
    if (sel[0] == '/') {  // already a whole path; the directory part stays for the next opening
      copy_bounded(fs.whole, sizeof fs.whole, sel);
      chosen = fs.whole;
    } else {
      copy_bounded(fs.curr + fs.dirend, kNameMax + 1, sel);
    }
  }
  fs_listfree(&fs.files);
  show_files(False);  // the list must not point at freed names
  FSCB cb = fs.cb;
  fs.cb = nullptr;  // one call per pop-up
  if (cb) cb(from, ok, ok ? chosen : nullptr);
}

void on_update(Widget, XtPointer, XtPointer) { update(text_of(fs.path)); }
void on_ok(Widget w, XtPointer, XtPointer) { close_with(1, w); }
void on_cancel(Widget w, XtPointer, XtPointer) { close_with(0, w); }

void on_click(Widget, XtPointer, XtPointer call) {
  auto *ret = static_cast<XawListReturnStruct *>(call);
  const char *s = ret ? ret->string : nullptr;
  if (!s || !*s) return;
  size_t len = std::strlen(s);
  if (s[len - 1] != '/') {
    set_text(fs.file, s);
    fs.armed = 1;
    return;
  }
  if (std::strcmp(s, "../") == 0) {
    dir_up();
  } else {
    if (fs.dirend + len > kDirMax - 1) return;
    std::memcpy(fs.curr + fs.dirend, s, len);  // s is freed by the listing below
    fs.dirend += len;
    fs.curr[fs.dirend] = '\0';
  }
  list_dir("cannot open %s\n");
  show_path();
}

void on_destroy(Widget w, XtPointer, XtPointer) {
  if (w != fs.shell) return;
  fs.shell = fs.path = fs.list = fs.file = fs.ok = fs.cancel = nullptr;
  fs.cb = nullptr;
  fs.armed = 0;
}

XtActionsRec kActions[] = {
    {const_cast<String>("fs_dclick"), fs_dclick},
    {const_cast<String>("fs_focus"), fs_focus},
    {const_cast<String>("fs_next"), fs_next},
    {const_cast<String>("fs_close"), fs_close},
};

constexpr const char *kListTrans = "<Btn1Down>,<Btn1Up>: Set()Notify()\n<Btn1Down>(2+):      fs_dclick()";
constexpr const char *kTextOverride =
    "<Key>Tab   : fs_next()\n<Key>Return: fs_close(ok)\n!Alt<Key>o : fs_close(ok)\n"
    "!Alt<Key>c : fs_close(cancel)\n<Btn1Down> : fs_focus()\n";

void text_translations(Widget w) {
  XtAugmentTranslations(w, XtParseTranslationTable(kHomeEndTranslations));
  XtOverrideTranslations(w, XtParseTranslationTable(kTextOverride));
}

// Builds the widget tree under a new shell.  0, or -1 with nothing left.
int build(Widget parent) {
  Widget shell = XtVaCreatePopupShell("fileSelect", transientShellWidgetClass, parent, nullptr);
  if (!shell) return -1;
  auto fail = [shell] {
    XtDestroyWidget(shell);
    return -1;
  };
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, XtNborderWidth, 0, nullptr);
  if (!form) return fail();
  Widget plabel = XtVaCreateManagedWidget("pathLabel", labelWidgetClass, form, XtNborderWidth, 0,
                                          XtNjustify, XtJustifyLeft, XtNleft, XtChainLeft, XtNtop,
                                          XtChainTop, XtNbottom, XtChainTop, nullptr);
  if (!plabel) return fail();
  Widget path = XtVaCreateManagedWidget("path", asciiTextWidgetClass, form, XtNborderWidth, 1,
                                        XtNeditType, XawtextEdit, XtNwidth, 250, XtNfromVert, plabel,
                                        XtNleft, XtChainLeft, XtNtop, XtChainTop, XtNright, XtChainRight,
                                        XtNbottom, XtChainTop, nullptr);
  if (!path) return fail();
  Dimension rowh = 0;
  XtVaGetValues(path, XtNheight, &rowh, nullptr);
  Widget llabel = XtVaCreateManagedWidget("listLabel", labelWidgetClass, form, XtNborderWidth, 0,
                                          XtNjustify, XtJustifyLeft, XtNwidth, 124, XtNfromVert, path,
                                          XtNleft, XtChainLeft, XtNtop, XtChainTop, XtNbottom,
                                          XtChainTop, nullptr);
  if (!llabel) return fail();
  Widget upd = XtVaCreateManagedWidget("update", commandWidgetClass, form, XtNwidth, 122, XtNfromHoriz,
                                       llabel, XtNfromVert, path, XtNtop, XtChainTop, XtNright,
                                       XtChainRight, XtNbottom, XtChainTop, nullptr);
  if (!upd) return fail();
  Widget view = XtVaCreateManagedWidget("listView", viewportWidgetClass, form, XtNborderWidth, 1,
                                        XtNfromVert, upd, XtNallowHoriz, True, XtNallowVert, True,
                                        XtNuseRight, True, XtNuseBottom, True, XtNforceBars, True,
                                        XtNleft, XtChainLeft, XtNtop, XtChainTop, XtNright,
                                        XtChainRight, XtNbottom, XtChainBottom, nullptr);
  if (!view) return fail();
  Widget list = XtVaCreateManagedWidget("list", listWidgetClass, view, XtNborderWidth, 0, XtNresizable,
                                        True, XtNverticalList, True, XtNcolumnSpacing, rowh, XtNwidth,
                                        250, XtNheight, 6 * rowh + 13, XtNlist, kNoEntries,
                                        XtNnumberStrings, 1, nullptr);
  if (!list) return fail();
  Widget flabel = XtVaCreateManagedWidget("fileLabel", labelWidgetClass, form, XtNborderWidth, 0,
                                          XtNjustify, XtJustifyLeft, XtNfromVert, view, XtNleft,
                                          XtChainLeft, XtNtop, XtChainBottom, XtNbottom, XtChainBottom,
                                          nullptr);
  if (!flabel) return fail();
  Widget file = XtVaCreateManagedWidget("file", asciiTextWidgetClass, form, XtNborderWidth, 1,
                                        XtNeditType, XawtextEdit, XtNwidth, 250, XtNfromVert, flabel,
                                        XtNleft, XtChainLeft, XtNtop, XtChainBottom, XtNright,
                                        XtChainRight, XtNbottom, XtChainBottom, nullptr);
  if (!file) return fail();
  Widget ok = XtVaCreateManagedWidget("ok", commandWidgetClass, form, XtNwidth, 122, XtNfromVert, file,
                                      XtNleft, XtChainLeft, XtNtop, XtChainBottom, XtNbottom,
                                      XtChainBottom, nullptr);
  if (!ok) return fail();
  Widget cancel = XtVaCreateManagedWidget("cancel", commandWidgetClass, form, XtNwidth, 122,
                                          XtNfromHoriz, ok, XtNfromVert, file, XtNtop, XtChainBottom,
                                          XtNright, XtChainRight, XtNbottom, XtChainBottom, nullptr);
  if (!cancel) return fail();

  XtAppAddActions(XtWidgetToApplicationContext(parent), kActions, XtNumber(kActions));
  XtAddCallback(upd, XtNcallback, on_update, nullptr);
  XtAddCallback(list, XtNcallback, on_click, nullptr);
  XtAddCallback(ok, XtNcallback, on_ok, nullptr);
  XtAddCallback(cancel, XtNcallback, on_cancel, nullptr);
  XtAddCallback(shell, XtNdestroyCallback, on_destroy, nullptr);
  XtAugmentTranslations(list, XtParseTranslationTable(kListTrans));
  text_translations(path);
  text_translations(file);
  XtInstallAllAccelerators(form, form);

  fs.shell = shell;
  fs.path = path;
  fs.list = list;
  fs.file = file;
  fs.ok = ok;
  fs.cancel = cancel;
  return 0;
}

// After the first pop-up: keep the size as the minimum and let the window
// manager's close button cancel.
void finish_first_popup() {
  Dimension w = 0, h = 0;
  XtVaGetValues(fs.shell, XtNwidth, &w, XtNheight, &h, nullptr);
  XtVaSetValues(fs.shell, XtNminWidth, w, XtNminHeight, h, nullptr);
  wm_close_action(fs.shell, "fs_close()");
}

// The text the selector opens with for a start path (null: as last time).
void start_text(const char *path, char *out) {
  if (path && *path) {  // used as given; split() bounds it
    return;
  }
  if (!path && fs.dirend > 0) {
    std::memcpy(out, fs.curr, fs.dirend);
    copy_bounded(out + fs.dirend, kNameMax + 1, fs.filter);
    return;
  }
  if (!getcwd(out, kCwdBuf)) out[0] = '\0';
  size_t n = std::strlen(out);
  if (n == 0 || out[n - 1] != '/') out[n++] = '/';
  copy_bounded(out + n, kNameMax + 1, fs.filter);
}

Widget shell_of(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

}  // namespace

int fselect(Widget parent, const char *title, const char *path, const char *file, FSCB cb) {
  bool built = false;
  if (!fs.shell) {
    if (build(parent) != 0) return -1;
    built = true;
  }
  move_to_parent(fs.shell, parent);
  XtPopup(fs.shell, XtGrabExclusive);
  XtSetKeyboardFocus(fs.shell, fs.file);

  // Large enough for a working directory, a "/" and a filter.
  char start[kCwdBuf + 1 + kNameMax + 1];
  start_text(path, start);
  if (title) XtVaSetValues(fs.shell, XtNtitle, title, nullptr);
  update((path && *path) ? path : start);
  if (file) {
    const char *slash = std::strrchr(file, '/');
    set_text(fs.file, slash ? slash + 1 : file);
  } else {
    set_text(fs.file, "");
  }
  fs.cb = cb;
  if (built) finish_first_popup();
  return 0;
}

void fs_dclick(Widget, XEvent *, String *, Cardinal *) {
  if (fs.armed) close_with(1, fs.list);
}

void fs_focus(Widget w, XEvent *, String *, Cardinal *) {
  Widget shell = shell_of(w);
  if (shell) XtSetKeyboardFocus(shell, w);
}

void fs_next(Widget w, XEvent *, String *, Cardinal *) {
  if (!fs.shell) return;
  if (w == fs.path)
    XtSetKeyboardFocus(fs.shell, fs.file);
  else if (w == fs.file)
    XtSetKeyboardFocus(fs.shell, fs.path);
}

void fs_close(Widget, XEvent *, String *params, Cardinal *nparams) {
  bool cancel = !nparams || *nparams == 0 || std::strcmp(params[0], "cancel") == 0;
  if (cancel)
    close_with(0, fs.cancel);
  else
    close_with(1, fs.ok);
}

int fs_match(const char *pattern, const char *name) {
  // Greedy matching with a single back-tracking point: on a mismatch only
  // the most recent "*" needs to swallow one more character, since any
  // earlier "*" can absorb whatever a later one would.  Same answers as
  // trying every split recursively, in O(len(pattern) * len(name)) time.
  const char *p = pattern, *n = name;
  const char *star = nullptr, *resume = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p && (*p == '?' || *p == *n)) {
      p++;
      n++;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return 0;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}

void fs_listfree(FSLIST *list) {
  for (int i = 0; i < list->cnt; i++) std::free(list->names[i]);
  std::free(list->names);
  list->names = nullptr;
  list->cap = list->cnt = 0;
}

int fs_list(FSLIST *list, const char *dir, const char *filter) {
  fs_listfree(list);
  // Entries are examined relative to the open directory, so the working
  // directory never has to change.
  DIR *d = opendir(dir);
  if (!d) return -1;
  int fd = dirfd(d);
  auto fail = [&] {
    fs_listfree(list);
    closedir(d);
    return -1;
  };
  for (;;) {
    errno = 0;
    const dirent *e = readdir(d);
    if (!e) {
      if (errno != 0) return fail();
      break;
    }
    const char *name = e->d_name;
    if (name[0] == '.' && std::strcmp(name, "..") != 0) continue;  // hidden, and "."
    struct stat st;
    if (fstatat(fd, name, &st, 0) != 0) return fail();  // follows links: a dangling one fails
    bool isdir = S_ISDIR(st.st_mode);
    if (!isdir && *filter && !fs_match(filter, name)) continue;
    if (grow_array(&list->names, &list->cap, static_cast<size_t>(list->cnt) + 1, kNamesStep, false) != 0)
      return fail();
    size_t len = std::strlen(name);
    char *copy = static_cast<char *>(std::malloc(len + 2));
    if (!copy) return fail();
    std::memcpy(copy, name, len);
    if (isdir) copy[len++] = '/';
    copy[len] = '\0';
    list->names[list->cnt++] = copy;
  }
  closedir(d);
  std::sort(list->names, list->names + list->cnt,
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  return 0;
}
