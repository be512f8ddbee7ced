// What the viewer shows around its drawing area, run as a real process:
// the additions keep the drawing area's size and pixels (also after a
// resize, and as the View menu shows and hides them), the axes frame
// equals an image made here from the tick rule, the status line shows
// memshade-render --probe's numbers under the pointer and the files
// elsewhere, and the legend shows each cluster's ramp and objects; the
// README's picture of the viewer is regenerated from it.
#include "xharness.h"  // before the X headers: it brings GoogleTest first

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "map/ticks.h"
#include "picture/png.h"
#include "util/numconv.h"

using namespace e2e;

namespace {

constexpr uint32_t kBlack = 0x000000, kPanel = 0xefefef;  // ink and the background around the map

// --- The axes frame as its strips are laid out (app/frame.cpp) ---

constexpr int kTick = 5, kPad = 2, kGap = 3;
constexpr int kHSpacing = 50, kHLabelGap = 8, kVSpacing = 40, kVLabelGap = 4;

struct Font {
  XFontStruct *fs = XLoadQueryFont(dpy(), kBoldFont);
  ~Font() {
    if (fs) XFreeFont(dpy(), fs);
  }
  int width(std::string_view s) const { return XTextWidth(fs, s.data(), static_cast<int>(s.size())); }
  int line() const { return fs->ascent + fs->descent; }
};

// Sets the inked pixels of text with the top-left corner of its box at (x, y).
void stamp(Image *img, const std::string &text, int x, int y) {
  TextMask m = text_mask(kBoldFont, text.c_str());
  for (int j = 0; j < m.h; j++)
    for (int i = 0; i < m.w; i++)
      if (m.ink[static_cast<size_t>(j) * m.w + i] && x + i >= 0 && x + i < img->w && y + j >= 0 && y + j < img->h)
        img->at(x + i, y + j) = kBlack;
}

Image blank(const Rect &r) {
  Image img;
  img.w = r.w;
  img.h = r.h;
  img.px.assign(static_cast<size_t>(r.w) * r.h, kPanel);
  return img;
}

// The strip under a drawing area of width `area` with a border of b.
Image bottom_strip(const Rect &strip, int b, int area, const View &vw, const std::string &name) {
  Font f;
  Image img = blank(strip);
  TCKAXIS ax = tck_axis(vw.hmin, vw.hmax, area, kHSpacing, kHLabelGap, [&](std::string_view s) { return f.width(s); });
  for (const TCKMARK &t : ax.marks) {
    for (int y = 0; y < kTick; y++) img.at(b + t.pos, y) = kBlack;
    stamp(&img, t.label, tck_place(b + t.pos, f.width(t.label), strip.w), kTick + kPad);
  }
  stamp(&img, name, tck_place(strip.w / 2, f.width(name), strip.w), kTick + kPad + f.line() + kPad);
  return img;
}

// The strip left of a drawing area of height `area`.
Image left_strip(const Rect &strip, int b, int area, const View &vw, const std::string &name) {
  Font f;
  Image img = blank(strip);
  const int w = strip.w, line = f.line();
  TCKAXIS ax = tck_axis(vw.vmax, vw.vmin, area, kVSpacing, kVLabelGap, [&](std::string_view) { return line; });
  for (const TCKMARK &t : ax.marks) {
    for (int x = w - kTick; x < w; x++) img.at(x, b + t.pos) = kBlack;
    stamp(&img, t.label, w - kTick - kGap - f.width(t.label), tck_place(b + t.pos, line, strip.h));
  }
  // The name turned a quarter left, read upwards from its start.
  TextMask m = text_mask(kBoldFont, name.c_str());
  const int end = strip.h - tck_place(strip.h / 2, m.w, strip.h);
  for (int j = 0; j < m.h; j++)
    for (int i = 0; i < m.w; i++)
      if (m.ink[static_cast<size_t>(j) * m.w + i] && end - 1 - i >= 0) img.at(kPad + j, end - 1 - i) = kBlack;
  return img;
}

// Waits until both strips show the frame of vw.
void expect_frame(Viewer &v, const Model &m, const View &vw, const char *what) {
  v.find_additions();
  ASSERT_NE(v.axis_left, 0u) << what;
  ASSERT_NE(v.axis_bottom, 0u) << what;
  Rect area = geometry(v.view), left = geometry(v.axis_left), bottom = geometry(v.axis_bottom);
  EXPECT_EQ(bottom.w, area.w + 2 * area.border) << what;
  EXPECT_EQ(left.h, area.h + 2 * area.border) << what;
  std::string why;
  EXPECT_TRUE(wait_for_image(v.axis_bottom, bottom_strip(bottom, area.border, area.w, vw, m.names[vw.hatt]), {},
                             v.paint_guard, &why))
      << what << ", bottom: " << why;
  EXPECT_TRUE(wait_for_image(v.axis_left, left_strip(left, area.border, area.h, vw, m.names[vw.vatt]), {},
                             v.paint_guard, &why))
      << what << ", left: " << why;
}

// Presses button at (x0, y0) of win, moves through the middle to (x1, y1)
// and releases it there.
void drag(Window win, unsigned button, int x0, int y0, int x1, int y1) {
  warp(win, x0, y0);
  XTestFakeButtonEvent(dpy(), button, True, CurrentTime);
  warp(win, (x0 + x1) / 2, (y0 + y1) / 2);
  warp(win, x1, y1);
  XTestFakeButtonEvent(dpy(), button, False, CurrentTime);
  XSync(dpy(), False);
}

bool status_shows(Viewer &v, const std::string &text) {
  TextMask mask = text_mask(kBoldFont, text.c_str());
  return mask.valid() && poll_until([&] { return shows_text(grab(v.status), mask); }, v.paint_guard);
}

using E2EPlot = ViewerTest<>;

// Every addition shown: around the drawing area, which keeps its default
// size and its picture, and alone takes a change of the window's size.
TEST_F(E2EPlot, AdditionsSitAroundTheDrawingAreaWhichTakesEveryResize) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  v.find_additions();
  ASSERT_TRUE(v.axis_left && v.axis_bottom && v.legend && v.status);
  Rect area = geometry(v.view), bar = geometry(v.menubar), form = geometry(v.form);
  Rect left = geometry(v.axis_left), bottom = geometry(v.axis_bottom), legend = geometry(v.legend),
       status = geometry(v.status);
  const int outer_h = area.h + 2 * area.border;
  EXPECT_EQ(area.w, 400);
  EXPECT_EQ(area.h, 400);
  EXPECT_EQ(area.y, bar.y + bar.h + 2 * bar.border);
  EXPECT_EQ(left.x, 0);
  EXPECT_EQ(area.x, left.w);
  EXPECT_EQ(legend.x + legend.w, form.w);
  EXPECT_EQ(legend.h, outer_h + bottom.h);
  EXPECT_EQ(status.y, bottom.y + bottom.h);
  EXPECT_EQ(status.w, form.w);
  EXPECT_EQ(status.y + status.h, form.h);

