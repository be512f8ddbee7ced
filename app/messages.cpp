// The viewer's messages: the message table and error, which shows a warning
// in the alert box and ends the program on an error.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "app/state.h"
#include "map/model.h"
#include "util/text.h"
#include "widgets/dialog.h"

namespace viewer {
namespace {

// One row per code; row k belongs to code -k.  "error" rows are fatal,
// "warning" rows are shown in the alert box.  The loader's outcomes are
// codes of their own (below) and have the loader's texts.
struct ERRMSG {
  const char *name;
  const char *type;
  const char *cls;
  const char *text;  // default format: only %s conversions and %%
  int args;          // string arguments the format takes
};

constexpr ERRMSG errmsgs[] = {
    {"error", "none", "Memshade.Error", mdl_message(MDL_OK), 0},
    {"error", "nomem", "Memshade.Error", mdl_message(MDL_NOMEM), 0},
    {"warning", "fopen", "Memshade.Warning", mdl_message(MDL_FOPEN), 1},
    {"warning", "fread", "Memshade.Warning", "read error on file:\n%s", 1},
    {"warning", "fwrite", "Memshade.Warning", "write error on file:\n%s", 1},
    {"warning", "parse", "Memshade.Warning", mdl_message(MDL_PARSE), 1},
    {"warning", "create", "Memshade.Error", "cannot create cluster set", 0},
    {"warning", "attcnt", "Memshade.Error", mdl_message(MDL_ATTCNT), 0},
    {"warning", "data", "Memshade.Error", mdl_message(MDL_NOPTLSET), 0},
    {"warning", "misfld", "Memshade.Error", mdl_message(MDL_MISFLD), 1},
    {"error", "init", "Memshade.Error", "initialization failed", 0},
    {"error", "widget", "Memshade.Error", "widget creation failed", 0},
    {"warning", "dialog", "Memshade.Warning", "cannot create dialog box", 0},
    {"warning", "color", "Memshade.Warning", "color allocation failed", 0},
    {"error", "gc", "Memshade.Error", "cannot create graphics context", 0},
    {"warning", "data", "Memshade.Error", mdl_message(1), 1},  // every read error
    {"error", "unknown", "Memshade.Error", "unknown error", 0},
    {"warning", "graph", "Memshade.Warning",
     "The neighborhood graph has %s lines, more than\nthe %s the viewer draws, and is not drawn.\n"
     "Set Graph neighbors from 1 to %s in Neighbors...,\nor turn the graph off there.",
     3},
    // A shortage the viewer recovers from: the text of the fatal row.
    {"warning", "nomem", "Memshade.Warning", mdl_message(MDL_NOMEM), 0},
    {"warning", "nbsize", "Memshade.Warning", mdl_message(MDL_NBSIZE), 2},
    {"warning", "overwrite", "Memshade.Warning", "would overwrite an input file:\n%s\n(nothing is written)", 1},
    {"warning", "clusters", "Memshade.Warning", "file %s:\n%s clusters, more than the %s a map can show", 3},
};
static_assert(std::size(errmsgs) == 1 - ERR_LAST, "one row per message code");
constexpr int MAXARGS = 3;  // most args of any row
// The widest line an alert shows, in characters: with the default 7-pixel
// font and the warning symbol the alert stays within 800 pixels.
constexpr size_t ALERT_COLUMNS = 100;

// The loader's results are the viewer's codes.
constexpr int same_codes[][2] = {{MDL_NOMEM, ERR_NOMEM},   {MDL_FOPEN, ERR_FOPEN},
                                  {MDL_PARSE, ERR_PARSE},   {MDL_ATTCNT, ERR_ATTCNT},
                                  {MDL_NOPTLSET, ERR_NOPTLSET}, {MDL_MISFLD, ERR_MISFLD},
                                  {MDL_NBSIZE, ERR_NBSIZE}};
static_assert(std::ranges::all_of(same_codes, [](const int(&c)[2]) { return c[0] == c[1]; }));

char fmt[256];  // the format the toolkit's error database gives a row

const ERRMSG &errrow(int code) {
  if (code > 0) return errmsgs[-ERR_DATA];
  if (code < ERR_LAST) return errmsgs[-ERR_UNKNOWN];
  return errmsgs[-code];
}

// The number of %s conversions of f, or -1 when it holds any other
// conversion (including a lone % at its end).
constexpr int string_conversions(const char *f) {
  int n = 0;
  for (; *f; f++) {
    if (*f != '%') continue;
    if (f[1] == 's') n++;
    else if (f[1] != '%') return -1;
    f++;
  }
  return n;
}
static_assert(std::ranges::all_of(errmsgs, [](const ERRMSG &r) { return string_conversions(r.text) == r.args; }),
              "a row takes as many arguments as its text has %s");

// Writes f into out (size bytes, always terminated), %s taking the next
// argument and %% a percent sign; a longer text is cut.  f must have been
// checked with string_conversions against nargs.
void substitute(char *out, size_t size, const char *f, const char *const *args, int nargs) {
  size_t len = 0;
  int next = 0;
  auto put = [&](const char *s, size_t n) {
    size_t room = size - 1 - len;
    if (n > room) n = room;
    std::memcpy(out + len, s, n);
    len += n;
  };
  for (; *f && len + 1 < size; f++) {
    if (*f != '%') {
      put(f, 1);
      continue;
    }
    f++;
    if (*f == '%') {
      put("%", 1);
    } else {  // 's', as checked
      const char *a = next < nargs ? args[next] : "";
      next++;
      put(a, std::strlen(a));
    }
  }
  out[len] = '\0';
}

}  // namespace
}  // namespace viewer

