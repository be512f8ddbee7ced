// The program keeps the standard toolkit options (-geometry, -xrm, -title)
// working, survives accelerator texts the toolkit cannot parse, and the
// installed app-defaults file holds exactly the resources compiled into the
// program as its fallback list.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it
#include <sys/wait.h>

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/keysym.h>

#include <algorithm>
#include <map>
#include <string>

#include "fallback.h"  // static const char *fallback[], generated from the app-defaults file
#include "xharness.h"

using namespace e2e;

namespace {

using Resources = std::map<std::string, std::string>;

// Turns every entry of db into "specifier -> value", the specifier written
// with its bindings ("*" loose, "." tight) as in a resource file.
Resources entries(XrmDatabase db) {
  Resources out;
  XrmName names[] = {NULLQUARK};
  XrmClass classes[] = {NULLQUARK};
  auto collect = [](XrmDatabase *, XrmBindingList bindings, XrmQuarkList quarks, XrmRepresentation *,
                    XrmValue *value, XPointer closure) -> Bool {
    std::string specifier;
    for (int i = 0; quarks[i] != NULLQUARK; i++) {
      specifier += bindings[i] == XrmBindLoosely ? "*" : ".";
      specifier += XrmQuarkToString(quarks[i]);
    }
    std::string text(value->addr, value->size);
    if (!text.empty() && text.back() == '\0') text.pop_back();
    (*reinterpret_cast<Resources *>(closure))[specifier] = text;
    return False;  // go on
  };
  XrmEnumerateDatabase(db, names, classes, XrmEnumAllLevels, collect, reinterpret_cast<XPointer>(&out));
  return out;
}

void quit(Viewer &v) {
  v.key_in_view(XK_q);
  int st = -1;
  ASSERT_TRUE(v.wait_exit(&st)) << "the viewer did not exit";
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "raw status " << st << "\n" << v.stderr_text();
}

// The menu-bar buttons, left to right.
std::vector<Window> title_buttons(const Viewer &v) {
  std::vector<Window> buttons;
  for (Window w : children(v.menubar))
    if (viewable(w)) buttons.push_back(w);
  std::sort(buttons.begin(), buttons.end(), [](Window a, Window b) { return geometry(a).x < geometry(b).x; });
  return buttons;
}

}  // namespace

TEST(AppDefaults, FileAndCompiledInFallbackHoldTheSameResources) {
  XrmInitialize();
  XrmDatabase file = XrmGetFileDatabase(MS_APPDEFAULTS);
  ASSERT_NE(file, nullptr) << "cannot read " << MS_APPDEFAULTS;
  XrmDatabase compiled = nullptr;
  for (const char *const *line = fallback; *line; line++) XrmPutLineResource(&compiled, *line);
  ASSERT_NE(compiled, nullptr);

  Resources want = entries(file), got = entries(compiled);
  // A comparison of two empty lists would prove nothing; the accelerators
  // are the longest value, joined from continued lines in the file.
  ASSERT_TRUE(want.count("*menuBar.accelerators")) << "app-defaults file not understood";
  for (const auto &[specifier, value] : want) {
    auto it = got.find(specifier);
    if (it == got.end()) {
      ADD_FAILURE() << specifier << " is in the app-defaults file only";
      continue;
    }
    EXPECT_EQ(it->second, value) << specifier;
  }
  for (const auto &[specifier, value] : got)
    EXPECT_TRUE(want.count(specifier)) << specifier << " is compiled in only";
  XrmDestroyDatabase(file);
  XrmDestroyDatabase(compiled);
}

