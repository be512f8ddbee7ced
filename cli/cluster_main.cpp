// memshade-cluster: fuzzy c-means on a user's data table, written as a
// description file and a data table that the viewer shows at once.
//
// Exit status: 0 success, 1 unusable input, a file that cannot be written
// or not enough memory, 2 bad usage, 3 a degenerate result (nothing
// written).  Any status but 0 leaves every output as it was, and so does
// SIGINT, SIGTERM or SIGHUP, which end the run by the signal.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/colnames.h"
#include "cli/descwrite.h"
#include "cli/options.h"
#include "cli/precision.h"
#include "cli/userdata.h"
#include "cluster/fcm.h"
#include "cluster/scanner.h"
#include "cluster/validity.h"
#include "util/numconv.h"
#include "util/outfile.h"
#include "util/pool.h"
#include "util/stdfds.h"
#include "util/testpause.h"

namespace {

enum {
  O_SEED = 0x100, O_RESTARTS, O_TOL, O_MAXITER, O_NORMALIZE, O_NEIGHBOURS, O_COLUMNS, O_DROPNULLS, O_CHOOSE,
  O_REPORT, O_MEMBERSHIPS, O_ALLOWDEG
};

// Exit status of a degenerate result.
constexpr int EXIT_DEGENERATE = 3;
// Seeded starts by default.
constexpr int DEFAULT_RESTARTS = 10;

const char *const usage_text =
    "Usage: memshade-cluster [OPTION]... DATA-FILE -c CLUSTERS [-o MODEL.cls]\n"
    "Cluster the records of a data table by fuzzy c-means and write the result\n"
    "for the viewer: the description file MODEL.cls and the data table MODEL.tab,\n"
    "to be shown with 'memshade MODEL.cls MODEL.tab'.  DATA-FILE - reads the\n"
    "standard input.  Comma-separated values as R and pandas write them are\n"
    "read with --csv, or unasked when the first lines can only mean them: fields\n"
    "in double quotes, an empty first name marking the row names (kept as ids,\n"
    "never clustered), and empty fields, NA and NaN as null values.\n"
    "\n"
    "  -c, --clusters=N        number of clusters (required); a range such as 2..8\n"
    "                          runs every count and writes the one --choose picks\n"
    "      --choose=INDEX      the index that picks the count of a range: fs, the\n"
    "                          fuzzy silhouette (default), xb, the Xie-Beni index,\n"
    "                          mpc, pc or pe, the (normalised) partition\n"
    "                          coefficient or the partition entropy\n"
    "  -o, --output=FILE       the description file to write (default: DATA-FILE\n"
    "                          less its extension, plus .cls; required for -)\n"
    "  -t, --table=FILE        the data table to write (default: FILE less .cls, plus .tab)\n"
    "      --memberships=FILE  also write the degrees as CSV: per input record its\n"
    "                          id, a degree per cluster and its cluster\n"
    "      --report=FILE       also write the table of the counts run as CSV\n"
    "      --columns=A,B,...   the columns to use, in this order, by header text or\n"
    "                          written name (default: every numeric column; the\n"
    "                          others are named as skipped)\n"
    "      --drop-nulls        drop records with a null value in a used column\n"
    "                          (default: such a record is an error)\n"
    "      --normalize         standardise the columns first, as the viewer then does\n"
    "  -m, --fuzzifier=M       fuzzifier, greater than 1 (2)\n"
    "      --seed=N            seed of the initial centres and of the silhouette's\n"
    "                          sample (1)\n"
    "      --restarts=N        runs from different seeded starts; the lowest\n"
    "                          objective is kept (10)\n"
    "      --tol=EPS           stop once no degree changes by EPS or more (1e-6)\n"
    "      --max-iter=N        at most N iterations per run (500)\n"
    "      --allow-degenerate  write a degenerate result all the same, with status 0\n"
    "      --neighbours=K      nearest objects the viewer consults, 0 for all (0);\n"
    "                          above 0 its rule does not follow fuzzy c-means and\n"
    "                          reverses the map of the result\n"
    "  -q, --quiet             no progress and no summary\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n";

const char *const help_note =
    "\nAn output FILE of - is the standard output (-o - needs -t; the summary then\n"
    "goes to the standard error stream).  The files are put into place together\n"
    "or not at all: after a failure or a signal every one is as it was.  A file\n"
    "another run is writing is not written.\n"
    "\nThe threads used follow MEMSHADE_THREADS (default: every core); the result\n"
    "is the same for any number.  Exit status: 0 success, 1 bad input, a file\n"
    "that cannot be written or not enough memory, 2 bad usage, 3 a degenerate\n"
    "result (nothing written without --allow-degenerate).\n";

struct Settings {
  UDREQUEST data;
  std::string cls, tab, memberships, report;  // the last two: none when empty
  int cmin = 0, cmax = 0;                     // the counts to run
  int choose = VAL_FS;
  FCMPARAMS fcm;
  uint64_t seed = 1;
  long restarts = DEFAULT_RESTARTS;
  long neighbours = 0;
  bool normalize = false;
  bool allow_degenerate = false;
  bool quiet = false;
  bool range() const { return cmax > cmin; }
  bool to_stdout() const { return cls == "-" || tab == "-" || memberships == "-" || report == "-"; }
};

// -c: a count, or a range A..B of counts from 2 on.
void parse_counts(const char *arg, Settings *s) {
  const char *dots = std::strstr(arg, "..");
  if (!dots) {
    s->cmin = s->cmax = static_cast<int>(opt_whole("-c", arg, 1, 1000000));
    return;
  }
  long lo, hi;
  if (!opt_int(std::string(arg, dots).c_str(), 2, 1000000, &lo) || !opt_int(dots + 2, lo, 1000000, &hi))
    cli_usage("-c takes a whole number from 1 to 1000000 or a range from 2 on such as 2..8, not '%s'", arg);
  s->cmin = static_cast<int>(lo);
  s->cmax = static_cast<int>(hi);
}

int parse_index(const char *arg) {
  for (int i = 0; i < VAL_COUNT; i++)
    if (std::strcmp(arg, val_names[i].key) == 0) return i;
  cli_usage("--choose takes fs, xb, mpc, pc or pe, not '%s'", arg);
}

// The table's default name: the description file's less .cls, plus .tab.
std::string table_name(const std::string &cls) {
  std::string base = cls;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".cls") == 0) base.resize(base.size() - 4);
  return base + ".tab";
}

