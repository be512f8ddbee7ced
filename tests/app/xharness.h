// Support for the end-to-end tests: runs the real viewer binary on the
// display named by DISPLAY, finds its windows, sends it real input through
// XTest, reads its pixels back, and computes, with the viewer's own
// headless renderer, what the membership map must look like.
//
// Every wait polls with a guard in seconds; nothing sleeps for a fixed time
// and then assumes that something has happened.
//
// Implemented in xdisplay.cpp (the test's connection, windows, pixels and
// input), xviewer.cpp (the viewer process, files, the shared steps) and
// xexpected.cpp (the expected model and pictures); the temporary
// directories, file reading and program runs are the tests' common ones
// (tests/support/).
#pragma once

// GoogleTest first: Xlib's macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "map/render.h"
#include "map/model.h"
#include "tests/map/expected_view.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"

namespace e2e {

// The test's own connection to the display (opened on first use, kept for
// the life of the test process).  Null when there is no display.
Display *dpy();

// Calls pred until it holds or the guard of seconds runs out, with a
// server round trip and a short pause between tries.
bool poll_until(const std::function<bool()> &pred, double seconds);

// --- Windows ---

struct Rect {
  int x = 0, y = 0;  // border corner, relative to the parent
  int w = 0, h = 0;  // inside size
  int border = 0;
};

std::vector<Window> children(Window w);  // in stacking order, bottom first
std::vector<Window> descendants(Window w);  // depth first, w itself not included
Rect geometry(Window w);
void root_origin(Window w, int *x, int *y);  // inside origin in root coordinates
std::string wm_name(Window w);
bool wm_class_is(Window w, const char *res_name, const char *res_class);
bool viewable(Window w);

// --- Pixels ---

struct Image {
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // 0xRRGGBB on the 24-bit TrueColor screen
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
  uint32_t &at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// The window's contents (w or h 0: its whole inside).  Empty on failure.
Image grab(Window win, int x = 0, int y = 0, int w = 0, int h = 0);
// Fills a rectangle of someone else's window from the test's connection;
// that draws no Expose, so whatever still shows this colour afterwards has
// not been repainted.
void fill(Window win, int x, int y, int w, int h, uint32_t pixel);
// Maps a window that draws nothing itself over the rectangle (x, y, w, h)
// of win and removes it again, so that win gets an Expose for just that
// rectangle.  False when the cover did not show within guard seconds.
bool cover_briefly(Window win, int x, int y, int w, int h, double guard);

// A text as the server draws it: the pixels of its logical box set where
// a glyph is inked.  font null: the default font of a fresh graphics
// context (what the viewer's prompt uses).
struct TextMask {
  int w = 0, h = 0, ascent = 0;
  std::vector<bool> ink;
  bool valid() const { return w > 0 && h > 0; }
};
TextMask text_mask(const char *font, const char *text);
// True when img shows the mask somewhere: a uniform ink colour exactly on
// the inked pixels of the box and a different colour on the others.
bool shows_text(const Image &img, const TextMask &mask);
// The same, with the top-left corner of the text's box where it shows.
bool find_text(const Image &img, const TextMask &mask, int *x, int *y);

// Polls the window until it shows want outside the mask (which may be
// empty); on failure *why tells where it still differs.
bool wait_for_image(Window win, const Image &want, const std::vector<bool> &mask, double seconds,
                    std::string *why);

// The pixel of a named colour on the default colormap ("grey": the marker fill).
uint32_t named_pixel(const char *name);

// A w x h white drawing area with text drawn at x 8, baseline 16 by a
// graphics context with default values: the viewer's prompt.
Image prompt_image(int w, int h, const char *text);

// Polls until the window shows the text (in the font, null: the default).
bool wait_text(Window win, const char *font, const char *text, double seconds);

// The bold font of the viewer's fallback resources.
constexpr const char *kBoldFont = "-misc-fixed-bold-r-normal--13-120-75-75-c-70-iso8859-1";

// --- Input ---

void warp(Window win, int x, int y);
// Presses and releases the key of keysym with the pointer left where it is,
// with the key of the modifier keysym (XK_Control_L, XK_Alt_L, ...) held
// when one is given.
void key(unsigned long keysym, unsigned long modifier = 0);
// Types printable ASCII text, one key press per character (with Shift
// where the character needs it).
void type_text(const std::string &text);
void click(Window win, int x, int y, unsigned button = 1);
// The window manager's close request (WM_PROTOCOLS / WM_DELETE_WINDOW).
void send_wm_delete(Window win);

// --- The viewer process ---

class Viewer {
 public:
  // Guards for the waits, in seconds; raise them for slow runs (valgrind).
  double start_guard = 20, paint_guard = 30, exit_guard = 20;
  // NAME=value entries that start puts into the viewer's environment, over
  // the test's own (LANG, LC_ALL and LOCPATH for a run under another locale).
  std::vector<std::string> env;

