// Start-up: the toolkit, the main window with its menu bar and drawing
// area, the actions and accelerators, the alert box, the colours, and the
// loads named on the command line.  Also the definitions of the module
// state every part of the viewer shares (state.h).
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Form.h>

#include <csignal>
#include <vector>

#include "app/furniture.h"
#include "app/state.h"
#include "widgets/dialog.h"
#include "widgets/xtutil.h"

#include "fallback.h"  // generated from Memshade.ad: static const char *fallback[]

namespace viewer {

XtAppContext appctx;
Widget w_top, w_main, w_view;
MENU *menu;
Display *display;
int screen;
Window window;
GC gc;
unsigned long grey, black, white;
bool have_grey;
SHADES *shades;

MODEL mdl;
MAPVIEW view;
DATAFMT datafmt;
char buf[1280];

}  // namespace viewer

using namespace viewer;

void ms_startup(int argc, char **argv) {
  // A standard error stream whose reader has gone must not end the viewer:
  // its diagnostics are then lost, but the window goes on.  A lost X
  // connection still ends it, through the toolkit's I/O error handler.
  std::signal(SIGPIPE, SIG_IGN);
  args_check(argc, argv);  // --help, --version, unknown options: before any display
  guard_accelerators(fallback);
  XtSetLanguageProc(nullptr, nullptr, nullptr);
  // What XtOpenApplication does, with a message of our own when there is no
  // display, and with the names after "--" kept from the toolkit.
  XtToolkitInitialize();
  appctx = XtCreateApplicationContext();
  XtAppSetFallbackResources(appctx, const_cast<String *>(fallback));
  const int saved_argc = argc;
  static std::vector<String> saved_argv(argv, argv + argc + 1);  // for the shell's WM_COMMAND
  const int end = args_end(argc, argv);
  int left = end;
  display = XtOpenDisplay(appctx, nullptr, nullptr, "Memshade", nullptr, 0, &left, argv);
  if (!display) args_nodisplay();
  for (int i = end + 1; i < argc; i++) argv[left++] = argv[i];
  argv[left] = nullptr;
  argc = left;
  w_top = XtVaAppCreateShell(nullptr, "Memshade", applicationShellWidgetClass, display, XtNargc, saved_argc,
                             XtNargv, saved_argv.data(), nullptr);
  if (!w_top) error(ERR_INIT);
  read_app_resources();

  w_main = XtVaCreateManagedWidget("main", formWidgetClass, w_top, XtNdefaultDistance, 0,
                                   XtNresizable, True, nullptr);
  if (!w_main) error(ERR_WIDGET);
  build_menu();

  w_view = XtVaCreateManagedWidget("view", widgetClass, w_main, XtNfromVert, menu->bar, XtNleft,
                                   XtChainLeft, XtNtop, XtChainTop, XtNright, XtChainRight, XtNbottom,
                                   XtChainBottom, XtNresizable, True, nullptr);
  if (!w_view) error(ERR_WIDGET);
  XtVaSetValues(w_view, XtNwidth, view.width, XtNheight, view.height, nullptr);
  furn_create();
  // With a minimum size but no base size, the window manager protocol takes
  // the minimum as the base and -geometry WxH would yield (120+W)x(90+H);
  // a zero base keeps the requested size exact.
  XtVaSetValues(w_top, XtNminWidth, 120, XtNminHeight, 90, XtNbaseWidth, 0, XtNbaseHeight, 0, nullptr);
  XtOverrideTranslations(w_view, XtParseTranslationTable("<Expose>: redraw()"));

  add_actions();
  XtInstallAllAccelerators(w_main, w_main);

  XtRealizeWidget(w_top);
  window = XtWindow(w_view);
  furn_realized();

  if (db_alert(w_top, dcb_nop, nullptr) != 0) error(ERR_WIDGET);

  wm_close_action(w_top, "quit()");

  screen = DefaultScreen(display);
  black = BlackPixel(display, screen);
  white = WhitePixel(display, screen);
  XColor exact, shown;
  have_grey = XAllocNamedColor(display, DefaultColormap(display, screen), "grey", &shown, &exact) != 0;
  if (have_grey) grey = shown.pixel;
  else error(ERR_COLOR);

  if (argc > 1) dcb_ptlset(nullptr, LOAD_CMDLINE, argv[1]);
  if (argc > 2) dcb_data(nullptr, LOAD_CHOSEN, argv[2]);
}

XtAppContext ms_appctx() { return appctx; }
Widget ms_toplevel() { return w_top; }
Widget ms_view() { return w_view; }
