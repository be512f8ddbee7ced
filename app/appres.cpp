// The settings the application resources give before any dialog has
// changed them: the palette (resource "palette", class "Palette").
#include <X11/StringDefs.h>

#include "app/state.h"
#include "widgets/shades.h"

namespace viewer {

void read_app_resources() {
  struct {
    String palette;
  } res{nullptr};
  XtResource resources[] = {
      {const_cast<String>("palette"), const_cast<String>("Palette"), XtRString, sizeof(String), 0, XtRString,
       nullptr},
  };
  XtGetApplicationResources(w_top, &res, resources, XtNumber(resources), nullptr, 0);
  if (!res.palette) return;  // the view's default
  int p = shd_palette(res.palette);
  if (p >= 0) {
    view.palette = p;
    return;
  }
  String params[] = {res.palette, const_cast<String>(shd_palette_names())};
  Cardinal two = 2;
  XtAppWarningMsg(appctx, const_cast<String>("palette"), const_cast<String>("unknown"),
                  const_cast<String>("Memshade.Warning"), const_cast<String>("unknown palette %s ignored (%s)"),
                  params, &two);
}

}  // namespace viewer