Settings parse(int argc, char **argv) {
  Settings s;
  const std::vector<option> opts = opt_table({
      {"clusters", required_argument, nullptr, 'c'},
      {"output", required_argument, nullptr, 'o'},
      {"table", required_argument, nullptr, 't'},
      {"fuzzifier", required_argument, nullptr, 'm'},
      {"seed", required_argument, nullptr, O_SEED},
      {"restarts", required_argument, nullptr, O_RESTARTS},
      {"tol", required_argument, nullptr, O_TOL},
      {"max-iter", required_argument, nullptr, O_MAXITER},
      {"normalize", no_argument, nullptr, O_NORMALIZE},
      {"normalise", no_argument, nullptr, O_NORMALIZE},
      {"neighbours", required_argument, nullptr, O_NEIGHBOURS},
      {"neighbors", required_argument, nullptr, O_NEIGHBOURS},
      {"columns", required_argument, nullptr, O_COLUMNS},
      {"drop-nulls", no_argument, nullptr, O_DROPNULLS},
      {"choose", required_argument, nullptr, O_CHOOSE},
      {"report", required_argument, nullptr, O_REPORT},
      {"memberships", required_argument, nullptr, O_MEMBERSHIPS},
      {"allow-degenerate", no_argument, nullptr, O_ALLOWDEG},
  });
  DFMTOPTS fmt;
  for (int c; (c = opt_next(argc, argv, "c:o:t:m:qhV", opts)) != -1;) {
    switch (c) {
      case 'c': parse_counts(optarg, &s); break;
      case 'o': s.cls = optarg; break;
      case 't': s.tab = optarg; break;
      case 'm':
        if (!opt_real(optarg, &s.fcm.m) || !(s.fcm.m > 1.0))
          cli_usage("-m takes a number greater than 1, not '%s'", optarg);
        break;
      case O_SEED:
        if (!opt_u64(optarg, &s.seed)) cli_usage("--seed takes a whole number from 0 to 18446744073709551615, not '%s'", optarg);
        break;
      case O_RESTARTS: s.restarts = opt_whole("--restarts", optarg, 1, 1000000); break;
      case O_TOL:
        if (!opt_real(optarg, &s.fcm.tol) || s.fcm.tol < 0) cli_usage("--tol takes a number of at least 0, not '%s'", optarg);
        break;
      case O_MAXITER: s.fcm.max_iter = static_cast<int>(opt_whole("--max-iter", optarg, 1, 100000000)); break;
      case O_NORMALIZE: s.normalize = true; break;
      case O_NEIGHBOURS: s.neighbours = opt_whole("--neighbours", optarg, 0, 2147483647); break;
      case O_COLUMNS: s.data.columns = opt_columns(optarg); break;
      case O_DROPNULLS: s.data.drop_nulls = true; break;
      case O_CHOOSE: s.choose = parse_index(optarg); break;
      case O_REPORT: s.report = optarg; break;
      case O_MEMBERSHIPS: s.memberships = optarg; break;
      case O_ALLOWDEG: s.allow_degenerate = true; break;
      case 'q': s.quiet = true; break;
      case 'h': cli_help(usage_text, help_note);
      default: opt_other(c, optarg, &fmt);
    }
  }
  s.data.fmt = opt_datafmt_result(&fmt);
  s.data.csv = fmt.csv;
  s.data.detect = !fmt.csv && fmt.given == 0;
  if (optind >= argc) cli_usage("no data file given");
  if (optind + 1 < argc) cli_usage("one data file only, not also '%s'", argv[optind + 1]);
  s.data.path = argv[optind];
  if (s.cmax == 0) cli_usage("the number of clusters (-c) is required");
  if (s.cls.empty() && s.data.path == "-")
    cli_usage("the description file to write (-o) is required with the standard input");
  if (s.cls.empty()) s.cls = cli_sibling(s.data.path, ".cls");  // the description file beside the data
  if (s.cls == "-" && s.tab.empty()) cli_usage("the data table to write (-t) is required with -o -");
  if (s.tab.empty()) s.tab = table_name(s.cls);
  // Every file written is another, and none of them the data file.
  struct Out {
    const std::string *path;
    const char *what, *opt;
  };
  const Out outs[] = {{&s.cls, "the description file", "-o"},
                      {&s.tab, "the data table", "-t"},
                      {&s.memberships, "the memberships file", "--memberships"},
                      {&s.report, "the report", "--report"}};
  for (size_t i = 0; i < std::size(outs); i++) {
    if (outs[i].path->empty()) continue;
    for (size_t k = 0; k < i; k++)
      if (!outs[k].path->empty() && cli_same_file(*outs[k].path, *outs[i].path))
        cli_usage("%s and %s are both '%s'", outs[k].what, outs[i].what, outs[i].path->c_str());
    if (s.data.path != "-" && cli_same_file(*outs[i].path, s.data.path))
      cli_usage("'%s' would overwrite the data file; choose another name with %s", outs[i].path->c_str(),
                outs[i].opt);
  }
  if (s.neighbours > 0)
    cli_msg("warning: --neighbours %ld: the viewer's rule for the nearest objects does not follow fuzzy c-means "
            "and reverses the map of this result (a point's nearest records make their own clusters cost the "
            "most); 0 gives the fuzzy c-means map",
            s.neighbours);
  return s;
}

