// The axes dialog: an attribute list and an interval per axis.  Built on
// first use and kept; the fields are filled from the loaded model each time
// it opens.
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Form.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/List.h>
#include <X11/Xaw/Viewport.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "app/furniture.h"
#include "app/state.h"
#include "util/numconv.h"
#include "widgets/xtutil.h"

namespace viewer {
namespace {

Widget db_atts, di_h_att, di_h_min, di_h_max, di_v_att, di_v_min, di_v_max;

const char *empty_list[] = {""};

Widget child(Widget parent, const char *name) { return XtNameToWidget(parent, name); }

// Builds one column of the axes dialog: label, list in a viewport, and the
// min and max fields with their labels.  0, or -1 at the first widget that
// cannot be created.
int listbox(Widget form, Widget left, const char *col) {
  char nm[4][16];
  std::snprintf(nm[0], sizeof nm[0], "l%s", col);
  std::snprintf(nm[1], sizeof nm[1], "v%s", col);
  std::snprintf(nm[2], sizeof nm[2], "%s_att", col);
  char lmin[16], fmin[16], lmax[16], fmax[16];
  std::snprintf(lmin, sizeof lmin, "l%s_min", col);
  std::snprintf(fmin, sizeof fmin, "%s_min", col);
  std::snprintf(lmax, sizeof lmax, "l%s_max", col);
  std::snprintf(fmax, sizeof fmax, "%s_max", col);

  // What every widget of the column has: its border, its place (right of
  // beside; at the form's left edge without it), under above (at the top
  // without it), and how its top and bottom edges follow the form's.
  auto common = [](Arg *args, int border, Widget beside, Widget above, XtEdgeType top, XtEdgeType bottom) {
    Cardinal n = 0;
    XtSetArg(args[n], XtNborderWidth, border), n++;
    if (beside) XtSetArg(args[n], XtNfromHoriz, beside), n++;
    else XtSetArg(args[n], XtNleft, XtChainLeft), n++;
    if (above) XtSetArg(args[n], XtNfromVert, above), n++;
    XtSetArg(args[n], XtNtop, top), n++;
    XtSetArg(args[n], XtNbottom, bottom), n++;
    return n;
  };
  Arg a[12];

  Cardinal n = common(a, 0, left, nullptr, XtChainTop, XtChainTop);
  XtSetArg(a[n], XtNjustify, XtJustifyLeft), n++;
  Widget lab = XtCreateManagedWidget(nm[0], labelWidgetClass, form, a, n);
  if (!lab) return -1;

  n = common(a, 1, left, lab, XtChainTop, XtChainBottom);
  XtSetArg(a[n], XtNallowHoriz, False), n++;
  XtSetArg(a[n], XtNallowVert, True), n++;
  XtSetArg(a[n], XtNuseRight, True), n++;
  Widget vp = XtCreateManagedWidget(nm[1], viewportWidgetClass, form, a, n);
  if (!vp) return -1;

  n = 0;
  XtSetArg(a[n], XtNborderWidth, 0), n++;
  XtSetArg(a[n], XtNverticalList, True), n++;
  XtSetArg(a[n], XtNdefaultColumns, 1), n++;
  XtSetArg(a[n], XtNforceColumns, True), n++;
  if (!XtCreateManagedWidget(nm[2], listWidgetClass, vp, a, n)) return -1;

  Widget above = vp;
  const char *labels[2] = {lmin, lmax}, *fields[2] = {fmin, fmax};
  for (int i = 0; i < 2; i++) {
    n = common(a, 0, left, above, XtChainBottom, XtChainBottom);
    XtSetArg(a[n], XtNjustify, XtJustifyLeft), n++;
    Widget l = XtCreateManagedWidget(labels[i], labelWidgetClass, form, a, n);
    if (!l) return -1;
    n = common(a, 1, l, above, XtChainBottom, XtChainBottom);
    XtSetArg(a[n], XtNeditType, XawtextEdit), n++;
    Widget f = XtCreateManagedWidget(fields[i], asciiTextWidgetClass, form, a, n);
    if (!f) return -1;
    above = f;
  }
  return 0;
}

void lcb_att(Widget w, XtPointer client, XtPointer call);
void dcb_atts(Widget w, XtPointer client, XtPointer call);

void set_width(Widget w, Dimension d) { XtVaSetValues(w, XtNwidth, d, nullptr); }

// Builds the axes dialog; false (after the message) when a widget cannot be
// created.
bool build_atts() {
  Widget shell = XtCreatePopupShell("attDlg", transientShellWidgetClass, w_top, nullptr, 0);
  if (!shell) {
    error(ERR_DIALOG);
    return false;
  }
  bool ok = false;
  Widget form = XtVaCreateManagedWidget("form", formWidgetClass, shell, XtNborderWidth, 0, nullptr);
  Widget okb = nullptr, cancel = nullptr;
  if (form && listbox(form, nullptr, "h") == 0) {
    di_h_att = child(form, "*h_att");
    di_h_min = child(form, "h_min");
    di_h_max = child(form, "h_max");
    if (di_h_att) XtAddCallback(di_h_att, XtNcallback, lcb_att, reinterpret_cast<XtPointer>(0));
    Widget vh = child(form, "vh");
    if (di_h_att && di_h_min && di_h_max && vh && listbox(form, vh, "v") == 0) {
      di_v_att = child(form, "*v_att");
      di_v_min = child(form, "v_min");
      di_v_max = child(form, "v_max");
      if (di_v_att) XtAddCallback(di_v_att, XtNcallback, lcb_att, reinterpret_cast<XtPointer>(1));
      if (di_v_att && di_v_min && di_v_max) {
        okb = XtVaCreateManagedWidget("ok", commandWidgetClass, form, XtNfromVert, di_h_max, XtNleft,
                                      XtChainLeft, XtNtop, XtChainBottom, XtNbottom, XtChainBottom,
                                      nullptr);
        cancel = XtVaCreateManagedWidget("cancel", commandWidgetClass, form, XtNfromHoriz, okb,
                                         XtNfromVert, di_v_max, XtNtop, XtChainBottom, XtNright,
                                         XtChainRight, XtNbottom, XtChainBottom, nullptr);
        ok = okb && cancel;
      }
    }
  }
  if (!ok) {
    XtDestroyWidget(shell);
    error(ERR_DIALOG);
    return false;
  }
  XtAddCallback(okb, XtNcallback, dcb_atts, reinterpret_cast<XtPointer>(1));
  XtAddCallback(cancel, XtNcallback, dcb_atts, reinterpret_cast<XtPointer>(0));

  // Column width: labels of one width, fields filling the rest.
  Widget labels[4] = {child(form, "lh_min"), child(form, "lh_max"), child(form, "lv_min"),
                      child(form, "lv_max")};
  Dimension l = width_of(labels[0]) > width_of(labels[1]) ? width_of(labels[0]) : width_of(labels[1]);
  if (l == 0) l = 1;
  for (int i = 2; i < 4; i++)
    if (width_of(labels[i]) > l) l = width_of(labels[i]);
  for (Widget w : labels) set_width(w, l);
  Dimension t = width_of(di_h_min);
  Dimension cw = static_cast<Dimension>(l + t + 4);
  if (cw < 150) cw = 150;
  for (Widget w : {child(form, "vh"), child(form, "vv"), okb, cancel}) set_width(w, cw);
  for (Widget w : {di_h_min, di_h_max, di_v_min, di_v_max})
    set_width(w, static_cast<Dimension>(cw - 4 - l));

  XtTranslations lists = XtParseTranslationTable(
      "<Btn1Down>,<Btn1Up>: Set()Notify()\n<Btn1Down>(2+):      dclick()");
  XtTranslations aug = XtParseTranslationTable(kHomeEndTranslations);
  XtTranslations over = XtParseTranslationTable(
      "Shift<Key>Tab   : db_next(-1)\n<Key>Tab        : db_next(+1)\n"
      "Shift<Key>Return: db_close(ok)\n<Key>Return     : db_close(apply)\n"
      "<Key>Escape     : db_close(cancel)\n!Alt<Key>o      : db_close(ok)\n"
      "!Alt<Key>c      : db_close(cancel)\n<Btn1Down>      : db_focus()\n");
  XtAugmentTranslations(di_h_att, lists);
  XtAugmentTranslations(di_v_att, lists);
  for (Widget w : {di_h_min, di_h_max, di_v_min, di_v_max}) {
    XtAugmentTranslations(w, aug);
    XtOverrideTranslations(w, over);
  }
  XtInstallAllAccelerators(form, form);
  db_atts = shell;
  return true;
}

void set_field(Widget w, const char *text) { XtVaSetValues(w, XtNstring, text, nullptr); }

void set_field_num(Widget w, double v) {
  char text[32];  // any double in "%g"
  num_snprintf(text, sizeof text, "%g", v);
  set_field(w, text);
}

const char *field_text(Widget w) {
  String s = nullptr;
  XtVaGetValues(w, XtNstring, &s, nullptr);
  return s ? s : "";
}

// A field holds a C-notation number in every locale; it is read as far as
// it forms one (0 when it does not start with one), with no message.
double parse_double_all(const char *text) { return num_strtod(text, nullptr); }

// Moves the dialog shell to the position of the top-level shell.
void place_at_top(Widget shell) {
  Position x = 0, y = 0;
  XtVaGetValues(w_top, XtNx, &x, XtNy, &y, nullptr);
  XtVaSetValues(shell, XtNx, x, XtNy, y, nullptr);
}

void lcb_att(Widget, XtPointer client, XtPointer call) {
  auto *r = static_cast<XawListReturnStruct *>(call);
  if (!r || r->list_index == XAW_LIST_NONE || !mdl.ranges || r->list_index >= mdl.attcnt) return;
  bool vert = reinterpret_cast<intptr_t>(client) == 1;
  set_field_num(vert ? di_v_min : di_h_min, mdl.ranges[r->list_index].min);
  set_field_num(vert ? di_v_max : di_h_max, mdl.ranges[r->list_index].max);
}

// Takes the highlighted attribute of one column onto its axis and stores
// the typed interval as that attribute's.
void apply_column(Widget list, Widget fmin, Widget fmax, int *att) {
  // The list hands out a fresh copy of its current entry; it is ours to free.
  XawListReturnStruct *r = XawListShowCurrent(list);
  if (!r) return;
  int i = r->list_index;
  XtFree(reinterpret_cast<char *>(r));
  if (i == XAW_LIST_NONE || i >= mdl.attcnt) return;
  *att = i;
  mdl.ranges[i].min = parse_double_all(field_text(fmin));
  mdl.ranges[i].max = parse_double_all(field_text(fmax));
}

// The axes then show the stored intervals: with one attribute on both, the
// vertical column's, which is stored last.
void apply_atts() {
  if (mdl.ranges) {
    const NAVVIEW before = nav_of(&view);
    apply_column(di_h_att, di_h_min, di_h_max, &view.hatt);
    apply_column(di_v_att, di_v_min, di_v_max, &view.vatt);
    view_ranges(&view, &mdl);
    zoom_remember(before);  // Backspace comes back to it
  }
  redraw_all();
}

void dcb_atts(Widget, XtPointer client, XtPointer call) {
  bool okb = reinterpret_cast<intptr_t>(client) == 1;
  if (okb && reinterpret_cast<intptr_t>(call) == 2) {  // Return in a field: apply, stay up
    apply_atts();
    return;
  }
  XtPopdown(db_atts);
  menu_on();
  if (okb) apply_atts();
}

}  // namespace

void open_atts() {
  bool built = false;
  if (!db_atts) {
    if (!build_atts()) return;
    built = true;
  }
  menu_off();
  if (mdl.names && mdl.attcnt > 0) {
    for (Widget l : {di_h_att, di_v_att}) XawListChange(l, mdl.names, mdl.attcnt, 0, True);
    XawListHighlight(di_h_att, view.hatt);
    XawListHighlight(di_v_att, view.vatt);
    set_field_num(di_h_min, view.hmin);
    set_field_num(di_h_max, view.hmax);
    set_field_num(di_v_min, view.vmin);
    set_field_num(di_v_max, view.vmax);
  } else {
    for (Widget l : {di_h_att, di_v_att}) XawListChange(l, empty_list, 1, 0, True);
    for (Widget f : {di_h_min, di_h_max, di_v_min, di_v_max}) set_field(f, "");
  }
  for (const char *vp : {"*vh", "*vv"}) XtVaSetValues(child(db_atts, vp), XtNheight, 120, nullptr);
  place_at_top(db_atts);
  XtPopup(db_atts, XtGrabExclusive);
  XtSetKeyboardFocus(db_atts, di_h_min);
  if (built) {
    Dimension w = 0, h = 0;
    XtVaGetValues(db_atts, XtNwidth, &w, XtNheight, &h, nullptr);
    XtVaSetValues(db_atts, XtNminWidth, w, XtNminHeight, h, nullptr);
    wm_close_action(db_atts, "db_close()");
  }
}

// A resource may bind the double click before the dialog exists.
void atts_dclick() {
  if (db_atts) apply_atts();
}

}  // namespace viewer