  Viewer() = default;
  Viewer(const Viewer &) = delete;
  Viewer &operator=(const Viewer &) = delete;
  ~Viewer();  // kills a child that is still running

  // Starts wrapper... MS_BINARY_DIR/memshade args... in cwd with DISPLAY
  // (and the rest of the environment, plus env) inherited and its standard
  // error going to a private file.  One viewer
  // at a time: it first waits for the windows of an earlier one to go.
  bool start(const std::vector<std::string> &args, const std::string &cwd,
             const std::vector<std::string> &wrapper = {});
  // Waits for the main window to be mapped and finds its parts: top (the
  // shell), form (Form "main"), menubar (the Box), view (the drawing area,
  // the Form's child that takes the pointer's buttons) and the additions
  // around it (find_additions).
  bool wait_window();
  // The additions shown now, by their place around the drawing area: the
  // axes frame's strips left of it and under it, the legend right of it
  // and the status line under all; 0 for one that is not shown.
  void find_additions();
  // A new top-level window with this title that is mapped, or 0 after the
  // guard (also when the viewer exits meanwhile).
  Window wait_dialog(const char *title, double seconds);
  // Whether a new top-level window with this title is mapped now.
  Window dialog(const char *title) const;
  // The new top-level windows that are mapped now (dialogs, pop-up menus).
  std::vector<Window> new_toplevels() const;

  // Points into the drawing area (or into win) and presses the key there.
  void key_in_view(unsigned long keysym);
  void key_in(Window win, unsigned long keysym);

  // Waits for the exit (also one that a poll has already seen); kills the
  // child and returns false when the guard runs out.  *status is the raw
  // wait status.
  bool wait_exit(int *status);
  bool running();
  void kill_child();

  std::string stderr_text() const;
  const std::string &stderr_path() const { return errpath_; }

  // Under memcheck (MEMSHADE_E2E_VALGRIND=1 in the environment; the guards
  // are then raised): what the log reports as errors or as memory definitely
  // or indirectly lost, or an empty text when all is well or memcheck is off.
  bool under_memcheck() const { return !vglog_.empty(); }
  std::string memcheck_problems() const;

  Window top = 0, form = 0, menubar = 0, view = 0;
  Window axis_left = 0, axis_bottom = 0, legend = 0, status = 0;
  pid_t pid = -1;