// Control characters of a file name are not repeated into a comment line.
std::string printable(const std::string &s) {
  std::string r = s;
  for (char &c : r)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return r;
}

std::string real_text(const char *fmt, double v) {
  char b[64];
  num_snprintf(b, sizeof b, fmt, v);
  return b;
}

// The names the columns are written under, each as the viewer reads it
// back (cli/colnames.h), said once for every column whose header text is
// not its written name; 0, or 1 after a message.
int output_names(const char *input, const USERDATA &ud, std::vector<std::string> *names) {
  std::map<std::string, std::string> seen;  // written name -> header text
  for (const std::string &orig : ud.names) {
    std::string name = cn_written(orig);
    if (name.size() >= SCN_MAXTOK) {
      cli_msg("column name '%.40s...' is longer than %zu characters", printable(orig).c_str(), SCN_MAXTOK - 1);
      return 1;
    }
    auto [it, fresh] = seen.emplace(name, orig);
    if (!fresh) {
      cli_msg("%s: columns '%s' and '%s' would both be written as '%s'; choose one with --columns", input,
              printable(it->second).c_str(), printable(orig).c_str(), printable(name).c_str());
      return 1;
    }
    if (name != orig) cli_msg("column '%s' is written as '%s'", printable(orig).c_str(), printable(name).c_str());
    names->push_back(name);
  }
  return 0;
}

