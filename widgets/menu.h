// A menu bar of pull-down menus built from Athena widgets: a Box "menuBar"
// with one MenuButton per title (each owning a SimpleMenu of the same name),
// closed by a right-hand filler Label that pads the bar to a given width.
// Titles and entries carry state masks for enabling groups of them.
#pragma once

#include <X11/Intrinsic.h>
#include <cstdint>

struct MNTITLE {
  Widget button;  // the MenuButton
  Widget popup;   // its SimpleMenu
  int mask;       // state mask, 0: always enabled
};

struct MNITEM {
  Widget entry;   // SmeBSB, or SmeLine for a separator
  int mask;
};

struct MENU {
  Widget parent;       // the Form the bar was created in
  Widget bar;          // the Box "menuBar"
  MNTITLE *titles;
  int tcap, tcnt;
  MNITEM *items;
  int icap, icnt;
  Widget filler;       // the Label "filler"; null while the bar is open
  uint16_t reqwidth;   // width last passed to mn_resize
  uint16_t titlewidth; // sum of the title buttons' widths
};

// Creates the bar in parent; null when memory or the Box cannot be had.
MENU *mn_create(Widget parent);
// Frees the record (the widgets go with their parent).
void mn_delete(MENU *menu);

// Adds a title (name non-null) or closes the bar (name null).  0 or -1.
int mn_addtitle(MENU *menu, const char *name, int mask, XtCallbackProc popup_cb, XtPointer data);
// Adds an entry to the last title's menu; a null name adds a separator.
int mn_additem(MENU *menu, const char *name, int mask, XtCallbackProc cb, XtPointer data);
// Pads the closed bar to width; -1 while the bar is open.
int mn_resize(MENU *menu, int width);

// what: 1 the whole bar (sensitive when the low 8 bits of mask are set),
// 2 the titles, 4 the entries (sensitive when their mask is 0 or shares a
// bit with mask); applied in the order 1, 2, 4.
void mn_enable(MENU *menu, int what, int mask);