 private:
  std::set<Window> before_;  // top-level windows that existed before the start
  std::string errpath_;
  std::string vglog_;        // memcheck's log file, empty when not under memcheck
  bool reaped_ = true;
  int status_ = -1;          // wait status once reaped; -1 after kill_child
};

// The innermost window among wins (and their descendants) that shows text
// in the bold font, with the text's position in it; 0 if none does.
Window window_showing_text(const std::vector<Window> &wins, const char *text, int *x, int *y);
// Presses button 1 on the button of win (or a window in it) that shows
// `shown`, an option menu or a menu title, drags into the entry `entry` of
// the menu that pops up and releases it there.  The button, or 0 (with a
// failure) when there was no such button or entry.
Window pick_entry(Viewer &v, Window win, const char *shown, const char *entry);
// The same on an option menu of dlg, which must then show the entry.
void pick_option(Viewer &v, Window dlg, const char *shown, const char *entry);

// Presses button 1 on the menu bar's title `title`, drags into the entry
// `entry` of its menu and releases it there.
void pick_menu(Viewer &v, const char *title, const char *entry);

// Waits for the exit and expects status 0 (and, under memcheck, a clean log).
void expect_clean_exit(Viewer &v);

// --- The expected map ---

// What the viewer holds after loading a description file and its object
// table from the command line: loaded by the viewer's own loader.
struct Model : MODEL {
  std::string error;  // why a load failed
  ~Model();
  bool load(const std::string &cls, const std::string &tab);
  // Reads a further data table, which becomes the displayed table: its
  // records are then the markers.
  bool show(const std::string &tab);
};

// The view settings that decide the pixels (tests/map/expected_view.h).
using View = ExpectedView;
// The view right after the load (set_initial).
View initial_view(const Model &m);

// The map of a w x h drawing area as the viewer must paint it (markers not
// drawn), and the mask of the pixels a marker may cover.
Image expected_map(const Model &m, const View &v, int w, int h);
std::vector<bool> marker_mask(const Model &m, const View &v, int w, int h);
// The marker positions of the data records (x RND_HIDDEN: not drawn).
void marker_positions(const Model &m, const View &v, int w, int h, std::vector<int> *xs, std::vector<int> *ys);

// The whole picture: the map, then the graph and the markers drawn over it
// by the test with the same X requests the viewer makes (thin lines, full
// arcs), so that the server rasterises both alike.  The neighbour matrix of
// the graph (graph_count neighbours) is built over the two axis attributes,
// as after a change in the neighbours sheet.
Image expected_picture(const Model &m, const View &v, int w, int h);

// Number of pixels where got differs from want outside the mask (mask may
// be empty); the first few differences go into *where.
long differences(const Image &got, const Image &want, const std::vector<bool> &mask,
                 std::string *where = nullptr);

// A value as the axes dialog shows it ("%g") and reads it back.
double as_shown(double value);

// A pixel of the shade table as the 24-bit TrueColor visual shows it.
uint32_t shade_pixel(const View &v, int colour, int shade);
// The fill of record j's marker: "grey", or with v.cluster_fill the full
// colour of the record's own highest degree (the displayed records are the
// objects) in the view's palette.
uint32_t fill_pixel(const Model &m, const View &v, int j);

std::string example(const char *name);  // MS_SOURCE_DIR/examples/name

// Copies an example file into dir under the same name; returns its full path.
std::string copy_example(const TempDir &dir, const char *name);

// --- Steps shared by the end-to-end tests (each asserts with GoogleTest) ---

// Toolkit options that turn every addition around the drawing area off:
// the window is then the menu bar over the drawing area alone, and
// -geometry WxH gives the drawing area itself that size.
inline const std::vector<std::string> kBareWindow = {"-xrm", "*showAxes: False", "-xrm", "*showStatus: False",
                                                     "-xrm", "*showLegend: False"};

// Starts the viewer in cwd and waits for its main window.
void start_viewer(Viewer &v, const std::vector<std::string> &args = {},
                  const std::string &cwd = MS_SOURCE_DIR "/examples");
// Loads name.cls and name.tab from the examples into m for the expected pixels.
void load_model(Model &m, const std::string &name);
// Presses the key in the drawing area and waits for the window it opens.
Window open_dialog(Viewer &v, unsigned long keysym, const char *title);
// Replaces the text of the focused field of a dialog.
void replace_text(Window dlg, const std::string &text);
// Closes the alert that must be up and shows text.
void dismiss_alert(Viewer &v, const char *text);
// The same for an alert that shows each of the lines (or a part of one).
void dismiss_alert(Viewer &v, const std::vector<std::string> &lines);
// The neighbours sheet: the count typed, the graph option turned from
// `from` to `to` (null: left as it is), then OK with Return.
void set_neighbours(Viewer &v, const char *count, const char *from = nullptr, const char *to = nullptr);
// Expects the whole picture, markers included.
void expect_picture(Viewer &v, const Model &m, const View &vw, const char *what);
// Expects the prompt alone in the drawing area.
void expect_prompt(Viewer &v, const char *text);
// Opens the file selector with the key, types the name into its selection
// field and confirms with Return.
void choose_file(Viewer &v, unsigned long keysym, const char *title, const std::string &name);
// Paints over the drawing area from the test's connection, has the viewer
// redraw (r) and expects the whole picture: what the viewer holds now.
void expect_repainted(Viewer &v, const Model &m, const View &vw, const char *what);

// --- The fixture: the viewer started on files, showing their picture ---

// A description file and a data table as the viewer got them from the
// command line: m holds the model the expected pictures are computed from,
// loaded from the same files by the viewer's loader, vw the view right
// after the load, v the running viewer.  Base is ::testing::Test, or
// ::testing::TestWithParam<T> for a parameterised suite.  Call the start
// functions under ASSERT_NO_FATAL_FAILURE.
template <class Base = ::testing::Test>
class ViewerTest : public Base {
 protected:
  Model m;
  View vw;
  Viewer v;

  // Starts on dir/cls and dir/tab (named as cls and tab, in dir) and
  // expects the whole picture of the initial view.
  void start_files(const std::string &dir, const std::string &cls, const std::string &tab,
                   const char *what = "before") {
    ASSERT_TRUE(m.load(dir + "/" + cls, dir + "/" + tab)) << m.error;
    vw = initial_view(m);
    ASSERT_NO_FATAL_FAILURE(start_viewer(v, {cls, tab}, dir));
    expect_picture(v, m, vw, what);
  }
  // The same for the example name (name.cls, name.tab).
  void start_example(const std::string &name, const char *what = "before") {
    start_files(MS_SOURCE_DIR "/examples", name + ".cls", name + ".tab", what);
  }
};

}  // namespace e2e
