// The command line around the toolkit's options: --help and --version, an
// unknown option, and a display that cannot be opened.
//
// The toolkit takes its options only while it opens the display, so they
// are first taken off a copy of the arguments with the toolkit's own table
// (the one the X Toolkit Intrinsics parse: any unique abbreviation of an
// option counts, as there); what is left decides before any connection.
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/furniture.h"

#ifndef MEMSHADE_VERSION
#error "MEMSHADE_VERSION must be defined by the build"
#endif

namespace viewer {
namespace {

// The standard options of the X Toolkit Intrinsics.
XrmOptionDescRec toolkit_options[] = {
    {const_cast<char *>("+rv"), const_cast<char *>("*reverseVideo"), XrmoptionNoArg, const_cast<char *>("off")},
    {const_cast<char *>("+synchronous"), const_cast<char *>("*synchronous"), XrmoptionNoArg,
     const_cast<char *>("off")},
    {const_cast<char *>("-background"), const_cast<char *>("*background"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-bd"), const_cast<char *>("*borderColor"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-bg"), const_cast<char *>("*background"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-bordercolor"), const_cast<char *>("*borderColor"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-borderwidth"), const_cast<char *>(".borderWidth"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-bw"), const_cast<char *>(".borderWidth"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-display"), const_cast<char *>(".display"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-fg"), const_cast<char *>("*foreground"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-fn"), const_cast<char *>("*font"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-font"), const_cast<char *>("*font"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-foreground"), const_cast<char *>("*foreground"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-geometry"), const_cast<char *>(".geometry"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-iconic"), const_cast<char *>(".iconic"), XrmoptionNoArg, const_cast<char *>("on")},
    {const_cast<char *>("-name"), const_cast<char *>(".name"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-reverse"), const_cast<char *>("*reverseVideo"), XrmoptionNoArg, const_cast<char *>("on")},
    {const_cast<char *>("-rv"), const_cast<char *>("*reverseVideo"), XrmoptionNoArg, const_cast<char *>("on")},
    {const_cast<char *>("-selectionTimeout"), const_cast<char *>(".selectionTimeout"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-synchronous"), const_cast<char *>("*synchronous"), XrmoptionNoArg,
     const_cast<char *>("on")},
    {const_cast<char *>("-title"), const_cast<char *>(".title"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-xnllanguage"), const_cast<char *>(".xnlLanguage"), XrmoptionSepArg, nullptr},
    {const_cast<char *>("-xrm"), nullptr, XrmoptionResArg, nullptr},
    {const_cast<char *>("-xtsessionID"), const_cast<char *>(".sessionID"), XrmoptionSepArg, nullptr},
};

// One concatenated literal that args_check writes with fputs rather than as a format string, so a
// percent sign added here would need no doubling. Each line has to carry its own newline.
constexpr char kUsage[] =
    "Usage: memshade [TOOLKIT-OPTION]... [DESCRIPTION-FILE [DATA-FILE]]\n"
    "Shows a prototype-less fuzzy cluster set as a membership map.\n"
    "\n"
    "  DESCRIPTION-FILE  the attribute domains and the cluster set\n"
    "  DATA-FILE         the data table the cluster set was built on (its objects)\n"
    "An empty name (\"\") reads the standard input; after --, names may begin\n"
    "with -.  Both files can also be loaded from the File menu.\n"
    "\n"
    "The standard X toolkit options come first, among them:\n"
    "  -display DISPLAY        the X server (default: the DISPLAY variable)\n"
    "  -geometry WxH[+X+Y]     the size and place of the main window\n"
    "  -xrm 'RESOURCE: VALUE'  a resource, e.g. -xrm '*showLegend: False'\n"
    "  -fn FONT  -bg COLOUR  -fg COLOUR  -title TEXT  -name NAME  -iconic  -rv\n"
    "\n"
    "Keys in the main window:\n"
    "  l  Load Cluster Set...  d  Load Data...  s  Data Format...  q  Quit\n"
    "  t  Attributes...        c  Colors...     m  Markers...      n  Neighbors...\n"
    "  r  Redraw               a  About Memshade...\n"
    "  + -  zoom in and out    arrow keys  pan  Home or 0  the data's intervals\n"
    "  BackSpace  the previous view\n"
    "In the drawing area: drag with button 1 to zoom into the rectangle, turn\n"
    "the wheel to zoom about the pointer, drag with button 2 to pan.\n"
    "\n"
    "      --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The manual page memshade(1) has the details (doc/memshade.1 in the sources).\n";

// Filled by args_check and read by args_nodisplay. It is a copy of its own because the resource
// database the value comes from is gone by then. An empty argument leaves it empty, which counts
// as no -display at all.
std::string display_option;  // the -display argument, when one was given

// A lone "-" and the empty name are not options, so both pass as file names; so does a leftover
// that begins with "+".
bool is_option(const char *a) { return a[0] == '-' && a[1] != '\0'; }

}  // namespace

// Index of the first "--", or argc when there is none, so the options are the arguments from 1 up
// to the result. For memshade -rv -- -x.cls the result is 2, and -x.cls is never looked at as an
// option.
int args_end(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "--") == 0) return i;
  return argc;
}

// Returns only when nothing before "--" asks for help or the version or is an unknown option;
// otherwise it ends the program, with status 2 for an unknown option. The caller's argc and argv
// stay as they were, so the toolkit can still parse its options from them.
void args_check(int argc, char **argv) {
  // The toolkit's options off a copy of the arguments before "--".
  int n = args_end(argc, argv);
  // Only the pointers are copied: the parser reorders this array, while the strings are still
  // those of argv.
  std::vector<char *> rest(argv, argv + n);
  // Ends the copy with a null pointer as the argv of main ends; n does not count it.
  rest.push_back(nullptr);
  // Has to come before the other resource manager calls.
  XrmInitialize();
  // Starts null so that the parser creates the database when it has an option to store. Without
  // one it can stay null, hence the tests of db below.
  XrmDatabase db = nullptr;
  // Takes the recognised options and their values out of rest and lowers n to what remains, in the
  // old order. With memshade -bg red a.cls, n goes from 4 to 2 and rest begins with memshade and
  // a.cls.
  XrmParseCommand(&db, toolkit_options, static_cast<int>(sizeof toolkit_options / sizeof *toolkit_options),
                  "memshade", &n, rest.data());
  char *type = nullptr;
  XrmValue value{};
  // The value points into the database, so it is copied before the database is destroyed. A
  // display given through -xrm is found here too, since it lands in the same database.
  if (db && XrmGetResource(db, "memshade.display", "Memshade.Display", &type, &value) && value.addr)
    display_option = value.addr;
  if (db) XrmDestroyDatabase(db);

  // The first argument that decides wins: --help before an unknown option prints the help and
  // exits with 0, the other way round the program exits with 2.
  for (int i = 1; i < n; i++) {
    const char *a = rest[static_cast<size_t>(i)];
    if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-help") == 0) {
      std::fputs(kUsage, stdout);
      // Output to stdout may be buffered, so a write error such as a full disk can show only at
      // the flush; the status is then 1.
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (std::strcmp(a, "--version") == 0) {
      std::fputs("memshade " MEMSHADE_VERSION "\n", stdout);
      std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    // An abbreviation that fits several toolkit options, such as -b, was left in rest by the
    // parser and is reported here as unknown.
    if (is_option(a)) {
      std::fprintf(stderr, "memshade: unknown option '%s'\nTry 'memshade --help' for more information.\n", a);
      std::exit(2);
    }
  }
}

// Names the source of the display that failed, -display before the environment, then exits with
// status 1. It relies on args_check having run, since display_option is set there.
void args_nodisplay() {
  const char *env = std::getenv("DISPLAY");
  if (!display_option.empty())
    std::fprintf(stderr, "memshade: cannot open display \"%s\" (named by -display)\n", display_option.c_str());
  else if (env && *env)
    std::fprintf(stderr, "memshade: cannot open display \"%s\" (named by the DISPLAY variable)\n", env);
  else
    std::fprintf(stderr,
                 "memshade: no display to open: the DISPLAY variable is not set;\n"
                 "set it or name one with -display (for example -display :0)\n");
  std::exit(1);
}

}  // namespace viewer