using namespace viewer;

void error(int code, ...) {
  const ERRMSG &row = errrow(code);
  const char *args[MAXARGS] = {};
  va_list ap;
  va_start(ap, code);
  for (int i = 0; i < row.args; i++) {
    const char *a = va_arg(ap, const char *);
    args[i] = a ? a : "";
  }
  va_end(ap);
  String params[MAXARGS];
  for (int i = 0; i < row.args; i++) params[i] = const_cast<String>(args[i]);
  Cardinal nparams = static_cast<Cardinal>(row.args);
  auto S = [](const char *s) { return const_cast<String>(s); };

  if (std::strcmp(row.name, "error") == 0) {
    // Fatal rows take no arguments, so whatever text the database gives
    // them is printed as it stands, never used as a format.
    if (appctx) XtAppErrorMsg(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
    else XtErrorMsg(S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
    std::exit(1);  // an error handler must not return; never go on after a fatal error
  }

  // The database may replace the text, but only by one that asks for no
  // more than the default's string arguments: anything else (%n, %d, a
  // field width, an extra %s) could read or write where it must not.
  bool db_text = false;  // the database holds a text of its own for this row
  copy_bounded(fmt, sizeof fmt, row.text);
  if (appctx) {
    XtAppGetErrorDatabaseText(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), fmt,
                              sizeof fmt, nullptr);
    fmt[sizeof fmt - 1] = '\0';
    db_text = std::strcmp(fmt, row.text) != 0;
    int n = string_conversions(fmt);
    if (db_text && !(n >= 0 && n <= row.args)) copy_bounded(fmt, sizeof fmt, row.text);
  }
  // The whole text, then the alert's: a line wider than the screen would
  // push the alert's OK button off it, so every line is cut in its middle
  // (shown in buf, cut at sizeof buf - 1 characters), and a message that
  // was cut goes whole to the standard error stream, on one line.
  size_t room = std::strlen(fmt) + 1;
  for (int i = 0; i < row.args; i++) room += std::strlen(args[i]);
  std::string whole(room, '\0');
  substitute(whole.data(), room, fmt, args, row.args);
  whole.resize(std::strlen(whole.c_str()));
  const std::string shown = shorten_lines(whole, ALERT_COLUMNS);
  copy_bounded(buf, sizeof buf, shown.c_str());

  if (w_top && menu) menu_off();
  if (w_top && db_alert(w_top, dcb_nop, buf) == 0) {
    if (shown != whole) {
      std::replace(whole.begin(), whole.end(), '\n', ' ');
      std::fprintf(stderr, "memshade: %s\n", whole.c_str());
    }
    return;
  }
  if (menu) menu_on();
  if (!appctx) {
    std::fprintf(stderr, "Warning: %s\n", buf);
  } else if (!db_text) {
    XtAppWarningMsg(appctx, S(row.name), S(row.type), S(row.cls), S(row.text), params, &nparams);
  } else {
    // The toolkit's handler would format the database text itself, unchecked;
    // hand it the text already formatted instead.
    XtAppWarning(appctx, buf);
  }
}

const char *ms_alerttext() { return buf; }