TEST(ToolkitOptions, GeometryAndXrmBackgroundTakeEffect) {
  Viewer v;
  std::vector<std::string> args = kBareWindow;
  args.insert(args.end(), {"-geometry", "520x330+37+23", "-xrm", "*view.background: rgb:00/00/ff"});
  start_viewer(v, args);
  // Without a window manager the shell goes exactly where it was asked to.
  Rect top = geometry(v.top);
  EXPECT_EQ(top.x, 37);
  EXPECT_EQ(top.y, 23);
  EXPECT_EQ(top.w, 520);
  EXPECT_EQ(top.h, 330);
  // The drawing area takes the new size: it still reaches the Form's edges.
  Rect form = geometry(v.form), view = geometry(v.view);
  EXPECT_EQ(form.w, 520);
  EXPECT_EQ(form.h, 330);
  EXPECT_EQ(view.x + view.w + 2 * view.border, form.w);
  EXPECT_EQ(view.y + view.h + 2 * view.border, form.h);

  // Blue everywhere but where the prompt is written (top left).
  bool blue = poll_until(
      [&] {
        Image img = grab(v.view);
        if (img.w != view.w || img.h != view.h) return false;
        for (int y = 24; y < img.h; y++)
          for (int x = 0; x < img.w; x++)
            if (img.at(x, y) != 0x0000ffu) return false;
        return true;
      },
      v.paint_guard);
  EXPECT_TRUE(blue) << "the drawing area does not show the -xrm background";
  quit(v);
}

TEST(ToolkitOptions, XrmLabelAndTitleTakeEffect) {
  Viewer v;
  start_viewer(v, {"-xrm", "*menuBar.file.label: Datei", "-title", "Membership map"});
  EXPECT_EQ(wm_name(v.top), "Membership map");

  std::vector<Window> buttons = title_buttons(v);
  ASSERT_GE(buttons.size(), 3u);
  TextMask datei = text_mask(kBoldFont, "Datei"), file = text_mask(kBoldFont, "File"),
           actions = text_mask(kBoldFont, "Actions");
  ASSERT_TRUE(datei.valid() && file.valid() && actions.valid()) << "font " << kBoldFont << " missing";
  EXPECT_TRUE(poll_until([&] { return shows_text(grab(buttons[0]), datei); }, v.paint_guard))
      << "the first title does not read Datei";
  EXPECT_FALSE(shows_text(grab(buttons[0]), file));
  // Only the one resource changed: the next title keeps its fallback text.
  EXPECT_TRUE(shows_text(grab(buttons[1]), actions));
  quit(v);
}

// Accelerator texts the toolkit cannot parse are refused with a warning, and
// the compiled-in tables take their place: the menu bar's (installed at
// start-up) and the Cancel button's (installed when a sheet opens).
TEST(ToolkitOptions, UnusableAcceleratorTextsGiveWayToTheCompiledInOnes) {
  for (const char *text : {"garbage", "x", "<Key>", "%"}) {
    SCOPED_TRACE(text);
    Viewer v;
    start_viewer(v, {"-xrm", std::string("*menuBar.accelerators: ") + text, "-xrm",
                     std::string("*cancel.accelerators: ") + text});
    if (::testing::Test::HasFatalFailure()) return;
    Window sheet = open_dialog(v, XK_s, "Data Format...");
    ASSERT_NE(sheet, 0u) << "the menu bar's keys do not work\n" << v.stderr_text();
    Rect r = geometry(sheet);
    warp(sheet, r.w / 2, r.h / 2);
    key(XK_c, XK_Alt_L);
    EXPECT_TRUE(poll_until([&] { return !viewable(sheet); }, v.start_guard)) << "Alt+C does not cancel";
    v.key_in_view(XK_q);
    expect_clean_exit(v);
    const std::string err = v.stderr_text();
    for (const char *name : {"menuBar", "cancel"})
      EXPECT_NE(err.find(std::string("Warning: unusable accelerators of ") + name +
                         " replaced by the compiled-in ones"),
                std::string::npos)
          << err;
  }
}

// The palette resource: a name the palettes do not have is reported and
// leaves the colour circle; a known one gives the map its hues (compared
// with the renderer's in the render tests).
TEST(ToolkitOptions, UnknownPaletteResourceIsReportedAndIgnored) {
  Model m;
  load_model(m, "blobs");
  View vw = initial_view(m);
  Viewer v;
  start_viewer(v, {"-xrm", "*palette: viridis", "blobs.cls", "blobs.tab"}, MS_SOURCE_DIR "/examples");
  if (::testing::Test::HasFatalFailure()) return;
  expect_picture(v, m, vw, "the colour circle");
  v.key_in_view(XK_q);
  expect_clean_exit(v);
  EXPECT_NE(v.stderr_text().find("Warning: unknown palette viridis ignored (default, okabe-ito or krzywinski)"),
            std::string::npos)
      << v.stderr_text();
}
