// The status line under the map.  With the pointer over the drawing area
// it shows the point there: the two attribute values (as memshade-render
// --probe prints them: the float the pixel computation stores), the c
// membership degrees to four decimals, the cluster shown and the shade
// index, all from the literal pixel computation for that point (pic_probe,
// the one memshade-render --probe uses), once no repaint is under way.
// Elsewhere it names the loaded files with their counts.  A fixed-height Label across the window.
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>

#include <string>
#include <vector>

#include "app/furniture.h"
#include "app/state.h"
#include "picture/mappicture.h"
#include "util/numconv.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

Widget line;
bool inside;              // the pointer is over the drawing area
int px, py;               // and there
std::string ptlset_name, objects_name, shown_name;

void show(const std::string &text) {
  String old = nullptr;
  XtVaGetValues(line, XtNlabel, &old, nullptr);
  if (old && text == old) return;
  XtVaSetValues(line, XtNlabel, text.c_str(), nullptr);
}

std::string decimals(double v) {
  char b[40];
  num_snprintf(b, sizeof b, "%.4f", v);
  return b;
}

// The point under the pointer, or why there is none.
std::string probe_text() {
  const int w = width_of(w_view), h = height_of(w_view);
  if (w < 2 || h < 2) return "";
  // The pixel's values as the map's geometry gives them (rnd_geometry).
  const double x = view.hmin + px * ((view.hmax - view.hmin) / (w - 1));
  const double y = view.vmax - py * ((view.vmax - view.vmin) / (h - 1));
  RNDPIX pix;
  std::vector<double> degs;
  if (!pic_probe(&mdl, &view, x, y, &pix, &degs)) return "beyond the range of attribute values";
  std::string text;
  if (view.hatt != view.vatt)
    text = std::string(mdl.names[view.hatt]) + " = " + num_shortest(static_cast<float>(x)) + "  ";
  text += std::string(mdl.names[view.vatt]) + " = " + num_shortest(static_cast<float>(y)) + "   degrees";
  for (double d : degs) text += " " + decimals(d);
  text += "   cluster " + std::to_string(pix.cluster) + "  shade " + std::to_string(pix.shade);
  return text;
}

std::string files_text() {
  if (!mdl.ptlset) return "no cluster set loaded";
  std::string text = "cluster set " + ptlset_name + ": " + std::to_string(mdl.ptlset->clusters) + " clusters, " +
                     std::to_string(mdl.ptlset->objects) + " objects";
  if (!mdl.ptltab) return text + "   no data table yet";
  if (mdl.table && shown_name != objects_name) text += " from " + objects_name;
  const TABLE *t = mdl.table ? mdl.table : mdl.ptltab;
  return text + "   data " + shown_name + ": " + std::to_string(t->cnt) + " records";
}

// A path as the status line names it: its last part.
std::string shown_as(const char *path) {
  if (!path) return "";
  if (!*path) return "standard input";
  std::string p = path;
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos || slash + 1 == p.size() ? p : p.substr(slash + 1);
}

}  // namespace

Widget status_create() {
  line = XtVaCreateWidget("statusLine", labelWidgetClass, w_main, XtNborderWidth, 0, XtNjustify, XtJustifyLeft,
                          XtNresize, False, XtNlabel, "", XtNresizable, True, nullptr);
  if (!line) error(ERR_WIDGET);
  return line;
}

int status_height() {
  // The Label's height for one line of its font, whatever text it shows.
  XFontStruct *font = nullptr;
  Dimension margin = 0;
  XtVaGetValues(line, XtNfont, &font, XtNinternalHeight, &margin, nullptr);
  return (font ? font->ascent + font->descent : 0) + 2 * margin;
}

void status_pointer(int x, int y) {
  inside = true;
  px = x;
  py = y;
  status_update();
}

void status_left() {
  inside = false;
  status_update();
}

void status_show(const std::string &text) { show(text); }

void status_update() {
  if (!line) return;
  // The point is computed on the model's attributes and scratch buffers,
  // which a repaint under way uses on its own thread: it waits for the
  // repaint's end (paint.cpp updates the line then), and the line keeps
  // its text meanwhile.
  if (inside && paint_busy()) return;
  show(inside && mdl.ptlset && mdl.ptltab ? probe_text() : files_text());
}

void status_files(const char *ptlset, const char *objects, const char *shown) {
  if (ptlset) ptlset_name = shown_as(ptlset);
  if (objects) objects_name = shown_as(objects);
  if (shown) shown_name = shown_as(shown);
  status_update();
}

}  // namespace viewer
