// The guard on accelerator resources.
//
// For a text it cannot parse, the toolkit's converter fails and the widget
// keeps whatever the resource fetch then leaves in it: the text's bytes
// taken as a table, which crashes the first installation.  All accelerator
// resources are therefore converted through accelerators_cvt: a text the
// toolkit refuses is reported, and the widget gets its table from the
// compiled-in resources instead, or none when they give it none.
#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include <cstring>

#include "app/state.h"

namespace viewer {
namespace {

const char *const *compiled;  // the compiled-in resource lines

// The compiled-in accelerator text for w, or null.
const char *builtin_accelerators(Widget w) {
  static const XrmDatabase db = [] {
    XrmDatabase d = nullptr;
    for (const char *const *line = compiled; line && *line; line++) XrmPutLineResource(&d, *line);
    return d;
  }();
  // The resource's full name and class, outermost first, as the toolkit
  // builds them: the top shell's class is the application's.
  constexpr int kDepth = 64;
  XrmQuark names[kDepth + 2], classes[kDepth + 2];
  int n = 0;
  for (Widget p = w; p; p = XtParent(p)) n++;
  if (n > kDepth) return nullptr;
  names[n] = XrmPermStringToQuark(XtNaccelerators);
  classes[n] = XrmPermStringToQuark(XtCAccelerators);
  names[n + 1] = classes[n + 1] = NULLQUARK;
  int i = n;
  for (Widget p = w; p; p = XtParent(p)) {
    i--;
    names[i] = XrmStringToQuark(XtName(p));
    classes[i] = XrmStringToQuark(XtClass(p)->core_class.class_name);
  }
  String app_name = nullptr, app_class = nullptr;
  XtGetApplicationNameAndClass(XtDisplayOfObject(w), &app_name, &app_class);
  if (app_class) classes[0] = XrmStringToQuark(app_class);
  XrmRepresentation type;
  XrmValue value;
  if (!XrmQGetResource(db, names, classes, &type, &value)) return nullptr;
  return value.addr;
}

// String to AcceleratorTable, with the widget as its one conversion argument.
Boolean accelerators_cvt(Display *dpy, XrmValue *args, Cardinal *, XrmValue *from, XrmValue *to,
                         XtPointer *data) {
  Cardinal none = 0;
  const XrmValue dest = *to;
  if (XtCvtStringToAcceleratorTable(dpy, nullptr, &none, from, to, data)) return True;
  if (dest.addr && dest.size < sizeof(XtAccelerators)) return False;  // no room: not the text's fault
  *to = dest;
  Widget w = *reinterpret_cast<Widget *>(args[0].addr);
  const char *text = builtin_accelerators(w);
  String name = const_cast<String>(XtName(w));
  Cardinal one = 1;
  XtAppWarningMsg(XtDisplayToApplicationContext(dpy), const_cast<String>("accelerators"),
                  const_cast<String>(text ? "replaced" : "ignored"), const_cast<String>("Memshade.Warning"),
                  const_cast<String>(text ? "unusable accelerators of %s replaced by the compiled-in ones"
                                          : "unusable accelerators of %s ignored"),
                  &name, &one);
  if (text) {
    XrmValue src{static_cast<unsigned>(std::strlen(text) + 1), const_cast<XPointer>(text)};
    if (XtCvtStringToAcceleratorTable(dpy, nullptr, &none, &src, to, data)) return True;
    *to = dest;
  }
  static XtAccelerators empty = nullptr;
  if (to->addr) *reinterpret_cast<XtAccelerators *>(to->addr) = nullptr;
  else to->addr = reinterpret_cast<XPointer>(&empty);
  to->size = sizeof(XtAccelerators);
  return True;
}

XtConvertArgRec accelerators_args[] = {
    {XtWidgetBaseOffset, reinterpret_cast<XtPointer>(XtOffsetOf(WidgetRec, core.self)), sizeof(Widget)}};

}  // namespace

void guard_accelerators(const char *const *fallback) {
  compiled = fallback;
  // For every application context, also the one about to be opened.
  XtSetTypeConverter(XtRString, XtRAcceleratorTable, accelerators_cvt, accelerators_args,
                     XtNumber(accelerators_args), XtCacheNone, nullptr);
}

}  // namespace viewer
