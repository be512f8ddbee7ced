// The property sheets of the settings: colours, markers, neighbours and the
// data format.  Each is built on first use and kept; it opens with the
// current settings and its OK callback takes them back.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <span>

#include "app/state.h"
#include "cluster/distmat.h"
#include "util/memroom.h"
#include "util/numconv.h"
#include "util/text.h"
#include "widgets/psheet.h"
#include "widgets/shades.h"

namespace viewer {
namespace {

PSHEET *psh_fmt, *psh_colors, *psh_marks, *psh_ngbors;

struct SHEETLINE {
  const char *label;
  const char *item;
  int type;
  const char *entries[3];  // option menus: the entries in index order
};

constexpr SHEETLINE colors_lines[] = {
    {"lmode", "mode", PSH_MENU, {"color", "grey"}},
    {"lcoloff", "coloff", PSH_EDIT, {}},
    {"lbase", "base", PSH_MENU, {"black", "white"}},
    {"lshdcnt", "shdcnt", PSH_EDIT, {}},
    // The palettes' names (shd_palette_name) in SHDPALETTE order.
    {"lpalette", "palette", PSH_MENU, {"default", "okabe-ito", "krzywinski"}},
};
static_assert(std::size(colors_lines[4].entries) == SHD_PALETTES);  // room for every palette
constexpr SHEETLINE marks_lines[] = {
    {"lsize", "size", PSH_EDIT, {}},
    {"lborder", "border", PSH_MENU, {"black", "white"}},
    {"lfill", "fill", PSH_MENU, {"grey", "cluster"}},
    {"lmarkers", "markers", PSH_MENU, {"no", "yes"}},
};
constexpr SHEETLINE ngbors_lines[] = {
    {"lnbcnt", "nbcnt", PSH_EDIT, {}},
    {"lgraph", "graph", PSH_MENU, {"no", "yes"}},
    {"lgraphcnt", "graphcnt", PSH_EDIT, {}},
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

bool blank(const char *text) {
  for (; *text; text++)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

void set_real(PSHEET *psh, const char *item, double v) {
  char text[32];  // any double in "%g"
  num_snprintf(text, sizeof text, "%g", v);
  psh_setval(psh, item, text);
}

void set_int(PSHEET *psh, const char *item, int v) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", v);
  psh_setval(psh, item, text);
}

// Opens a sheet: built on first use (and kept in *psh), filled from the
// settings by fill, shown with its callback; if it cannot be shown the
// menu bar comes back.
void open_sheet(PSHEET **psh, const char *name, std::span<const SHEETLINE> lines, PSHCB cb,
                void (*fill)(PSHEET *psh)) {
  if (!*psh && !(*psh = build_sheet(name, lines))) return;
  menu_off();
  fill(*psh);
  if (psh_handle(*psh, cb) != 0) {
    menu_on();
    error(ERR_DIALOG);
  }
}

void dcb_colors(Widget, int ok) {
  menu_on();
  if (!ok) return;
  view.mode = int_value(psh_getval(psh_colors, "mode")) ? VIEW_GREY : VIEW_COLOUR;
  view.coloff = parse_double(text_value(psh_getval(psh_colors, "coloff")));
  view.base = int_value(psh_getval(psh_colors, "base")) ? VIEW_WHITE : VIEW_BLACK;
  view.shdcnt = view_shdcnt(parse_long(text_value(psh_getval(psh_colors, "shdcnt"))));
  int palette = int_value(psh_getval(psh_colors, "palette"));
  view.palette = palette >= 0 && palette < SHD_PALETTES ? palette : SHD_CIRCLE;
  if (mdl.ptlset && col_create() != 0) error(ERR_COLOR);
  redraw_all();
}

void dcb_marks(Widget, int ok) {
  menu_on();
  if (!ok) return;
  view.size = view_size(parse_long_all(text_value(psh_getval(psh_marks, "size"))));
  view.border = int_value(psh_getval(psh_marks, "border")) ? VIEW_WHITE : VIEW_BLACK;
  view.fill = int_value(psh_getval(psh_marks, "fill")) ? VIEW_FILL_CLUSTER : VIEW_FILL_GREY;
  view.markers = int_value(psh_getval(psh_marks, "markers")) ? 1 : 0;
  redraw_all();
}

void dcb_ngbors(Widget, int ok) {
  menu_on();
  if (!ok) return;
  paint_stop();
  view.nbcnt = view_nbcnt(parse_long_all(text_value(psh_getval(psh_ngbors, "nbcnt"))), &mdl);
  view.graph = int_value(psh_getval(psh_ngbors, "graph")) ? 1 : 0;
  // An empty graph count (or a negative one) follows the number of
  // neighbors; any other text is read like the other counts.
  const char *graphcnt = text_value(psh_getval(psh_ngbors, "graphcnt"));
  view.graphcnt = blank(graphcnt) ? -1 : view_graphcnt(parse_long_all(graphcnt));
  const int k = view_graphnb(&view);
  if (k > 0 && view.graph == 1 && (mdl.table || mdl.ptltab)) {
    // Attributes added by a failed read since the last repaint may have no
    // column in these tuples; the distance plane's marks exclude them.
    view_setmarks(&view, &mdl);
  }
  paint_matrix(k, view.graph);  // built by the repaint
  redraw_all();
}

void dcb_format(Widget, int ok) {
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

void neighbours_failed(int r, int n, int k) {
  view.graph = 0;
  if (r == MDL_NBSIZE) {
    char need[32], left[32];
    mem_size_text(dm_bytes(n, k), need, sizeof need);
    mem_size_text(mem_room(), left, sizeof left);
    error(ERR_NBSIZE, need, left);
  } else {
    error(ERR_NOMEMW);
  }
}

void open_colors() {
  open_sheet(&psh_colors, "colorsDlg", colors_lines, dcb_colors, [](PSHEET *p) {
    psh_setval(p, "mode", psh_int(view.mode));
    set_real(p, "coloff", view.coloff);
    psh_setval(p, "base", psh_int(view.base));
    set_int(p, "shdcnt", view.shdcnt);
    psh_setval(p, "palette", psh_int(view.palette));
  });
}

void open_marks() {
  open_sheet(&psh_marks, "marksDlg", marks_lines, dcb_marks, [](PSHEET *p) {
    set_int(p, "size", view.size);
    psh_setval(p, "border", psh_int(view.border));
    psh_setval(p, "fill", psh_int(view.fill));
    psh_setval(p, "markers", psh_int(view.markers ? 1 : 0));
  });
}

void open_ngbors() {
  open_sheet(&psh_ngbors, "ngborsDlg", ngbors_lines, dcb_ngbors, [](PSHEET *p) {
    set_int(p, "nbcnt", view.nbcnt);
    psh_setval(p, "graph", psh_int(view.graph));
    static char none[] = "";
    if (view.graphcnt < 0) psh_setval(p, "graphcnt", none);
    else set_int(p, "graphcnt", view.graphcnt);
  });
}

void open_format() {
  open_sheet(&psh_fmt, "fmtDlg", fmt_lines, dcb_format, [](PSHEET *p) {
    psh_setval(p, "names", psh_int(datafmt.names));
    psh_setval(p, "blank", datafmt.blank);
    psh_setval(p, "field", datafmt.field);
    psh_setval(p, "record", datafmt.record);
    psh_setval(p, "null", datafmt.null);
    psh_setval(p, "comment", datafmt.comment);
  });
}

}  // namespace viewer