// On a terminal, one line that each iteration of each run overwrites.
struct Progress {
  bool on;
  int restarts;
  int clusters = 0;   // the count under way in a range; 0: one count only
  bool open = false;  // a progress line waits for its end
  void operator()(const FCMSTEP &st) {
    if (!on) return;
    std::string line;
    if (clusters) line = std::to_string(clusters) + " clusters  ";
    if (restarts > 1) line += "restart " + std::to_string(st.restart + 1) + "/" + std::to_string(restarts) + "  ";
    line += "iteration " + std::to_string(st.iter) + "  objective " + real_text("%.10g", st.objective) +
            "  change " + real_text("%.3g", st.change);
    std::fprintf(stderr, "\r%-78s", line.c_str());
    std::fflush(stderr);
    open = true;
  }
  void end() {
    if (open) std::fputc('\n', stderr);
    open = false;
  }
};

// One count's run: its figures as the table of counts shows them.
struct CountRow {
  int clusters = 0;
  double objective = 0.0;
  VALIDX idx;
  VALVERDICT verdict;
  int iterations = 0;
  bool converged = false;
  double seconds = 0.0;
};

// What a run holds from one step to the next.
struct Run {
  const char *input = nullptr;      // the data file as messages name it
  USERDATA ud;                      // the records read
  std::vector<std::string> names;   // the columns as the table is written
  int n = 0, p = 0;                 // records and columns clustered
  std::unique_ptr<double[]> x;      // the values clustered, n rows of p
  const double *raw = nullptr;      // the values as read, n rows of p (in x, or in ud)
  DWMODEL d;                        // what the description file says
  std::vector<CountRow> rows;       // every count run, in increasing order
  size_t chosen = 0;                // the row of the result kept
  FCMRESULT res;                    // the result kept
  const CountRow &kept() const { return rows[chosen]; }
};

// Reads the data file and the names to write; 0, or 1 after a message.
int read_records(const Settings &s, Run *r) {
  std::string msg;
  int code = ud_read(s.data, &r->ud, &msg);
  for (const std::string &note : r->ud.notes) cli_msg("%s", note.c_str());
  if (code == UD_NOMEM) throw std::bad_alloc();
  if (code != UD_OK) {
    for (size_t at = 0; at <= msg.size();) {
      size_t nl = std::min(msg.find('\n', at), msg.size());
      cli_msg("%s", msg.substr(at, nl - at).c_str());
      at = nl + 1;
    }
    return 1;
  }
  r->input = s.data.path == "-" ? "<stdin>" : s.data.path.c_str();
  r->n = static_cast<int>(r->ud.n);
  r->p = static_cast<int>(r->ud.names.size());
  if (r->ud.n > static_cast<size_t>(INT32_MAX)) {
    cli_msg("%s: %zu records, more than %d", r->input, r->ud.n, INT32_MAX);
    return 1;
  }
  if (r->n < s.cmax) {
    cli_msg("%s: %d record%s, fewer than the %d clusters", r->input, r->n, r->n == 1 ? "" : "s", s.cmax);
    return 1;
  }
  return output_names(r->input, r->ud, &r->names);
}

// The values clustered are the ones read, in double precision, each column
// standardised first when asked (population form, as the viewer then
// standardises its copy); the description's range of each column is that
// of the values as the table holds them.  Over the pool by column.
void gather_values(const Settings &s, POOL *pool, Run *r) {
  const size_t n = static_cast<size_t>(r->n), p = static_cast<size_t>(r->p);
  const double *raw = r->ud.values.get();
  std::vector<PRECISION> q(p);
  pool_run(pool, static_cast<int>(p), [&](int i, int) { q[static_cast<size_t>(i)] = prec_column(raw + i, n, p); });
  DWMODEL &d = r->d;
  for (size_t i = 0; i < p; i++) {
    d.lo.push_back(static_cast<float>(q[i].lo));
    d.hi.push_back(static_cast<float>(q[i].hi));
    const std::string note = prec_note(r->names[i], q[i]);
    if (!note.empty()) cli_msg("%s", note.c_str());
  }
  if (!s.normalize) {
    r->x = std::move(r->ud.values);
    r->raw = r->x.get();
    return;
  }
  r->raw = raw;
  // Not zeroed: the pool's threads write every value.
  r->x = std::make_unique_for_overwrite<double[]>(n * p);
  double *x = r->x.get();
  pool_run(pool, static_cast<int>(p), [&](int i, int) {
    double sum = 0.0;
    for (size_t j = 0; j < n; j++) sum += raw[j * p + i];
    const double mean = sum / static_cast<double>(n);
    double ss = 0.0;
    for (size_t j = 0; j < n; j++) ss += (raw[j * p + i] - mean) * (raw[j * p + i] - mean);
    const double sd = std::sqrt(ss / static_cast<double>(n));
    const double scale = sd > 0.0 ? 1.0 / sd : 1.0;
    for (size_t j = 0; j < n; j++) x[j * p + i] = (raw[j * p + i] - mean) * scale;
  });
}

