// memshade-cluster: fuzzy c-means on a user's data table, written as a
// description file and a data table that the viewer shows at once.
//
// Exit status: 0 success, 1 unusable input or a file that cannot be
// written, 2 bad usage.

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/colnames.h"
#include "cli/descwrite.h"
#include "cli/options.h"
#include "cli/precision.h"
#include "cli/userdata.h"
#include "cluster/fcm.h"
#include "cluster/scanner.h"
#include "util/numconv.h"
#include "util/outfile.h"
#include "util/pool.h"

namespace {

enum { O_SEED = 0x100, O_RESTARTS, O_TOL, O_MAXITER, O_NORMALIZE, O_NEIGHBOURS, O_COLUMNS, O_DROPNULLS };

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
    "  -c, --clusters=N        number of clusters (required)\n"
    "  -o, --output=FILE       the description file to write (default: DATA-FILE\n"
    "                          less its extension, plus .cls; required for -)\n"
    "  -t, --table=FILE        the data table to write (default: FILE less .cls, plus .tab)\n"
    "      --columns=A,B,...   the columns to use, in this order, by header text or\n"
    "                          written name (default: every numeric column; the\n"
    "                          others are named as skipped)\n"
    "      --drop-nulls        drop records with a null value in a used column\n"
    "                          (default: such a record is an error)\n"
    "      --normalize         standardise the columns first, as the viewer then does\n"
    "  -m, --fuzzifier=M       fuzzifier, greater than 1 (2)\n"
    "      --seed=N            seed of the initial centres (1)\n"
    "      --restarts=N        runs from different seeded starts; the lowest\n"
    "                          objective is kept (1)\n"
    "      --tol=EPS           stop once no degree changes by EPS or more (1e-6)\n"
    "      --max-iter=N        at most N iterations per run (500)\n"
    "      --neighbours=K      nearest objects the viewer consults, 0 for all (0)\n"
    "  -q, --quiet             no progress and no summary\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n";

const char *const help_note =
    "\nThe threads used follow MEMSHADE_THREADS (default: every core); the result\n"
    "is the same for any number.  Exit status: 0 success, 1 bad input or a file\n"
    "that cannot be written, 2 bad usage.\n";

struct Settings {
  UDREQUEST data;
  std::string cls, tab;
  long clusters = 0;
  FCMPARAMS fcm;
  uint64_t seed = 1;
  long restarts = 1;
  long neighbours = 0;
  bool normalize = false;
  bool quiet = false;
};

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
  });
  DFMTOPTS fmt;
  for (int c; (c = opt_next(argc, argv, "c:o:t:m:qhV", opts)) != -1;) {
    switch (c) {
      case 'c': s.clusters = opt_whole("-c", optarg, 1, 1000000); break;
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
      case 'q': s.quiet = true; break;
      case 'h': cli_help(usage_text, help_note);
      default: opt_other(c, optarg, &fmt);
    }
  }
  s.data.fmt = opt_datafmt_result(&fmt);
  s.data.csv = fmt.csv;
  s.data.detect = !fmt.csv && fmt.given == 0;
  s.fcm.clusters = static_cast<int>(s.clusters);
  if (optind >= argc) cli_usage("no data file given");
  if (optind + 1 < argc) cli_usage("one data file only, not also '%s'", argv[optind + 1]);
  s.data.path = argv[optind];
  if (s.clusters == 0) cli_usage("the number of clusters (-c) is required");
  if (s.cls.empty() && s.data.path == "-")
    cli_usage("the description file to write (-o) is required with the standard input");
  if (s.cls.empty()) s.cls = cli_sibling(s.data.path, ".cls");  // the description file beside the data
  if (s.tab.empty()) s.tab = table_name(s.cls);
  if (cli_same_file(s.cls, s.tab)) cli_usage("the description file and the data table are both '%s'", s.cls.c_str());
  if (s.data.path != "-")
    for (const std::string *out : {&s.cls, &s.tab})
      if (cli_same_file(*out, s.data.path))
        cli_usage("'%s' would overwrite the data file; choose another name with %s", out->c_str(),
                  out == &s.cls ? "-o" : "-t");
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

