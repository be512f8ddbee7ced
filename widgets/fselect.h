// A modal file selector: a directory/filter field, a list of the
// sub-directories and matching files, a selection field, OK and Cancel.
// There is one selector per program; its directory and filter persist
// from one use to the next.
#pragma once

#include <X11/Intrinsic.h>

// Called once when the selector closes: with 1 and the full path for OK
// (valid until the selector is used again), with 0 and null for Cancel.
using FSCB = void (*)(Widget w, int ok, const char *path);

// Pops the selector up (it does not wait).  path null: the directory and
// filter used last; "" the working directory.  0, or -1 when it cannot be
// built.
int fselect(Widget parent, const char *title, const char *path, const char *file, FSCB cb);

// Actions of the selector ("fs_dclick", "fs_focus", "fs_next", "fs_close").
void fs_dclick(Widget w, XEvent *event, String *params, Cardinal *nparams);
void fs_focus(Widget w, XEvent *event, String *params, Cardinal *nparams);
void fs_next(Widget w, XEvent *event, String *params, Cardinal *nparams);
void fs_close(Widget w, XEvent *event, String *params, Cardinal *nparams);

// Whole-name, case-sensitive match of name against a filter of '*', '?' and
// literal characters.  1 on a match, else 0.
int fs_match(const char *pattern, const char *name);

// The entries of one directory listing, each an owned string.
struct FSLIST {
  char **names;
  int cap;  // grows by 256 entries at a time
  int cnt;
};

// Replaces the contents of list by the entries of directory dir: ".." and
// every other non-hidden sub-directory with "/" appended, and the other
// non-hidden entries whose names match filter ("" takes all), in strcmp
// order.  Symbolic links are followed.  0, or -1 (list left empty) when the
// directory cannot be opened or fully examined (a dangling link in it is
// enough) or memory runs out.  The working directory is never changed.
int fs_list(FSLIST *list, const char *dir, const char *filter);
// Frees the names and the array; the list is then empty.
void fs_listfree(FSLIST *list);