// Whether a count's result is a better choice than the one kept so far: one
// that is not degenerate beats one that is, otherwise the better value of
// the index decides, and among equal ones the smaller count stays.
bool better_choice(const CountRow &a, const CountRow &b, int index) {
  if (a.verdict.degenerate() != b.verdict.degenerate()) return !a.verdict.degenerate();
  return val_better(index, a.idx.index[index], b.idx.index[index]);
}

// Fuzzy c-means for every count with the progress on a terminal, and the
// validity of each result; the one chosen is kept.  0, or 1 after a
// message.
int cluster(const Settings &s, POOL *pool, Run *r) {
  FCMPARAMS par = s.fcm;
  par.pool = pool;
  Progress prog{!s.quiet && isatty(2), static_cast<int>(s.restarts)};
  // The silhouette's records, the same for every count, from a generator
  // of its own: the seed's bits mixed, so that its draws are not those of
  // the centres.
  const std::vector<int> sample = val_sample(r->n, VAL_SAMPLE, s.seed ^ 0x9e3779b97f4a7c15u);
  FCMRESULT cur;
  for (int c = s.cmin; c <= s.cmax; c++) {
    const auto start = std::chrono::steady_clock::now();
    par.clusters = c;
    prog.clusters = s.range() ? c : 0;
    int code = fcm_cluster(r->x.get(), r->n, r->p, par, s.seed, static_cast<int>(s.restarts), &cur,
                           [&](const FCMSTEP &st) { prog(st); });
    CountRow row;
    if (code == FCM_OK)
      code = val_indices(r->x.get(), r->n, r->p, cur.degrees.data(), c, s.fcm.m, sample, pool, &row.idx) == VAL_OK
                 ? FCM_OK
                 : FCM_NOMEM;
    if (code == FCM_NOMEM) throw std::bad_alloc();
    if (code != FCM_OK) {
      prog.end();
      cli_msg("cannot cluster these records");
      return 1;
    }
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.clusters = c;
    row.objective = cur.objective;
    row.iterations = cur.iterations;
    row.converged = cur.converged;
    row.verdict = val_verdict(row.idx, r->n);
    if (!cur.converged) {
      prog.end();
      cli_msg("warning: %sno convergence within %d iterations (largest change %s)",
              s.range() ? (std::to_string(c) + " clusters: ").c_str() : "", cur.iterations,
              real_text("%.3g", cur.change).c_str());
    }
    r->rows.push_back(std::move(row));
    if (r->rows.size() == 1 || better_choice(r->rows.back(), r->kept(), s.choose)) {
      r->chosen = r->rows.size() - 1;
      std::swap(r->res, cur);
    }
  }
  prog.end();
  return 0;
}

// "a, b and c" of the items.
std::string listed(const std::vector<std::string> &items, const char *last = " and ") {
  std::string t;
  for (size_t i = 0; i < items.size(); i++) t += (i == 0 ? "" : i + 1 < items.size() ? ", " : last) + items[i];
  return t;
}

