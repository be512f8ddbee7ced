/*
 * Parses command-line values and prints the messages of the tools. A tool's loop takes codes from
 * opt_next and hands those it does not know to opt_other, which collects data-format settings in a
 * DFMTOPTS; opt_datafmt_result turns them into a format once the loop is over. Value parsers that
 * return bool leave the message to the caller, while opt_whole and opt_columns end the program
 * through cli_usage. Messages share progname, so cli_setname comes first.
 */
#include "cli/options.h"

#include <sys/stat.h>

#include <charconv>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "util/infile.h"
#include "util/numconv.h"
#include "util/outfile.h"
#include "util/pool.h"

namespace {

// Offsets from OPT_DATAFMT, also the bits of DFMTOPTS::given.
enum { D_NAMES, D_RECORD, D_FIELD, D_BLANK, D_NULL, D_COMMENT, D_CSV };

const char *progname = "memshade";

// The text field of fmt for a character-class option.
char *class_text(DATAFMT *f, int which) {
  switch (which) {
    case D_RECORD: return f->record;
    case D_FIELD: return f->field;
    case D_BLANK: return f->blank;
    case D_NULL: return f->null;
    case D_COMMENT: return f->comment;
  }
  // D_NAMES and D_CSV have no text; opt_datafmt and opt_datafmt_result pass only D_RECORD to
  // D_COMMENT, so they never see this null.
  return nullptr;
}

void vmsg(const char *fmt, va_list ap) {
  std::fprintf(stderr, "%s: ", progname);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
}

}  // namespace

// The rows stand in the order of the D_ enum, because opt_datafmt finds an option's name for a
// message by indexing with its code offset.
const std::vector<option> opt_datafmt_options = {
    {"names", required_argument, nullptr, OPT_DATAFMT + D_NAMES},
    {"record-separators", required_argument, nullptr, OPT_DATAFMT + D_RECORD},
    {"field-separators", required_argument, nullptr, OPT_DATAFMT + D_FIELD},
    {"blank-chars", required_argument, nullptr, OPT_DATAFMT + D_BLANK},
    {"null-chars", required_argument, nullptr, OPT_DATAFMT + D_NULL},
    {"comment-chars", required_argument, nullptr, OPT_DATAFMT + D_COMMENT},
    {"csv", no_argument, nullptr, OPT_DATAFMT + D_CSV},
};

const char *const opt_datafmt_help =
    "Reading the data table (as the viewer's Data Format dialog):\n"
    "      --names=yes|no          the first record holds the column names (yes)\n"
    "      --record-separators=CHARS   characters ending a record (\\n)\n"
    "      --field-separators=CHARS    characters between fields (\" ,\\t\")\n"
    "      --blank-chars=CHARS     blanks, dropped around fields (\" \\t\\r\")\n"
    "      --null-chars=CHARS      a field of only these is a null value (?)\n"
    "      --comment-chars=CHARS   a record starting with one is skipped (#)\n"
    "      --csv                   comma-separated, names and values may be in\n"
    "                              double quotes; the options above override it\n"
    "  CHARS may hold escapes: \\n \\t \\r \\\\ \\ooo \\xhh; an empty text empties the class.\n";

int opt_datafmt(DFMTOPTS *o, int code, const char *arg, std::string *err) {
  err->clear();
  const int which = code - OPT_DATAFMT;
  // A character code gives a negative offset: 'V' is 86, and 86 - 4096 is below D_NAMES, so it is
  // left to the caller.
  if (which < D_NAMES || which > D_CSV) return 0;
  if (which == D_CSV) {
    o->csv = true;
    return 1;
  }
  if (which == D_NAMES) {
    if (std::strcmp(arg, "yes") == 0)
      o->set.names = 1;
    else if (std::strcmp(arg, "no") == 0)
      o->set.names = 0;
    else
      *err = std::string("--names takes yes or no, not '") + arg + "'";
  } else {
    const char *opt = opt_datafmt_options[static_cast<size_t>(which)].name;
    // The limit is on the characters as typed, so \n counts as two; a longer text is refused
    // rather than cut short.
    if (std::strlen(arg) > FMTLEN)
      *err = std::string("--") + opt + ": at most " + std::to_string(FMTLEN) + " characters";
    else
      std::snprintf(class_text(&o->set, which), FMTLEN + 1, "%s", arg);
  }
  // After a bad value the bit stays clear though the return is still 1, so the caller must look at
  // err, not at the result.
  if (err->empty()) o->given |= 1u << which;
  return 1;
}

DATAFMT opt_csv_format() {
  DATAFMT f;
  std::snprintf(f.field, sizeof f.field, ",");
  // The backslashes are doubled so that the field holds escape sequences, the same form a user
  // types; the double quote counts as a blank and so falls away around names.
  std::snprintf(f.blank, sizeof f.blank, " \\t\\r\"");
  f.null[0] = '\0';
  f.comment[0] = '\0';
  return f;
}

DATAFMT opt_datafmt_result(const DFMTOPTS *o) {
  DATAFMT f = o->csv ? opt_csv_format() : DATAFMT{};
  if (o->given & (1u << D_NAMES)) f.names = o->set.names;
  DATAFMT given = o->set;
  // The given bit decides, not the text, so an option given as an empty text still replaces the
  // preset or default.
  for (int w = D_RECORD; w <= D_COMMENT; w++)
    if (o->given & (1u << w)) std::memcpy(class_text(&f, w), class_text(&given, w), FMTLEN + 1);
  return f;
}