  for (auto [dw, dh] : {std::pair{118, -100}, {-150, 60}}) {
    Rect top = geometry(v.top);
    XResizeWindow(dpy(), v.top, static_cast<unsigned>(top.w + dw), static_cast<unsigned>(top.h + dh));
    XSync(dpy(), False);
    const int want_w = area.w + dw, want_h = area.h + dh;
    Rect now;
    ASSERT_TRUE(poll_until(
        [&] {
          now = geometry(v.view);
          return now.w == want_w && now.h == want_h;
        },
        v.start_guard))
        << "the drawing area is " << now.w << "x" << now.h;
    area = now;
    v.find_additions();
    ASSERT_TRUE(v.axis_left && v.axis_bottom && v.legend && v.status);
    EXPECT_EQ(geometry(v.axis_left).w, left.w);
    EXPECT_EQ(geometry(v.axis_bottom).h, bottom.h);
    EXPECT_EQ(geometry(v.legend).w, legend.w);
    EXPECT_EQ(geometry(v.status).h, status.h);
    std::string why;
    EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, area.w, area.h), {}, v.paint_guard, &why)) << why;
    expect_frame(v, m, vw, "after the resize");
  }
  // The keys work over every addition as over the map.
  for (Window w : {v.axis_left, v.axis_bottom, v.legend, v.status}) {
    v.key_in(w, XK_a);
    Window about = v.wait_dialog("About Memshade...", v.start_guard);
    ASSERT_NE(about, 0u) << "no about box for the key a over window " << w;
    send_wm_delete(about);
    ASSERT_TRUE(poll_until([&] { return !viewable(about); }, v.start_guard));
  }
  v.key_in(v.legend, XK_q);
  expect_clean_exit(v);
}

