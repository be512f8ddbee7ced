// The alert box and the about box.  Each is built on its first use in the
// widget it belongs to and kept until that widget goes; the keys of both
// follow the protocol of widgets/dlgkeys.h.  Main thread only, like every
// toolkit call.
#pragma once

#include <X11/Intrinsic.h>

// Shows msg in the alert box (created on the first call, kept afterwards);
// with msg null only creates it.  cb becomes the OK button's only callback;
// it must pop the box down.  0, or -1 when the box cannot be created.
int db_alert(Widget parent, XtCallbackProc cb, const char *msg);

// Shows the about box with logo 0, 1 or 2 (others: 0).  0 or -1.
int db_about(Widget parent, int logo, XtCallbackProc cb);