// A degenerate result kept, on the standard error stream with the advice
// that fits; EXIT_DEGENERATE unless it is allowed.  In a range, the other
// counts that gave degenerate results are named too.
int check_result(const Settings &s, const Run &r) {
  const CountRow &row = r.kept();
  const VALVERDICT &v = row.verdict;
  if (s.range() && !v.degenerate()) {
    std::vector<std::string> counts;
    for (const CountRow &o : r.rows)
      if (o.verdict.degenerate()) counts.push_back(std::to_string(o.clusters));
    if (!counts.empty())
      cli_msg("degenerate result%s for %s clusters, not chosen", counts.size() == 1 ? "" : "s", listed(counts).c_str());
  }
  if (!v.degenerate()) return 0;
  const int c = row.clusters;
  if (s.range()) cli_msg("every count from %d to %d clusters gave a degenerate result", s.cmin, s.cmax);
  std::vector<std::string> why;
  if (v.even)
    why.push_back("the degrees are nearly even (partition coefficient " + real_text("%.4f", row.idx.index[VAL_PC]) +
                  ", 1/c = " + real_text("%.4f", 1.0 / c) + ")");
  if (!v.empty.empty()) {
    std::vector<std::string> ids;
    for (int q : v.empty) ids.push_back(std::to_string(q));
    why.push_back((v.empty.size() == 1 ? "cluster " : "clusters ") + listed(ids) +
                  (v.empty.size() == 1 ? " holds" : " hold") + " next to no records");
  }
  if (v.coincide)
    why.push_back("the centres of clusters " + std::to_string(row.idx.close[0]) + " and " +
                  std::to_string(row.idx.close[1]) + " all but coincide");
  cli_msg("degenerate result for %d clusters: %s", c, listed(why, "; ").c_str());

  std::vector<std::string> advice;
  if ((v.even || v.coincide) && s.fcm.m > 1.2)
    advice.push_back("a smaller fuzzifier such as -m 1.2" +
                     (r.p >= 10 ? " (with " + std::to_string(r.p) + " columns, m " + real_text("%g", s.fcm.m) +
                                      " spreads every record's degrees evenly)"
                                : std::string()));
  const int holding = c - static_cast<int>(v.empty.size());
  if (c > 2 && (s.range() || v.empty.empty() || holding < 2))
    advice.push_back("fewer clusters");
  else if (c > 2)
    advice.push_back("fewer clusters (" + std::to_string(holding) + " of them hold records)");
  // Columns of very different ranges leave the distances to the widest.
  if (!s.normalize) {
    double wide = 0.0, narrow = INFINITY;
    for (size_t i = 0; i < r.d.lo.size(); i++) {
      const double range = static_cast<double>(r.d.hi[i]) - r.d.lo[i];
      if (!(range > 0.0)) continue;
      wide = std::max(wide, range);
      narrow = std::min(narrow, range);
    }
    if (wide > 10.0 * narrow)
      advice.push_back("--normalize (the columns' ranges differ " + real_text("%.3g", wide / narrow) + "-fold)");
  }
  if (!advice.empty())
    cli_msg("try %s", listed(advice, " or ").c_str());
  else
    cli_msg("these records may not hold %d clusters that fuzzy c-means can tell apart", c);
  if (s.allow_degenerate) {
    cli_msg("written all the same (--allow-degenerate)");
    return 0;
  }
  cli_msg("nothing written (--allow-degenerate writes it all the same)");
  return EXIT_DEGENERATE;
}

// The rest of the description: the opening comment, the names and the
// cluster set's parameters and degrees.
void describe(const Settings &s, Run *r) {
  DWMODEL &d = r->d;
  const CountRow &row = r->kept();
  d.comment = {
      "Made by memshade-cluster " MEMSHADE_VERSION " from " + printable(r->input) + ": fuzzy c-means,",
      std::to_string(row.clusters) + " clusters, m " + real_text("%g", s.fcm.m) + ", seed " + std::to_string(s.seed) +
          ", " + std::to_string(s.restarts) + (s.restarts == 1 ? " run" : " runs") +
          (s.normalize ? ", standardised columns" : "") + "; objective " + real_text("%.10g", r->res.objective) +
          " after " + std::to_string(r->res.iterations) + " iterations.",
  };
  if (s.range())
    d.comment.push_back("The count chosen from " + std::to_string(s.cmin) + " to " + std::to_string(s.cmax) +
                        " by the " + val_names[s.choose].title + ".");
  d.names = r->names;
  d.m = s.fcm.m;
  d.neighbours = static_cast<int>(s.neighbours);
  d.normalized = s.normalize;
  d.clusters = row.clusters;
  d.degrees = &r->res.degrees;
}

// One row of the memberships file per input record, in input order: its id
// (its row name, or its number among the records) and its row of degrees,
// none for a record dropped for a null value.
std::vector<DWRECORD> record_rows(const Run &r) {
  std::vector<DWRECORD> rows(r.ud.gone.size());
  int tuple = 0;
  for (size_t i = 0; i < rows.size(); i++) rows[i] = {ud_id(r.ud, i), r.ud.gone[i] ? -1 : tuple++};
  return rows;
}

// An index's value in the table of counts: "-" when it is not defined.
std::string index_text(int i, double v) {
  if (std::isnan(v)) return "-";
  return real_text(i == VAL_XB ? "%.4g" : "%.4f", v);
}