// Each toggle of the View menu hides its addition and the window shrinks
// around the unchanged drawing area; with all off the window is the bare
// one; the resources start it that way.
TEST_F(E2EPlot, ViewMenuAndResourcesShowAndHideEachAddition) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  v.find_additions();
  const Rect form0 = geometry(v.form), left = geometry(v.axis_left), bottom = geometry(v.axis_bottom),
             legend = geometry(v.legend), status = geometry(v.status);
  const Image picture = expected_picture(m, vw, 400, 400);
  struct Step {
    const char *entry;
    int dw, dh;  // the window's change
  } steps[] = {{"Axes", -left.w, -bottom.h}, {"Legend", -legend.w, 0}, {"Status Line", 0, -status.h}};
  int w = form0.w, h = form0.h;
  for (const Step &s : steps) {
    SCOPED_TRACE(s.entry);
    ASSERT_NO_FATAL_FAILURE(pick_menu(v, "View", s.entry));
    w += s.dw, h += s.dh;
    ASSERT_TRUE(poll_until([&] { return geometry(v.form).w == w && geometry(v.form).h == h; }, v.start_guard))
        << "the window is " << geometry(v.form).w << "x" << geometry(v.form).h << ", not " << w << "x" << h;
    EXPECT_EQ(geometry(v.view).w, 400);
    EXPECT_EQ(geometry(v.view).h, 400);
    std::string why;
    EXPECT_TRUE(wait_for_image(v.view, picture, {}, v.paint_guard, &why)) << why;
  }
  // All off: the bar over the drawing area, which reaches the Form's edges.
  v.find_additions();
  EXPECT_FALSE(v.axis_left || v.axis_bottom || v.legend || v.status);
  Rect area = geometry(v.view), bar = geometry(v.menubar);
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.y, bar.y + bar.h + 2 * bar.border);
  EXPECT_EQ(area.x + area.w + 2 * area.border, geometry(v.form).w);
  EXPECT_EQ(area.y + area.h + 2 * area.border, geometry(v.form).h);
  for (const Step &s : steps) ASSERT_NO_FATAL_FAILURE(pick_menu(v, "View", s.entry));
  EXPECT_TRUE(poll_until([&] { return geometry(v.form).w == form0.w && geometry(v.form).h == form0.h; },
                         v.start_guard));
  expect_frame(v, m, vw, "shown again");
  v.key_in_view(XK_q);
  expect_clean_exit(v);

  // The resources: the status line alone.
  Viewer only;
  start_viewer(only, {"-xrm", "*showAxes: False", "-xrm", "*showLegend: false", "blobs.cls", "blobs.tab"},
               MS_SOURCE_DIR "/examples");
  ASSERT_TRUE(poll_until(
      [&] {
        only.find_additions();
        return only.status != 0;
      },
      only.start_guard));
  EXPECT_FALSE(only.axis_left || only.axis_bottom || only.legend);
  EXPECT_EQ(geometry(only.form).w, geometry(only.view).w + 2 * geometry(only.view).border);
  std::string why;
  EXPECT_TRUE(wait_for_image(only.view, picture, {}, only.paint_guard, &why)) << why;
  only.key_in_view(XK_q);
  expect_clean_exit(only);
}

