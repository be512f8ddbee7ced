// The menu bar, the actions behind its entries and accelerator keys, the
// loads the file selector hands back, and Quit.
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include <cstdlib>

#include "app/busy.h"
#include "app/furniture.h"
#include "app/state.h"
#include "util/infile.h"
#include "widgets/dialog.h"
#include "widgets/dlgkeys.h"
#include "widgets/fselect.h"

namespace viewer {

void open_selector(const char *entry, const char *file, FSCB cb) {
  menu_off();
  String label = nullptr;
  if (Widget e = XtNameToWidget(menu->bar, entry)) XtVaGetValues(e, XtNlabel, &label, nullptr);
  if (fselect(w_top, label ? label : entry + 1, nullptr, file, cb) != 0) {
    error(ERR_DIALOG);
    menu_on();
  }
}

std::string ptlset_file, data_file;

namespace {

void do_ptlset() { open_selector("*ld_ptlset", nullptr, dcb_ptlset); }

void do_data() {
  if (!mdl.ptlset) {
    error(ERR_NOPTLSET);
    return;
  }
  open_selector("*ld_data", nullptr, dcb_data);
}

void do_about() {
  menu_off();
  if (db_about(w_top, 0, dcb_nop) != 0) error(ERR_DIALOG);
}

void do_save_image() { open_saveimage(false); }
void do_save_legend() { open_saveimage(true); }

[[noreturn]] void do_quit() {
  // A repaint that does not stop at once still reads the model: the model
  // is then left to the end of the program.
  if (paint_quit()) mdl_release(&mdl);
  release_marker_fills();
  if (shades) {
    shd_delete(shades);
    shades = nullptr;
  }
  if (w_top) XtDestroyApplicationContext(appctx);
  std::exit(0);
}

// Actions (accelerators and translations) and menu callbacks: one behaviour
// each.
#define MS_COMMAND(action, menucb, body)                           \
  void action(Widget, XEvent *, String *, Cardinal *) { body(); } \
  void menucb(Widget, XtPointer, XtPointer) { body(); }

MS_COMMAND(ld_ptlset, mcb_ptlset, do_ptlset)
MS_COMMAND(ld_data, mcb_data, do_data)
MS_COMMAND(format, mcb_format, open_format)
MS_COMMAND(save_image, mcb_save_image, do_save_image)
MS_COMMAND(save_legend, mcb_save_legend, do_save_legend)
MS_COMMAND(quit, mcb_quit, do_quit)
MS_COMMAND(atts, mcb_atts, open_atts)
MS_COMMAND(colors, mcb_colors, open_colors)
MS_COMMAND(marks, mcb_marks, open_marks)
MS_COMMAND(ngbors, mcb_ngbors, open_ngbors)
MS_COMMAND(about, mcb_about, do_about)
#undef MS_COMMAND

void mcb_redraw(Widget, XtPointer, XtPointer) { redraw_all(); }
void dclick(Widget, XEvent *, String *, Cardinal *) { atts_dclick(); }

XtActionsRec actions[] = {
    {const_cast<String>("ld_ptlset"), ld_ptlset}, {const_cast<String>("ld_data"), ld_data},
    {const_cast<String>("format"), format},       {const_cast<String>("quit"), quit},
    {const_cast<String>("atts"), atts},           {const_cast<String>("colors"), colors},
    {const_cast<String>("marks"), marks},         {const_cast<String>("ngbors"), ngbors},
    {const_cast<String>("redraw"), redraw},       {const_cast<String>("about"), about},
    {const_cast<String>("dclick"), dclick},       {const_cast<String>("db_focus"), db_focus},
    {const_cast<String>("db_next"), db_next},     {const_cast<String>("db_close"), db_close},
    {const_cast<String>("save_image"), save_image}, {const_cast<String>("save_legend"), save_legend},
};

struct MENUENTRY {
  const char *title;  // non-null starts a new menu
  const char *entry;  // null: separator (in a menu) or nothing (title row)
  XtCallbackProc cb;
};

constexpr MENUENTRY menu_layout[] = {
    {"file", nullptr, nullptr},      {nullptr, "ld_ptlset", mcb_ptlset},
    {nullptr, "ld_data", mcb_data},  {nullptr, "format", mcb_format},
    {nullptr, "save_image", mcb_save_image}, {nullptr, "save_legend", mcb_save_legend},
    {nullptr, nullptr, nullptr},     {nullptr, "quit", mcb_quit},
    {"actions", nullptr, nullptr},   {nullptr, "atts", mcb_atts},
    {nullptr, "colors", mcb_colors}, {nullptr, "marks", mcb_marks},
    {nullptr, "ngbors", mcb_ngbors}, {nullptr, nullptr, nullptr},
    {nullptr, "redraw", mcb_redraw}, {"show", nullptr, nullptr},
    {nullptr, "axes", mcb_show},     {nullptr, "status", mcb_show},
    {nullptr, "legend", mcb_show},   {nullptr, nullptr, nullptr},
    {nullptr, "zoomin", mcb_navigate}, {nullptr, "zoomout", mcb_navigate},
    {nullptr, "home", mcb_navigate}, {nullptr, "back", mcb_navigate},
    {"help", nullptr, nullptr},
    {nullptr, "about", mcb_about},
};

}  // namespace

void build_menu() {
  menu = mn_create(w_main);
  if (!menu) error(ERR_NOMEM);
  for (const MENUENTRY &m : menu_layout) {
    int r = m.title ? mn_addtitle(menu, m.title, 0, nullptr, nullptr)
                    : mn_additem(menu, m.entry, 0, m.cb, nullptr);
    if (r != 0) error(ERR_WIDGET);
  }
  if (mn_addtitle(menu, nullptr, 0, nullptr, nullptr) != 0) error(ERR_WIDGET);
  mn_resize(menu, 400);
}

void add_actions() { XtAppAddActions(appctx, actions, XtNumber(actions)); }

void dcb_nop(Widget w, XtPointer, XtPointer) {
  for (Widget s = w; s; s = XtParent(s)) {
    if (XtIsTransientShell(s)) {
      XtPopdown(s);
      break;
    }
  }
  menu_on();
}

}  // namespace viewer

