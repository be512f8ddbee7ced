// Support for the menu and dialog tests: a private application context per
// test on the display named by DISPLAY, event pumping until a condition
// holds, and synthetic input (XTest keys, window-manager messages).
#pragma once

#include <X11/Intrinsic.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <thread>

#include "widgets/xtutil.h"

namespace dlgfix {

class XApp {
 public:
  // Opens a display with these fallback resources ("*resource: value" lines)
  // and creates the top-level shell.  False when the display cannot be had.
  bool open(std::initializer_list<const char *> fallback);
  // Gives the shell a size, realizes it and waits until it is viewable.
  bool realize(Dimension width = 200, Dimension height = 150);
  // Destroys every widget; the display stays open (see the definition).
  void close();
  ~XApp() { close(); }

  // Registers "db_focus", "db_next" and "db_close" as the viewer does.
  void add_dialog_actions();

  // Processes events until pred holds; false when the guard count of
  // rounds (each a server round trip plus the queued events) runs out.
  bool pump_until(const std::function<bool()> &pred, int guard = 5000);
  void drain();

  XtAppContext app = nullptr;
  Widget top = nullptr;
  Display *dpy = nullptr;
};

using ::height_of;  // widgets/xtutil.h
using ::width_of;
bool is_viewable(Widget w);

// Moves the pointer into w (to x, y inside it), where key events go
// without a window manager.
void warp_into(Widget w, int x = 3, int y = 3);
// Presses and releases the key of keysym, with Alt held when alt is set.
void type_key(Display *dpy, unsigned long keysym, bool alt = false);
// Presses and releases mouse button 1 where the pointer is.
void click(Display *dpy);
// Sends the window manager's close request to a shell.
void send_wm_delete(Widget shell);

// A minimal window manager on its own connection and thread.  It maps what
// asks to be mapped and, as real window managers do, holds every size a
// client asks for (and the size a window is mapped with) within the
// window's minimum and maximum size hints.  Without a window manager the
// server grants every size, so limits a dialog forgot to lift go unseen.
class HintsWm {
 public:
  // False when the screen already has a window manager.
  bool start();
  void stop();
  ~HintsWm() { stop(); }

 private:
  void run();
  Display *dpy_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace dlgfix