// The frame is the image made from the tick rule: for a plain view, and
// for a normalised one (the mixed example), whose ticks are in the units
// of the data, not the normalised ones.
TEST_F(E2EPlot, AxesAreWhereTheTickRulePutsThem) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  expect_frame(v, m, vw, "blobs");
  v.key_in_view(XK_q);
  expect_clean_exit(v);

  Model mixed;
  load_model(mixed, "mixed");
  ASSERT_TRUE(mixed.ptlset->normalized);
  Viewer w;
  start_viewer(w, {"mixed.cls", "mixed.tab"});
  expect_frame(w, mixed, initial_view(mixed), "mixed, normalised");
  w.key_in_view(XK_q);
  expect_clean_exit(w);
}

// A drag with button 1 zooms to the values of the rectangle's edge pixels,
// which the Attributes dialog then shows; while it lasts the drawing area
// stays as it was.  Home (and 0) gives the data's intervals back,
// Backspace steps back through the views.
TEST_F(E2EPlot, DragZoomsHomeRestoresBackspaceStepsBack) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  const double sx = (vw.hmax - vw.hmin) / 399, sy = (vw.vmax - vw.vmin) / 399;
  View zoomed = vw;
  zoomed.hmin = vw.hmin + 100 * sx;
  zoomed.hmax = vw.hmin + 300 * sx;
  zoomed.vmax = vw.vmax - 80 * sy;
  zoomed.vmin = vw.vmax - 260 * sy;
  const Image before = expected_picture(m, vw, 400, 400), after = expected_picture(m, zoomed, 400, 400);
  ASSERT_GT(differences(before, after, {}), 1000);

  warp(v.view, 300, 260);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  warp(v.view, 200, 170);
  warp(v.view, 100, 80);
  XSync(dpy(), False);
  char text[160];
  num_snprintf(text, sizeof text, "zoom to: x %g to %g, y %g to %g", zoomed.hmin, zoomed.hmax, zoomed.vmin,
               zoomed.vmax);
  EXPECT_TRUE(status_shows(v, text)) << text;
  EXPECT_EQ(differences(grab(v.view), before, {}), 0) << "the drag drew into the drawing area";
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, after, {}, v.paint_guard, &why)) << "zoomed: " << why;
  expect_frame(v, m, zoomed, "zoomed");

  // The dialog's fields hold the new intervals (each field's cursor covers
  // its first character).
  Window dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  for (double value : {zoomed.hmin, zoomed.hmax, zoomed.vmin, zoomed.vmax}) {
    num_snprintf(text, sizeof text, "%g", value);
    int x, y;
    EXPECT_TRUE(poll_until([&] { return window_showing_text({dlg}, text + 1, &x, &y) != 0; }, v.paint_guard))
        << text;
  }
  v.key_in(dlg, XK_Escape);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));

  v.key_in_view(XK_Home);
  EXPECT_TRUE(wait_for_image(v.view, before, {}, v.paint_guard, &why)) << "home: " << why;
  v.key_in_view(XK_BackSpace);
  EXPECT_TRUE(wait_for_image(v.view, after, {}, v.paint_guard, &why)) << "back to the zoom: " << why;
  v.key_in_view(XK_0);
  EXPECT_TRUE(wait_for_image(v.view, before, {}, v.paint_guard, &why)) << "0: " << why;
  v.key_in_view(XK_BackSpace);
  v.key_in_view(XK_BackSpace);
  EXPECT_TRUE(wait_for_image(v.view, before, {}, v.paint_guard, &why)) << "back to the start: " << why;
  // A click, or a drag of less than three pixels, is no zoom.
  drag(v.view, 1, 200, 200, 202, 260);
  v.key_in_view(XK_BackSpace);  // nothing left to step back to
  EXPECT_TRUE(wait_for_image(v.view, before, {}, v.paint_guard, &why)) << "after a thin drag: " << why;

  // What the Attributes dialog applies is a step back too.
  dlg = open_dialog(v, XK_t, "Attributes...");
  ASSERT_NE(dlg, 0u);
  replace_text(dlg, "3");  // the horizontal min
  key(XK_o, XK_Alt_L);     // OK
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
  View typed = vw;  // the other fields as they show the intervals
  typed.hmin = 3;
  typed.hmax = as_shown(vw.hmax), typed.vmin = as_shown(vw.vmin), typed.vmax = as_shown(vw.vmax);
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, typed, 400, 400), {}, v.paint_guard, &why))
      << "typed: " << why;
  v.key_in_view(XK_BackSpace);
  EXPECT_TRUE(wait_for_image(v.view, before, {}, v.paint_guard, &why)) << "back from the dialog: " << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// What zoom and pan do to a view of a 400 x 400 area: both intervals