using namespace viewer;

namespace {

// A directory, a FIFO or a device is never read as a cluster set or a
// table: a FIFO waits for a writer, /dev/zero never ends.  The alert says
// what path is, and the loaded files and the map stay.  True when refused.
bool refused_input(const char *path) {
  const std::string why = inf_refusal(path);
  if (why.empty()) return false;
  error(ERR_FOPEN, (std::string(path) + "\n" + why).c_str());
  return true;
}

// A cluster set of more clusters than a map can show is refused before the
// load would release the loaded one, which stays with its map.  True when
// refused.
bool too_many_clusters(const char *path) {
  const int c = mdl_peekclusters(path);
  if (c <= MDL_MAXCLUSTERS) return false;
  const std::string count = std::to_string(c), most = std::to_string(MDL_MAXCLUSTERS);
  error(ERR_CLUSTERS, path, count.c_str(), most.c_str());
  return true;
}

}  // namespace

void dcb_ptlset(Widget, int ok, const char *path) {
  menu_on();
  if (ok == LOAD_CANCELLED || refused_input(path) || too_many_clusters(path)) return;
  PaintPause pause;
  const char *what = nullptr;
  int r;
  {
    // How long a file takes is known only once it is read: the watch shows
    // for every load (a short one ends before it can be seen).
    BusyCursor busy(true);
    r = mdl_ptlset(&mdl, nullptr, path, nullptr, &what);
  }
  if (r == MDL_NOMEM && mdl.ptlset) {  // not even begun: everything as it was
    error(ERR_NOMEMW);
    return;
  }
  forget_marker_fills();
  paint_matrix(0, 0);  // the new set has no table yet
  data_file.clear();
  ptlset_file = r ? "" : path;
  if (r) {
    furn_ptlset(path);  // nothing is loaded now
    error(r == MDL_NOMEM ? ERR_NOMEMW : r, what);
    return;
  }
  view_ptlset(&view, &mdl);
  const bool coloured = col_create() == 0;
  furn_ptlset(path);
  if (!coloured) {
    error(ERR_COLOR);
    return;
  }
  if (ok == LOAD_CMDLINE) return;
  redraw_all();
}

void dcb_data(Widget, int ok, const char *path) {
  menu_on();
  if (ok == LOAD_CANCELLED || !mdl.ptlset || refused_input(path)) return;
  PaintPause pause;
  const char *what = nullptr;
  const bool had_objects = mdl.ptltab != nullptr;
  int r;
  {
    BusyCursor busy(true);
    // The neighbour matrix is built by the repaint (paint_matrix), off the
    // toolkit thread, over the marks the read leaves.
    r = mdl_data(&mdl, nullptr, path, &datafmt, view_graphnb(&view), 0, &what);
  }
  forget_marker_fills();
  if (!r) data_file = path;
  if (!had_objects && mdl.ptltab) view_ranges(&view, &mdl);  // the first table gave the intervals
  if (r) {
    error(r == MDL_NOMEM ? ERR_NOMEMW : r, what);  // a read error (r > 0) shows mdl.ldmsg
    return;
  }
  furn_data(path, !had_objects);
  paint_matrix(view_graphnb(&view), view.graph);
  redraw_all();
}
