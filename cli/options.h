// Command-line pieces every memshade tool shares: the options that say how
// data tables are read (the viewer's Data Format dialog as options, with
// the same names in every tool), numeric option values in C notation, and
// messages prefixed with the program's name.
//
// Options are parsed with getopt_long, so both "--opt value" and
// "--opt=value" work, long options may be abbreviated to any unambiguous
// prefix, short options may be bundled, and a value may begin with a minus
// sign ("-m -3" gives -m the value -3).
#pragma once

#include <getopt.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/model.h"

// --- Data-format options ---------------------------------------------------
//
//   --names yes|no           the first record holds the column names (yes)
//   --record-separators CHARS   characters that end a record ("\n")
//   --field-separators CHARS    characters that separate fields (" ,\t")
//   --blank-chars CHARS         blanks, dropped around fields (" \t\r")
//   --null-chars CHARS          a field of only these is a null value ("?")
//   --comment-chars CHARS       a record starting with one is skipped ("#")
//   --csv                    comma-separated with a header whose names (and
//                            values) may stand in double quotes: record "\n",
//                            field ",", blank " \t\r\"", null and comment none
//                            (memshade-cluster reads such files with
//                            cli/csvread.h, where the double quote quotes)
//
// CHARS is text with the escape sequences of the dialog (\n, \t, \r, \\,
// octal \ooo, hexadecimal \xhh); an empty text empties the class.  --csv is
// applied first, whatever its position; the single options then override
// it.  The texts are kept as given, at most FMTLEN characters.

// The long options above, to be appended to a tool's own table.  Their
// codes lie at OPT_DATAFMT and above, clear of every character.
constexpr int OPT_DATAFMT = 0x1000;
extern const std::vector<option> opt_datafmt_options;

// The help lines of the options above, for a tool's --help.
extern const char *const opt_datafmt_help;

// Data-format options as they are met; opt_datafmt_result gives the format.
struct DFMTOPTS {
  bool csv = false;
  DATAFMT set;            // the values given
  unsigned given = 0;     // bit i: option OPT_DATAFMT + i was given
};

// Takes the option with this code and argument: 1 when it is a data-format
// option (and *err is empty, or holds the message of a bad value), 0 when
// it is none.
int opt_datafmt(DFMTOPTS *o, int code, const char *arg, std::string *err);

// The format: the viewer's defaults, or the --csv preset, then every
// single option given.
DATAFMT opt_datafmt_result(const DFMTOPTS *o);

// The --csv preset.
DATAFMT opt_csv_format();

// --- The option loop ---
//
// Every tool also has -q/--quiet, -h/--help (its own help text, given to
// cli_help) and -V/--version; opt_table adds their long forms, and the
// tool's short options name "qhV".

// A tool's own long options, then --quiet, --help and --version, the
// data-format options and the terminating entry: the table for getopt_long.
std::vector<option> opt_table(std::vector<option> own);

// The next option's code from getopt_long over the table (getopt's own
// messages name the program as cli_name does), -1 after the last; optarg
// and optind are getopt_long's.
int opt_next(int argc, char **argv, const char *shortopts, const std::vector<option> &table);

// What a tool's option loop does with a code that is none of its own: 'V'
// prints the version (cli_version); a data-format option goes into fmt (a
// bad value is a usage error); '?' (getopt has said what is wrong) and any
// other code end the program with status 2.
void opt_other(int code, const char *arg, DFMTOPTS *fmt);

// --- Option values ---------------------------------------------------------

// The whole text a decimal integer within [lo, hi].
bool opt_int(const char *text, long lo, long hi, long *out);
// The value of option opt (as the user knows it: "-c", "--shades"): arg as
// a whole number within [lo, hi], or a usage error that names the range
// ("a whole number" when it is all of long, "of at least lo" when hi is
// LONG_MAX, otherwise "from lo to hi").
long opt_whole(const char *opt, const char *arg, long lo, long hi);
// The names of --columns A,B,...: split at the commas, each name at least
// one character and given once, or a usage error.
std::vector<std::string> opt_columns(const char *arg);
// The whole text an unsigned decimal 64-bit integer.
bool opt_u64(const char *text, uint64_t *out);
// The whole text a finite number in C notation.
bool opt_real(const char *text, double *out);

// A default output's name: path less its extension (from the last dot of
// its file name, unless that dot starts it), plus ext, beside it.
std::string cli_sibling(const std::string &path, const char *ext);

// Whether the two paths name the same file (the same text, or the same
// existing file under two names; inf_same).
bool cli_same_file(const std::string &a, const std::string &b);

// --- Input files -------------------------------------------------------------

// Every tool reads its input files whole, from regular files or from the
// standard input ("-"): a directory, a FIFO, a device or a socket named
// as an input is refused before it is opened (util/infile.h).  Empty when
// path may be opened (or is "-"), otherwise the message that says why it is
// refused, without the program's name.
std::string cli_input_refusal(const std::string &path);

// --- Threads ---------------------------------------------------------------

struct POOL;

// The shared pool (util/pool.h), made now; when MEMSHADE_THREADS is set to
// what is no number of threads, one warning names the value and the count
// used: "warning: MEMSHADE_THREADS is 'x', not a whole number of at least
// 1; using N threads".
POOL *cli_pool();

// --- Messages --------------------------------------------------------------

// The name messages begin with; set once at start.
void cli_setname(const char *name);
const char *cli_name();

// "name: message" and a line feed on the standard error stream.
void cli_msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

struct OUTSET;

// 1, after the message of the last failure of the tool's outputs
// (outs_message: the file and the reason).
int cli_output_failed(const OUTSET *out);

// A tool's work, run(): its status, or 1 after "not enough memory" when an
// allocation failed on the way (std::bad_alloc, or std::length_error for a
// size beyond any allocation); the work's outputs are abandoned by then.
template <class Run>
int cli_run(Run &&run) {
  try {
    return run();
  } catch (const std::bad_alloc &) {
    cli_msg("not enough memory");
  } catch (const std::length_error &) {
    cli_msg("not enough memory");
  }
  return 1;
}

// --version: "name version" on the standard output; exits with status 0.
[[noreturn]] void cli_version();

// --help: the tool's usage text, the data-format options and a closing
// note on the standard output; exits with status 0.
[[noreturn]] void cli_help(const char *usage, const char *note);

// A usage error: the message, then a pointer to --help; exits with status 2.
[[noreturn]] void cli_usage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