// scaled by f about the value at pixel (px, py), and the map moved by
// (dx, dy) pixels.
void scale_about(View *w, double px, double py, double f) {
  const double p = w->hmin + px * ((w->hmax - w->hmin) / 399), q = w->vmax - py * ((w->vmax - w->vmin) / 399);
  w->hmin = p + (w->hmin - p) * f, w->hmax = p + (w->hmax - p) * f;
  w->vmin = q + (w->vmin - q) * f, w->vmax = q + (w->vmax - q) * f;
}

void move_by(View *w, double dx, double dy) {
  const double ex = dx * ((w->hmax - w->hmin) / 399), ey = dy * ((w->vmax - w->vmin) / 399);
  w->hmin -= ex, w->hmax -= ex;
  w->vmin += ey, w->vmax += ey;
}

// The wheel zooms about the pointer, button 2 drags the map, and the keys
// zoom about the centre and pan by a tenth of the area.
TEST_F(E2EPlot, WheelDragAndKeysZoomAndPan) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  struct Step {
    const char *what;
    void (*act)(Viewer &);
    void (*next)(View *);
  };
  const Step steps[] = {
      {"wheel in at (120, 300)", [](Viewer &v) { click(v.view, 120, 300, 4); },
       [](View *w) { scale_about(w, 120, 300, 0.8); }},
      {"wheel out at (10, 20)", [](Viewer &v) { click(v.view, 10, 20, 5); },
       [](View *w) { scale_about(w, 10, 20, 1 / 0.8); }},
      {"button 2 dragged 50 left and 30 down", [](Viewer &v) { drag(v.view, 2, 200, 100, 150, 130); },
       [](View *w) { move_by(w, -50, 30); }},
      {"+", [](Viewer &v) { v.key_in_view(XK_plus); }, [](View *w) { scale_about(w, 199.5, 199.5, 0.5); }},
      {"Right", [](Viewer &v) { v.key_in_view(XK_Right); }, [](View *w) { move_by(w, -0.1 * 399, 0); }},
      {"Up", [](Viewer &v) { v.key_in_view(XK_Up); }, [](View *w) { move_by(w, 0, 0.1 * 399); }},
      {"-", [](Viewer &v) { v.key_in_view(XK_minus); }, [](View *w) { scale_about(w, 199.5, 199.5, 2); }},
  };
  View cur = vw;
  for (const Step &s : steps) {
    View was = cur;
    s.next(&cur);
    Image want = expected_picture(m, cur, 400, 400);
    ASSERT_GT(differences(want, expected_picture(m, was, 400, 400), {}), 100) << s.what << " changes nothing";
    s.act(v);
    std::string why;
    EXPECT_TRUE(wait_for_image(v.view, want, {}, v.paint_guard, &why)) << s.what << ": " << why;
  }
  v.key_in_view(XK_Home);
  std::string why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The status line under the pointer shows what memshade-render --probe