struct Progress {
  bool on;
  int restarts;
  bool open = false;  // a progress line waits for its end
  void operator()(const FCMSTEP &st) {
    if (!on) return;
    std::string line;
    if (restarts > 1) line = "restart " + std::to_string(st.restart + 1) + "/" + std::to_string(restarts) + "  ";
    line += "iteration " + std::to_string(st.iter) + "  objective " + real_text("%.10g", st.objective) +
            "  change " + real_text("%.3g", st.change);
    if (open && st.iter == 1) std::fputc('\n', stderr);
    std::fprintf(stderr, "\r%-72s", line.c_str());
    std::fflush(stderr);
    open = true;
  }
  void end() {
    if (open) std::fputc('\n', stderr);
    open = false;
  }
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
  FCMRESULT res;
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
  if (r->n < s.clusters) {
    cli_msg("%s: %d record%s, fewer than the %ld clusters", r->input, r->n, r->n == 1 ? "" : "s", s.clusters);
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

// Fuzzy c-means with the progress on a terminal; 0, or 1 after a message.
int cluster(const Settings &s, POOL *pool, Run *r) {
  FCMPARAMS par = s.fcm;
  par.pool = pool;
  Progress prog{!s.quiet && isatty(2), static_cast<int>(s.restarts)};
  int code = fcm_cluster(r->x.get(), r->n, r->p, par, s.seed, static_cast<int>(s.restarts), &r->res,
                         [&](const FCMSTEP &st) { prog(st); });
  prog.end();
  if (code == FCM_NOMEM) throw std::bad_alloc();
  if (code != FCM_OK) {
    cli_msg("cannot cluster these records");
    return 1;
  }
  if (!r->res.converged)
    cli_msg("warning: no convergence within %d iterations (largest change %s)", r->res.iterations,
            real_text("%.3g", r->res.change).c_str());
  return 0;
}

// The rest of the description: the opening comment, the names and the
// cluster set's parameters and degrees.
void describe(const Settings &s, Run *r) {
  DWMODEL &d = r->d;
  d.comment = {
      "Made by memshade-cluster " MEMSHADE_VERSION " from " + printable(r->input) + ": fuzzy c-means,",
      std::to_string(s.clusters) + " clusters, m " + real_text("%g", s.fcm.m) + ", seed " + std::to_string(s.seed) +
          ", " + std::to_string(s.restarts) + (s.restarts == 1 ? " run" : " runs") +
          (s.normalize ? ", standardised columns" : "") + "; objective " + real_text("%.10g", r->res.objective) +
          " after " + std::to_string(r->res.iterations) + " iterations.",
  };
  d.names = r->names;
  d.m = s.fcm.m;
  d.neighbours = static_cast<int>(s.neighbours);
  d.normalized = s.normalize;
  d.clusters = static_cast<int>(s.clusters);
  d.degrees = &r->res.degrees;
}

// Writes the description file and the table, each whole or not at all, and
// never the description without its table; 0, or 1 after a message.
int write_files(const Settings &s, POOL *pool, Run *r) {
  OUTFILE cls, tab;
  OUTFILE_GUARD gc{&cls}, gt{&tab};
  for (OUTFILE *f : {&cls, &tab}) {
    const std::string &path = f == &cls ? s.cls : s.tab;
    if (outf_open(f, path) != 0) {
      cli_msg("cannot write %s: %s", path.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!dw_description(cls.fp, r->d, pool)) {
    cli_msg("cannot write %s: %s", s.cls.c_str(), std::strerror(errno));
    return 1;
  }
  // The description file is closed and renamed into place (which has the
  // file system write it out) while the table is formatted.
  int cls_err = 0;
  std::thread committer([&] {
    if (outf_commit(&cls) != 0) cls_err = errno ? errno : EIO;
  });
  bool tab_ok = dw_table(tab.fp, r->names, r->raw, static_cast<size_t>(r->n), pool);
  int tab_err = tab_ok ? 0 : errno;
  // The records are not needed any more.  Freeing them (an allocation per
  // record) takes milliseconds, which are spent here while the description
  // file is still being committed rather than after the table's commit.
  r->ud.values.reset();
  r->x.reset();
  r->raw = nullptr;
  committer.join();
  if (!cls_err && tab_ok && outf_commit(&tab) != 0) {
    tab_ok = false;
    tab_err = errno;
  }
  if (cls_err || !tab_ok) {
    if (!cls_err) std::remove(s.cls.c_str());  // no description file without its table
    cli_msg("cannot write %s: %s", cls_err ? s.cls.c_str() : s.tab.c_str(), std::strerror(cls_err ? cls_err : tab_err));
    return 1;
  }
  return 0;
}

// What was read, how the clustering ended and what was written.
void summary(const Settings &s, const Run &r) {
  std::vector<int> size(static_cast<size_t>(s.clusters));
  for (int k : fcm_harden(r.res.degrees, static_cast<int>(s.clusters))) size[static_cast<size_t>(k)]++;
  std::string sizes;
  for (size_t q = 0; q < size.size(); q++) sizes += (q ? " " : "") + std::to_string(size[q]);
  std::string head = std::string(r.input) + ": " + std::to_string(r.n) + " records";
  if (r.ud.dropped) head += " (" + std::to_string(r.ud.dropped) + " dropped with a null value)";
  head += ", " + std::to_string(r.p) + (r.p == 1 ? " column (" : " columns (");
  std::printf("%s)\n", cn_wrapped(head, r.names, 79).c_str());
  std::printf("%ld clusters: %s after %d iterations, objective %s", s.clusters,
              r.res.converged ? "converged" : "stopped", r.res.iterations, real_text("%.10g", r.res.objective).c_str());
  if (s.restarts > 1) std::printf(" (run %d of %ld)", r.res.restart + 1, s.restarts);
  std::printf("\ncluster sizes: %s\nwrote %s and %s\n", sizes.c_str(), s.cls.c_str(), s.tab.c_str());
}

int run(const Settings &s) {
  Run r;
  if (read_records(s, &r)) return 1;
  POOL *pool = pool_shared();
  gather_values(s, pool, &r);
  if (cluster(s, pool, &r)) return 1;
  describe(s, &r);
  if (write_files(s, pool, &r)) return 1;
  if (!s.quiet) summary(s, r);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  cli_setname("memshade-cluster");
#ifdef M_TOP_PAD
  // The C library's allocator takes memory from the system in steps of
  // 16 MB rather than 128 kB (pages never touched cost nothing): the
  // reading threads each grow an arena of their own, and every step is a
  // call that waits for the address space lock the others' steps hold.
  mallopt(M_TOP_PAD, 16 << 20);
#endif
  Settings s = parse(argc, argv);
  try {
    return run(s);
  } catch (const std::bad_alloc &) {
    cli_msg("not enough memory");
    return 1;
  }
}