std::vector<option> opt_table(std::vector<option> own) {
  own.insert(own.end(), {{"quiet", no_argument, nullptr, 'q'},
                         {"help", no_argument, nullptr, 'h'},
                         {"version", no_argument, nullptr, 'V'}});
  own.insert(own.end(), opt_datafmt_options.begin(), opt_datafmt_options.end());
  own.push_back({nullptr, 0, nullptr, 0});
  return own;
}

int opt_next(int argc, char **argv, const char *shortopts, const std::vector<option> &table) {
  // getopt_long begins its own error messages with argv[0].
  argv[0] = const_cast<char *>(progname);
  return getopt_long(argc, argv, shortopts, table.data(), nullptr);
}

void opt_other(int code, const char *arg, DFMTOPTS *fmt) {
  if (code == 'V') cli_version();
  if (code == '?') {
    std::fprintf(stderr, "Try '%s --help' for more information.\n", progname);
    std::exit(2);
  }
  std::string err;
  if (opt_datafmt(fmt, code, arg, &err) == 0) cli_usage("unexpected option code %d", code);
  if (!err.empty()) cli_usage("%s", err.c_str());
}

bool opt_int(const char *text, long lo, long hi, long *out) {
  char *end;
  // A result of LONG_MAX or LONG_MIN may be real or an overflow; only errno tells them apart, so
  // it must be cleared first.
  errno = 0;
  long v = num_strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
  *out = v;
  return true;
}

long opt_whole(const char *opt, const char *arg, long lo, long hi) {
  long v;
  if (opt_int(arg, lo, hi, &v)) return v;
  if (lo == LONG_MIN && hi == LONG_MAX) cli_usage("%s takes a whole number, not '%s'", opt, arg);
  if (hi == LONG_MAX) cli_usage("%s takes a whole number of at least %ld, not '%s'", opt, lo, arg);
  cli_usage("%s takes a whole number from %ld to %ld, not '%s'", opt, lo, hi, arg);
}

std::vector<std::string> opt_columns(const char *arg) {
  std::vector<std::string> cols;
  std::set<std::string> seen;
  std::string s = arg;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    // For 'A,B' the turns take 'A' from 0 and 'B' from 2; 'A,' leaves an empty last name, which is
    // refused.
    std::string name = s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (name.empty()) cli_usage("--columns: an empty column name in '%s'", arg);
    if (!seen.insert(name).second) cli_usage("--columns: column '%s' named twice", name.c_str());
    cols.push_back(name);
    if (comma == std::string::npos) return cols;
    start = comma + 1;
  }
}

bool opt_u64(const char *text, uint64_t *out) {
  const char *end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, *out, 10);
  // from_chars takes neither blanks nor a sign for an unsigned value, so '+5' and '-1' fail; 2^64
  // and above fail by ec.
  return ec == std::errc() && p == end && p != text;
}

bool opt_real(const char *text, double *out) {
  char *end;
  double v = num_strtod(text, &end);
  // Stops infinities and NaN, which a text such as 'inf' or an overflow like 1e999 could yield, so
  // a true result means a finite value.
  if (end == text || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string cli_sibling(const std::string &path, const char *ext) {
  const size_t slash = path.rfind('/'), dot = path.rfind('.');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // With ext '.png', 'a.b/map.cls' becomes 'a.b/map.png', but 'a.b/map' and '.map' only gain the
  // ending: their last dot lies before or at base.
  if (dot != std::string::npos && dot > base) return path.substr(0, dot) + ext;
  return path + ext;
}

bool cli_same_file(const std::string &a, const std::string &b) { return inf_same(a, b); }

std::string cli_input_refusal(const std::string &path) {
  if (path == "-") return "";
  const std::string why = inf_refusal(path.c_str());
  if (why.empty()) return "";
  // Whatever it is, its contents can still be piped in.
  const bool dir = inf_kind(path.c_str()) == INK_DIR;
  return "cannot read " + path + ": " + why + (dir ? "" : " (give - to read it from the standard input)");
}

POOL *cli_pool() {
  const char *invalid = nullptr;
  pool_default_threads(&invalid);
  POOL *pool = pool_shared();
  if (invalid) {
    // The size is asked of the pool itself, so the warning gives the count really in use.
    const int n = pool_size(pool);
    cli_msg("warning: MEMSHADE_THREADS is '%s', not a whole number of at least 1; using %d thread%s", invalid, n,
            n == 1 ? "" : "s");
  }
  return pool;
}

// Keeps the pointer, not a copy, so name must live as long as messages may be written.
void cli_setname(const char *name) { progname = name; }
const char *cli_name() { return progname; }

void cli_msg(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vmsg(fmt, ap);
  va_end(ap);
}

int cli_output_failed(const OUTSET *out) {
  cli_msg("%s", outs_message(out).c_str());
  return 1;
}

void cli_version() {
  std::printf("%s %s\n", progname, MEMSHADE_VERSION);
  std::exit(0);
}

void cli_help(const char *usage, const char *note) {
  std::fputs(usage, stdout);
  std::fputs(opt_datafmt_help, stdout);
  std::fputs(note, stdout);
  std::exit(0);
}

void cli_usage(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vmsg(fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", progname);
  std::exit(2);
}