// prints for the point of that pixel; elsewhere, the files and counts.  A
// flood of motion ends with the last position shown.
TEST_F(E2EPlot, StatusLineShowsTheProbeUnderThePointer) {
  ASSERT_NO_FATAL_FAILURE(start_example("mixed"));  // normalised, four clusters, a neighbour count
  v.find_additions();
  ASSERT_NE(v.status, 0u);
  const std::pair<int, int> points[] = {{10, 390}, {200, 200}, {377, 31}};
  std::vector<std::string> args = {MS_BINARY_DIR "/memshade-render", example("mixed.cls"), example("mixed.tab")};
  for (auto [px, py] : points) {
    char probe[80];
    num_snprintf(probe, sizeof probe, "--probe=%.17g,%.17g", vw.hmin + px * ((vw.hmax - vw.hmin) / 399),
                 vw.vmax - py * ((vw.vmax - vw.vmin) / 399));
    args.push_back(probe);
  }
  RunResult r = run_program(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  for (auto [px, py] : points) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
    ASSERT_EQ(f.size(), 2u + m.ptlset->clusters + 2) << line;
    std::string want = std::string(m.names[vw.hatt]) + " = " + f[0] + "  " + m.names[vw.vatt] + " = " + f[1] +
                       "   degrees";
    for (int k = 0; k < m.ptlset->clusters; k++) {
      char d[16];
      num_snprintf(d, sizeof d, " %.4f", num_strtod(f[2 + k].c_str(), nullptr));
      want += d;
    }
    want += "   cluster " + f[2 + m.ptlset->clusters] + "  shade " + f[3 + m.ptlset->clusters];
    warp(v.view, px, py);
    EXPECT_TRUE(status_shows(v, want)) << want;
  }
  // A flood of motion: the last position is what it shows.
  for (int i = 0; i < 2000; i++) warp(v.view, i % 400, (i * 7) % 400);
  auto [lx, ly] = points[1];
  warp(v.view, lx, ly);
  {
    std::istringstream again(r.out);
    std::string line;
    std::getline(again, line);
    std::getline(again, line);
    EXPECT_TRUE(status_shows(v, std::string(m.names[vw.hatt]) + " = " + line.substr(0, line.find('\t')) + "  "));
  }
  warp(v.legend, 5, 5);
  EXPECT_TRUE(status_shows(v, "cluster set mixed.cls: 4 clusters, " + std::to_string(m.ptlset->objects) +
                                  " objects   data mixed.tab: " + std::to_string(m.table->cnt) + " records"));
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The objects whose own highest degree is cluster k's, counted here: the
// later cluster among equal degrees, cluster 0 when all are 0.
std::vector<long> objects_per_cluster(const Model &m) {
  std::vector<long> counts(static_cast<size_t>(m.ptlset->clusters), 0);
  for (int j = 0; j < m.ptlset->objects; j++) {
    int best = 0;
    for (int k = 1; k < m.ptlset->clusters; k++)
      if (m.ptlset->rows[j][k] >= m.ptlset->rows[j][best] && m.ptlset->rows[j][k] > 0) best = k;
    counts[static_cast<size_t>(best)]++;
  }
  return counts;
}

Image crop(const Image &img, int x, int y, int w, int h) {
  Image out;
  out.w = w;
  out.h = h;
  for (int j = y; j < y + h; j++)
    for (int i = x; i < x + w; i++) out.px.push_back(img.at(i, j));
  return out;
}

// Whether the legend shows, for every cluster, a framed ramp from its
// weakest to its clearest shade (in grey mode the grey ramp), its index to
// the left and its count to the right.  *ramp_w is the width of a ramp
// between its frame's sides: measured when 0 (the clearest shade must then
// differ from the frame's black), else the width expected.
bool legend_shows(Viewer &v, const View &vw, const std::vector<long> &counts, int *ramp_w, std::string *why) {
  Image img = grab(v.legend);
  Font f;
  const int line = f.line();
  for (size_t k = 0; k < counts.size(); k++) {
    const int row = vw.colcnt > 0 ? static_cast<int>(k) : 0;
    bool found = false;
    for (int y = line; y + line < img.h && !found; y++)
      for (int x = 1; x < img.w && !found; x++) {
        if (img.at(x - 1, y) != kBlack || img.at(x, y) != shade_pixel(vw, row, 0)) continue;
        int w = *ramp_w;
        if (w == 0)
          while (x + w < img.w && img.at(x + w, y) != kBlack) w++;
        if (w < 2 || x + w >= img.w || img.at(x + w, y) != kBlack) continue;
        bool ramp = true;
        for (int j = 0; j < w && ramp; j++) ramp = img.at(x + j, y) == shade_pixel(vw, row, j * (vw.shdcnt - 1) / (w - 1));
        if (!ramp) continue;
        // The index and the count on the text line of the ramp.
        int top = std::max(0, y - line), tx, ty;
        found = find_text(crop(img, 0, top, x, 2 * line), text_mask(kBoldFont, std::to_string(k).c_str()), &tx, &ty) &&
                find_text(crop(img, x + w, top, img.w - x - w, 2 * line),
                          text_mask(kBoldFont, std::to_string(counts[k]).c_str()), &tx, &ty);
        if (found) *ramp_w = w;
      }
    if (!found) {
      *why = "no ramp, index and count " + std::to_string(counts[k]) + " of cluster " + std::to_string(k);
      return false;
    }
  }
  return true;
}

// The legend: each cluster's ramp with the viewer's shades, its index and
// its objects; it follows the Colors dialog's shade count and grey mode.
TEST_F(E2EPlot, LegendShowsEachClusterRampAndObjects) {
  ASSERT_NO_FATAL_FAILURE(start_example("mixed"));
  v.find_additions();
  ASSERT_NE(v.legend, 0u);
  const std::vector<long> counts = objects_per_cluster(m);
  ASSERT_EQ(counts.size(), 4u);
  std::string why;
  int ramp_w = 0;
  EXPECT_TRUE(poll_until([&] { return legend_shows(v, vw, counts, &ramp_w, &why); }, v.paint_guard)) << why;

  Window dlg = open_dialog(v, XK_c, "Colors...");
  ASSERT_NE(dlg, 0u);
  v.key_in(dlg, XK_Tab);
  replace_text(dlg, "5");
  v.key_in(dlg, XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
  vw.shdcnt = 5;
  EXPECT_TRUE(poll_until([&] { return legend_shows(v, vw, counts, &ramp_w, &why); }, v.paint_guard)) << "5 shades: " << why;

  dlg = open_dialog(v, XK_c, "Colors...");
  ASSERT_NE(dlg, 0u);
  pick_option(v, dlg, "color", "grey");
  v.key_in(dlg, XK_Return);
  ASSERT_TRUE(poll_until([&] { return !viewable(dlg); }, v.start_guard));
  vw.colcnt = 0;
  EXPECT_TRUE(poll_until([&] { return legend_shows(v, vw, counts, &ramp_w, &why); }, v.paint_guard)) << "grey: " << why;
  EXPECT_TRUE(wait_for_image(v.view, expected_picture(m, vw, 400, 400), {}, v.paint_guard, &why)) << why;
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

// The README's picture of the viewer is what the viewer shows today: the
// blobs example with every addition, the pointer over the map.  With
// MEMSHADE_UPDATE_DOC=1 in the environment the test writes it anew.
TEST_F(E2EPlot, ReadmeScreenshotRegenerates) {
  ASSERT_NO_FATAL_FAILURE(start_example("blobs"));
  warp(v.view, 300, 110);
  v.find_additions();
  ASSERT_NE(v.status, 0u);
  ASSERT_TRUE(status_shows(v, "   degrees "));
  Image shot;
  ASSERT_TRUE(poll_until(
      [&] {
        Image a = grab(v.top);
        usleep(100000);
        shot = grab(v.top);
        return a.w > 0 && differences(a, shot, {}) == 0;
      },
      v.paint_guard));
  IMAGE png;
  ASSERT_EQ(img_init(&png, shot.w, shot.h, IMG_WHITE), 0);
  for (int y = 0; y < shot.h; y++)
    for (int x = 0; x < shot.w; x++) {
      uint32_t p = shot.at(x, y);
      png.pix[static_cast<size_t>(y) * shot.w + x] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                                       static_cast<uint8_t>(p)};
    }
  TempDir dir;
  ASSERT_EQ(pngw_write(&png, dir.at("viewer.png")), 0);
  const char *update = std::getenv("MEMSHADE_UPDATE_DOC");
  if (update && *update && std::string(update) != "0") {
    ASSERT_EQ(pngw_write(&png, MS_SOURCE_DIR "/doc/viewer.png"), 0);
  }
  std::string want = read_file(MS_SOURCE_DIR "/doc/viewer.png");
  ASSERT_FALSE(want.empty());
  EXPECT_TRUE(read_file(dir.at("viewer.png")) == want)
      << "doc/viewer.png differs from the window: rerun this test with MEMSHADE_UPDATE_DOC=1 to regenerate it";
  v.key_in_view(XK_q);
  expect_clean_exit(v);
}

}  // namespace