// The table of counts for the terminal, a line per count.
std::string count_table(const Run &r) {
  char line[256];
  std::string t = "clusters       objective";
  for (const VALNAME &nm : val_names) {
    num_snprintf(line, sizeof line, "  %8s", nm.key);
    t += line;
  }
  t += "  iterations  seconds\n";
  for (size_t k = 0; k < r.rows.size(); k++) {
    const CountRow &row = r.rows[k];
    num_snprintf(line, sizeof line, "%8d  %14.10g", row.clusters, row.objective);
    t += line;
    for (int i = 0; i < VAL_COUNT; i++) {
      num_snprintf(line, sizeof line, "  %8s", index_text(i, row.idx.index[i]).c_str());
      t += line;
    }
    num_snprintf(line, sizeof line, "  %10d  %7.3f", row.iterations, row.seconds);
    t += line;
    std::vector<std::string> notes;
    if (k == r.chosen) notes.push_back("chosen");
    if (row.verdict.degenerate()) notes.push_back("degenerate");
    if (!row.converged) notes.push_back("not converged");
    if (!notes.empty()) t += "  " + listed(notes, ", ");
    t += "\n";
  }
  return t;
}

// The report: the table of counts as CSV, every number in C notation.
bool write_report(FILE *f, const Run &r) {
  std::string t = "clusters,objective";
  for (const VALNAME &nm : val_names) t += std::string(",") + nm.key;
  t += ",iterations,converged,seconds,degenerate,chosen\n";
  auto num = [](double v) {
    if (std::isnan(v)) return std::string();  // NA to R, NaN to pandas
    if (std::isinf(v)) return std::string(v > 0 ? "Inf" : "-Inf");
    char b[DW_CSVNUM];
    return std::string(b, dw_csvnum(b, v));
  };
  auto flag = [](bool b) { return std::string(b ? "TRUE" : "FALSE"); };
  for (size_t k = 0; k < r.rows.size(); k++) {
    const CountRow &row = r.rows[k];
    t += std::to_string(row.clusters) + "," + num(row.objective);
    for (double v : row.idx.index) t += "," + num(v);
    t += "," + std::to_string(row.iterations) + "," + flag(row.converged) + "," + real_text("%.6f", row.seconds) +
         "," + flag(row.verdict.degenerate()) + "," + flag(k == r.chosen) + "\n";
  }
  return std::fwrite(t.data(), 1, t.size(), f) == t.size() && std::fflush(f) == 0;
}

// The files a run writes, claimed before the input is read: each checked
// (what it is, that it may be written, that its directory takes files)
// and locked, so that no work is done for a file that cannot be written
// and no second run writes the same file meanwhile.
struct Outputs {
  OUTSET set;
  OUTFILE *cls = nullptr, *tab = nullptr, *mem = nullptr, *rep = nullptr;  // the last two: when asked for
};

// 0, or 1 after a message.
int claim_outputs(const Settings &s, Outputs *o) {
  const std::pair<const std::string *, OUTFILE **> outs[] = {
      {&s.cls, &o->cls}, {&s.tab, &o->tab}, {&s.memberships, &o->mem}, {&s.report, &o->rep}};
  for (auto [path, file] : outs) {
    if (path->empty()) continue;
    *file = outs_add(&o->set, *path);
    if (!*file) return cli_output_failed(&o->set);
  }
  return 0;
}

// Writes the description file, the table and the memberships file and the
// report when asked for, and puts them into place all or none; 0, or 1
// after a message (every output then as it was).
int write_files(POOL *pool, Run *r, Outputs *o) {
  if (outs_open(&o->set, o->cls) != 0) return cli_output_failed(&o->set);
  if (!dw_description(o->cls->fp, r->d, pool)) outf_fail(o->cls, errno);
  // The description file is closed (on a network file system, written
  // out) while the other files are formatted; by the caller when no thread
  // can be started.
  auto finish_cls = [o] { outf_finish(o->cls); };
  std::thread closer;
  try {
    closer = std::thread(finish_cls);
  } catch (const std::system_error &) {
    finish_cls();
  }
  struct Join {
    std::thread &t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } join{closer};
  auto write = [&](OUTFILE *f, auto &&body) {
    if (!f || outs_failed(&o->set)) return;
    if (outs_open(&o->set, f) == 0 && !body(f->fp)) outf_fail(f, errno);
  };
  write(o->tab, [&](FILE *fp) { return dw_table(fp, r->names, r->raw, static_cast<size_t>(r->n), pool); });
  // The records are not needed any more.  Freeing them (an allocation per
  // record) takes milliseconds, which are spent here while the description
  // file is still being closed.
  r->ud.values.reset();
  r->x.reset();
  r->raw = nullptr;
  write(o->mem, [&](FILE *fp) { return dw_memberships(fp, record_rows(*r), r->res.degrees, r->kept().clusters, pool); });
  write(o->rep, [&](FILE *fp) { return write_report(fp, *r); });
  if (closer.joinable()) closer.join();
  return outs_commit(&o->set) != 0 ? cli_output_failed(&o->set) : 0;
}

