// The property sheets of the settings: colours, markers, neighbours and the
// data format.  Each is built on first use and kept; it opens with the
// current settings and its OK callback takes them back.
#include <cstdint>
#include <cstdio>
#include <span>

#include "app/busy.h"
#include "app/state.h"
#include "map/render.h"
#include "util/numconv.h"
#include "util/pool.h"
#include "util/text.h"
#include "widgets/dialog.h"

namespace viewer {
namespace {

PSHEET *psh_fmt, *psh_colors, *psh_marks, *psh_ngbors;

struct SHEETLINE {
  const char *label;
  const char *item;
  int type;
  const char *entries[2];  // option menus: the entries in index order
};

constexpr SHEETLINE colors_lines[] = {
    {"lmode", "mode", PSH_MENU, {"color", "grey"}},
    {"lcoloff", "coloff", PSH_EDIT, {}},
    {"lbase", "base", PSH_MENU, {"black", "white"}},
    {"lshdcnt", "shdcnt", PSH_EDIT, {}},
};
constexpr SHEETLINE marks_lines[] = {
    {"lsize", "size", PSH_EDIT, {}},
    {"lborder", "border", PSH_MENU, {"black", "white"}},
};
constexpr SHEETLINE ngbors_lines[] = {
    {"lnbcnt", "nbcnt", PSH_EDIT, {}},
    {"lgraph", "graph", PSH_MENU, {"no", "yes"}},
};
constexpr SHEETLINE fmt_lines[] = {
    {"lnames", "names", PSH_MENU, {"no", "yes"}},
    {"lrecord", "record", PSH_EDIT, {}},
    {"lfield", "field", PSH_EDIT, {}},
    {"lblank", "blank", PSH_EDIT, {}},
    {"lnull", "null", PSH_EDIT, {}},
    {"lcomment", "comment", PSH_EDIT, {}},
};

// Builds a sheet with OK and Cancel; null when it cannot be created at all
// (no message), or, after "cannot create dialog box", when a part of it
// cannot be added.
PSHEET *build_sheet(const char *name, std::span<const SHEETLINE> lines) {
  PSHEET *psh = psh_create(name, w_top, 1);
  if (!psh) return nullptr;
  for (const SHEETLINE &l : lines) {
    bool ok = psh_addline(psh, l.label) == 0 && psh_additem(psh, l.item, l.type, 0) == 0;
    for (const char *e : l.entries)
      if (ok && e) ok = psh_menuadd(psh, l.item, e) == 0;
    if (!ok) {
      psh_delete(psh);
      error(ERR_DIALOG);
      return nullptr;
    }
  }
  return psh;
}

int int_value(XtPointer p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }
const char *text_value(XtPointer p) { return p ? static_cast<const char *>(p) : ""; }

// Fields hold C-notation numbers in every locale.  A field is read as far
// as it forms a number, and is 0 when it does not start with one; there is
// no message.  The colours sheet reads only the first 31 characters of its
// numbers; the others read the whole text (strtol saturates at the long
// range).
double parse_double(const char *text) {
  char tmp[32];
  copy_bounded(tmp, sizeof tmp, text);
  return num_strtod(tmp, nullptr);
}

long parse_long(const char *text) {
  char tmp[32];
  copy_bounded(tmp, sizeof tmp, text);
  return num_strtol(tmp, nullptr, 10);
}

long parse_long_all(const char *text) { return num_strtol(text, nullptr, 10); }

void set_real(PSHEET *psh, const char *item, double v) {
  num_snprintf(buf, sizeof buf, "%g", v);
  psh_setval(psh, item, buf);
}

void set_int(PSHEET *psh, const char *item, int v) {
  std::snprintf(buf, sizeof buf, "%d", v);
  psh_setval(psh, item, buf);
}

// Shows a built sheet; if it cannot be shown the menu bar comes back.
void show_sheet(PSHEET *psh, PSHCB cb) {
  if (psh_handle(psh, cb) != 0) {
    menu_on();
    error(ERR_DIALOG);
  }
}

void dcb_colors(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  view.mode = int_value(psh_getval(psh_colors, "mode")) ? VIEW_GREY : VIEW_COLOUR;
  view.coloff = parse_double(text_value(psh_getval(psh_colors, "coloff")));
  view.base = int_value(psh_getval(psh_colors, "base")) ? VIEW_WHITE : VIEW_BLACK;
  view.shdcnt = view_shdcnt(parse_long(text_value(psh_getval(psh_colors, "shdcnt"))));
  if (mdl.ptlset && col_create() != 0) error(ERR_COLOR);
  redraw_all();
}

void dcb_marks(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  view.size = view_size(parse_long_all(text_value(psh_getval(psh_marks, "size"))));
  view.border = int_value(psh_getval(psh_marks, "border")) ? VIEW_WHITE : VIEW_BLACK;
  redraw_all();
}

void dcb_ngbors(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  view.nbcnt = view_nbcnt(parse_long_all(text_value(psh_getval(psh_ngbors, "nbcnt"))), &mdl);
  view.graph = int_value(psh_getval(psh_ngbors, "graph")) ? 1 : 0;
  if (view.nbcnt > 0 && view.graph == 1 && (mdl.table || mdl.ptltab)) {
    // Attributes added by a failed read since the last repaint may have no
    // column in these tuples; the distance plane's marks exclude them.
    view_setmarks(&view, &mdl);
  }
  // The lists cost about what a map of one pixel per record costs.
  const TABLE *tab = mdl.table ? mdl.table : mdl.ptltab;
  int n = tab ? tab->cnt : 0, r;
  {
    BusyCursor busy(view.graph == 1 && rnd_work(n, n, view.nbcnt, pool_size(pool_shared()), 0) > RND_GLANCE);
    r = mdl_neighbours(&mdl, view.nbcnt, view.graph);
  }
  if (r != MDL_OK) error(ERR_NOMEM);
  redraw_all();
}

void dcb_format(Widget, int ok, void *) {
  menu_on();
  if (!ok) return;
  datafmt.names = int_value(psh_getval(psh_fmt, "names")) == 0 ? 0 : 1;
  struct {
    const char *item;
    char *dst;
  } texts[] = {{"record", datafmt.record}, {"field", datafmt.field}, {"blank", datafmt.blank},
               {"null", datafmt.null}, {"comment", datafmt.comment}};
  for (auto &t : texts) copy_bounded(t.dst, FMTLEN + 1, text_value(psh_getval(psh_fmt, t.item)));
}

}  // namespace

void open_colors() {
  if (!psh_colors && !(psh_colors = build_sheet("colorsDlg", colors_lines))) return;
  menu_off();
  psh_setval(psh_colors, "mode", psh_int(view.mode));
  set_real(psh_colors, "coloff", view.coloff);
  psh_setval(psh_colors, "base", psh_int(view.base));
  set_int(psh_colors, "shdcnt", view.shdcnt);
  show_sheet(psh_colors, dcb_colors);
}

void open_marks() {
  if (!psh_marks && !(psh_marks = build_sheet("marksDlg", marks_lines))) return;
  menu_off();
  set_int(psh_marks, "size", view.size);
  psh_setval(psh_marks, "border", psh_int(view.border));
  show_sheet(psh_marks, dcb_marks);
}

void open_ngbors() {
  if (!psh_ngbors && !(psh_ngbors = build_sheet("ngborsDlg", ngbors_lines))) return;
  menu_off();
  set_int(psh_ngbors, "nbcnt", view.nbcnt);
  psh_setval(psh_ngbors, "graph", psh_int(view.graph));
  show_sheet(psh_ngbors, dcb_ngbors);
}

void open_format() {
  if (!psh_fmt && !(psh_fmt = build_sheet("fmtDlg", fmt_lines))) return;
  menu_off();
  psh_setval(psh_fmt, "names", psh_int(datafmt.names));
  psh_setval(psh_fmt, "blank", datafmt.blank);
  psh_setval(psh_fmt, "field", datafmt.field);
  psh_setval(psh_fmt, "record", datafmt.record);
  psh_setval(psh_fmt, "null", datafmt.null);
  psh_setval(psh_fmt, "comment", datafmt.comment);
  show_sheet(psh_fmt, dcb_format);
}

}  // namespace viewer