// What was read, how the clustering ended (the table of counts for a
// range), the validity of the result kept and what was written.
void summary(FILE *out, const Settings &s, const Run &r, bool written) {
  const CountRow &row = r.kept();
  std::string sizes;
  for (size_t q = 0; q < row.idx.crisp.size(); q++) sizes += (q ? " " : "") + std::to_string(row.idx.crisp[q]);
  std::string head = std::string(r.input) + ": " + std::to_string(r.n) + " records";
  if (r.ud.dropped) head += " (" + std::to_string(r.ud.dropped) + " dropped with a null value)";
  head += ", " + std::to_string(r.p) + (r.p == 1 ? " column (" : " columns (");
  std::fprintf(out, "%s)\n", cn_wrapped(head, r.names, 79).c_str());
  if (s.range()) {
    std::fputs(count_table(r).c_str(), out);
    std::fprintf(out, "chose %d clusters by the %s (%s is better)\n", row.clusters, val_names[s.choose].title,
                 val_names[s.choose].higher ? "higher" : "lower");
  }
  std::fprintf(out, "%d clusters: %s after %d iterations, objective %s", row.clusters,
               r.res.converged ? "converged" : "stopped", r.res.iterations,
               real_text("%.10g", r.res.objective).c_str());
  if (s.restarts > 1) std::fprintf(out, " (run %d of %ld)", r.res.restart + 1, s.restarts);
  std::fprintf(out, "\ncluster sizes: %s\n", sizes.c_str());
  const double *ix = row.idx.index;
  std::fprintf(out, "partition coefficient %s (normalised %s), partition entropy %s\n",
               index_text(VAL_PC, ix[VAL_PC]).c_str(), index_text(VAL_MPC, ix[VAL_MPC]).c_str(),
               index_text(VAL_PE, ix[VAL_PE]).c_str());
  std::fprintf(out, "Xie-Beni index %s, fuzzy silhouette %s", index_text(VAL_XB, ix[VAL_XB]).c_str(),
               index_text(VAL_FS, ix[VAL_FS]).c_str());
  if (row.idx.sampled < r.n) std::fprintf(out, " (over a sample of %d of the %d records)", row.idx.sampled, r.n);
  std::fputc('\n', out);
  if (!written) {
    std::fprintf(out, "nothing written\n");
    return;
  }
  std::vector<std::string> files;
  for (const std::string *f : {&s.cls, &s.tab, &s.memberships, &s.report})
    if (!f->empty()) files.push_back(*f == "-" ? "the standard output" : *f);
  std::fprintf(out, "wrote %s\n", listed(files).c_str());
}

int run(const Settings &s) {
  POOL *pool = cli_pool();
  Outputs out;
  if (claim_outputs(s, &out)) return 1;
  Run r;
  test_pause("read");
  if (read_records(s, &r)) return 1;
  gather_values(s, pool, &r);
  test_pause("cluster");
  if (cluster(s, pool, &r)) return 1;
  // With a file on the standard output, the summary goes with the messages.
  FILE *const said = s.to_stdout() ? stderr : stdout;
  if (int status = check_result(s, r)) {
    if (!s.quiet) summary(said, s, r, false);
    return status;
  }
  describe(s, &r);
  if (write_files(pool, &r, &out)) return 1;
  if (!s.quiet) summary(said, s, r, true);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std_fds_open();  // before any file is opened: a closed 2 must not become one
  cli_setname("memshade-cluster");
#ifdef M_TOP_PAD
  // The C library's allocator takes memory from the system in steps of
  // 16 MB rather than 128 kB (pages never touched cost nothing): the
  // reading threads each grow an arena of their own, and every step is a
  // call that waits for the address space lock the others' steps hold.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  Settings s = parse(argc, argv);
  return cli_run([&] { return run(s); });
}
