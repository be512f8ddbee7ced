// memshade-assign: the membership degrees of new records in the clusters of
// a cluster set, by the rule the viewer paints its map with, over all the
// cluster set's numeric attributes (map/assign.h), written as a table.
//
// Exit status: 0 success, 1 unusable input or a file that cannot be
// written, 2 bad usage.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/colnames.h"
#include "cli/modelfiles.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/userdata.h"
#include "map/assign.h"
#include "map/render.h"
#include "util/outfile.h"
#include "util/pool.h"
#include "util/stdfds.h"
#include "util/testpause.h"

namespace {

enum { O_FORMAT = 0x100, O_COLUMNS, O_DROPNULLS, O_NEIGHBOURS, O_FAST };

const char *const usage_text =
    "Usage: memshade-assign [OPTION]... MODEL.cls OBJECTS.tab NEW-DATA [-o OUT.csv]\n"
    "Compute the membership degrees of the records of NEW-DATA in the clusters of\n"
    "the cluster set MODEL.cls, whose objects are the records of OBJECTS.tab (the\n"
    "pair memshade-cluster writes), by the rule the viewer paints its map with,\n"
    "from each record's distances to the objects over all the cluster set's\n"
    "numeric attributes.  A line per record: its id (its row name, or its record\n"
    "number), its degree in each cluster, the cluster shown and its dominance.\n"
    "NEW-DATA is read as memshade-cluster reads its data file (comma-separated\n"
    "values as R and pandas write them among its formats); its columns are found\n"
    "by the attributes' names.  The data-format options below apply to NEW-DATA;\n"
    "OBJECTS.tab is read in the viewer's default format.  One of the three files\n"
    "may be -, the standard input.\n"
    "\n"
    "  -o, --output=FILE       the file to write (default: NEW-DATA less its\n"
    "                          extension, plus .memberships.csv or .tsv; required\n"
    "                          for -)\n"
    "      --format=csv|tsv    commas or tabs between the fields (csv)\n"
    "      --columns=A,B,...   only these numeric attributes, by name or by a\n"
    "                          column's header text (default: every one)\n"
    "      --drop-nulls        leave out the records with a null value in a used\n"
    "                          column (default: their degrees are empty)\n"
    "      --neighbours=K      nearest objects a membership is computed from, 0 for\n"
    "                          all (default: the cluster set's own count)\n"
    "      --fast              the degrees by a closed form whose time does not\n"
    "                          grow with the objects, off the exact ones by at\n"
    "                          most about 1e-16 times the number of objects\n"
    "                          (relative); the cluster shown stays the exact one\n"
    "  -q, --quiet             no progress and no summary\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n";

const char *const help_note =
    "\nThe threads used follow MEMSHADE_THREADS (default: every core); the output\n"
    "is the same for any number.  Exit status: 0 success, 1 bad input or a file\n"
    "that cannot be written, 2 bad usage.\n";

struct Settings {
  std::string cls, objs;
  UDREQUEST data;
  std::string out;
  bool tsv = false;
  std::vector<std::string> columns;  // --columns, empty: every numeric attribute
  bool drop_nulls = false;
  long nbcnt = -1;                   // negative: the cluster set's own
  bool fast = false;
  bool quiet = false;
};

Settings parse(int argc, char **argv) {
  Settings s;
  const std::vector<option> opts = opt_table({
      {"output", required_argument, nullptr, 'o'},
      {"format", required_argument, nullptr, O_FORMAT},
      {"columns", required_argument, nullptr, O_COLUMNS},
      {"drop-nulls", no_argument, nullptr, O_DROPNULLS},
      {"neighbours", required_argument, nullptr, O_NEIGHBOURS},
      {"neighbors", required_argument, nullptr, O_NEIGHBOURS},
      {"fast", no_argument, nullptr, O_FAST},
  });
  DFMTOPTS fmt;
  for (int c; (c = opt_next(argc, argv, "o:qhV", opts)) != -1;) {
    switch (c) {
      case 'o': s.out = optarg; break;
      case O_FORMAT:
        if (std::strcmp(optarg, "csv") != 0 && std::strcmp(optarg, "tsv") != 0)
          cli_usage("--format takes csv or tsv, not '%s'", optarg);
        s.tsv = optarg[0] == 't';
        break;
      case O_COLUMNS: s.columns = opt_columns(optarg); break;
      case O_DROPNULLS: s.drop_nulls = true; break;
      case O_NEIGHBOURS: s.nbcnt = opt_whole("--neighbours", optarg, 0, 2147483647); break;
      case O_FAST: s.fast = true; break;
      case 'q': s.quiet = true; break;
      case 'h': cli_help(usage_text, help_note);
      default: opt_other(c, optarg, &fmt);
    }
  }
  s.data.fmt = opt_datafmt_result(&fmt);
  s.data.csv = fmt.csv;
  s.data.detect = !fmt.csv && fmt.given == 0;
  const int files = argc - optind;
  if (files < 3)
    cli_usage("%s", files == 0   ? "no description file, object table or new data given"
                    : files == 1 ? "no object table and no new data given"
                                 : "no new data given");
  if (files > 3) cli_usage("three files only, not also '%s'", argv[optind + 3]);
  s.cls = argv[optind];
  s.objs = argv[optind + 1];
  s.data.path = argv[optind + 2];
  const std::string *in[3] = {&s.cls, &s.objs, &s.data.path};
  if ((s.cls == "-") + (s.objs == "-") + (s.data.path == "-") > 1)
    cli_usage("only one of the three files can be the standard input");
  if (s.out.empty() && s.data.path == "-")
    cli_usage("the file to write (-o) is required with new data from the standard input");
  if (s.out.empty()) s.out = cli_sibling(s.data.path, s.tsv ? ".memberships.tsv" : ".memberships.csv");
  for (const std::string *p : in)
    if (*p != "-" && cli_same_file(s.out, *p))
      cli_usage("'%s' would overwrite an input file; choose another name with -o", s.out.c_str());
  return s;
}

// The numeric attributes used, ascending; empty after a message.
std::vector<int> used_attributes(const Settings &s, const MODEL *m) {
  std::vector<int> num;
  if (s.columns.empty()) {
    for (int i = 0; i < m->attcnt; i++) num.push_back(i);
    return num;
  }
  for (const std::string &name : s.columns) {
    const int i = cli_numeric(m, name);
    if (i < 0) {
      cli_msg("--columns: %s", cli_not_numeric(m, name).c_str());
      return {};
    }
    if (std::find(num.begin(), num.end(), i) != num.end()) {
      cli_msg("--columns: attribute '%s' named twice", m->names[i]);
      return {};
    }
    num.push_back(i);
  }
  std::sort(num.begin(), num.end());
  return num;
}

// A message of the reader, one line or several.
void reader_message(const std::string &msg) {
  for (size_t at = 0; at <= msg.size();) {
    const size_t nl = std::min(msg.find('\n', at), msg.size());
    cli_msg("%s", msg.substr(at, nl - at).c_str());
    at = nl + 1;
  }
}

// --- The lines written ---

// A degree or a dominance with 17 significant digits in C notation, as
// "%.17g" prints it; not a number and the infinities as R and pandas write
// them.
void put_real(std::string &out, double v) {
  if (std::isnan(v)) {
    out += "NaN";
  } else if (std::isinf(v)) {
    out += v > 0 ? "Inf" : "-Inf";
  } else {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 17);
    out.append(b, r.ptr);
  }
}

// An id, in double quotes (those inside doubled) when it holds the field
// separator, a double quote or a line end.
void put_id(std::string &out, const std::string &id, char sep) {
  if (id.find_first_of(std::string(1, sep) + "\"\r\n") == std::string::npos) {
    out += id;
    return;
  }
  out += '"';
  for (char ch : id) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

std::string header(int c, char sep) {
  std::string h = "id";
  for (int q = 0; q < c; q++) h += sep + std::string("degree_") + std::to_string(q);
  return h + sep + "cluster" + sep + "dominance\n";
}

// The line of a record with its c degrees, or with empty fields (degs
// null).
void put_line(std::string &out, const std::string &id, const double *degs, int c, char sep) {
  put_id(out, id, sep);
  if (!degs) {
    out.append(static_cast<size_t>(c) + 2, sep);
  } else {
    for (int q = 0; q < c; q++) {
      out += sep;
      put_real(out, degs[q]);
    }
    const RNDDOM dom = rnd_dommeasure(degs, c);
    out += sep;
    out += std::to_string(dom.cluster);
    out += sep;
    put_real(out, dom.m);
  }
  out += '\n';
}

// --- A run ---

// The lines of a batch are written while the next one is read and
// computed: two sets of buffers, one filled while the other is written by
// a thread of its own.
class Writer {
 public:
  explicit Writer(FILE *f) : f_(f) {}
  ~Writer() { wait(); }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // The buffers to fill next, which no write reads.
  std::vector<std::string> &buffers() { return buf_[next_]; }
  // Writes the first `count` of them, in their order, behind everything
  // before.  False (errno set) when a write has failed.
  bool write(size_t count) {
    if (!wait()) return false;
    auto job = [this, b = next_, count] {
      for (size_t t = 0; t < count && !err_; t++)
        if (std::fwrite(buf_[b][t].data(), 1, buf_[b][t].size(), f_) != buf_[b][t].size()) err_ = errno ? errno : EIO;
    };
    next_ ^= 1;
    try {
      th_ = std::thread(job);
    } catch (const std::system_error &) {
      job();  // no thread to be had: here
    }
    return true;
  }
  // Waits for the write under way.  False (errno set) when a write has
  // failed.
  bool wait() {
    if (th_.joinable()) th_.join();
    if (err_) errno = err_;
    return err_ == 0;
  }

 private:
  FILE *f_;
  std::vector<std::string> buf_[2];
  int next_ = 0;
  std::thread th_;
  int err_ = 0;
};

struct Counts {
  size_t records = 0, nulls = 0;
  size_t exact = 0;  // with --fast: records the closed form left to the exact computation
};

// The records of NEW-DATA, chunk after chunk, into f.  0, or 1 after a
// message.
int assign_records(const Settings &s, UDSTREAM *in, ASSIGN *a, int c, int p, FILE *f, Counts *cnt) {
  POOL *pool = pool_shared();
  const char sep = s.tsv ? '\t' : ',';
  Progress progress(!s.quiet && isatty(2));
  UDCHUNK chunk;
  std::vector<double> degs;
  Writer writer(f);
  std::vector<size_t> nulls;      // per formatting task: records with a null value
  // Records per formatting task: lines of about a megabyte at most (a line
  // is id, c degrees, cluster and dominance, some 24 bytes each), and BATCH
  // tasks at once.
  constexpr size_t BATCH = 64;
  const size_t line_bytes = (static_cast<size_t>(c) + 3) * 24;
  const size_t lines = std::clamp<size_t>((size_t(1) << 20) / line_bytes, 16, 4096);
  for (;;) {
    std::string msg;
    const int e = ud_next(in, &chunk, &msg);
    if (e == UD_NOMEM) throw std::bad_alloc();
    if (e != UD_OK) {
      reader_message(msg);
      return 1;
    }
    const size_t n = chunk.n;
    if (n == 0) break;
    // In batches whose lines take some tens of megabytes at most, whatever
    // the number of clusters.  Every record is computed, one with a null
    // too (its degrees are not written), so that the records need not be
    // gathered first.
    for (size_t b0 = 0; b0 < n; b0 += BATCH * lines) {
      const size_t b1 = std::min(n, b0 + BATCH * lines), tasks = (b1 - b0 + lines - 1) / lines;
      degs.resize((b1 - b0) * c);
      asg_points(a, chunk.values.data() + b0 * p, static_cast<int>(b1 - b0), degs.data(), pool);
      cnt->exact += static_cast<size_t>(asg_fallback(a));
      std::vector<std::string> &text = writer.buffers();  // per formatting task: its lines
      if (text.size() < tasks) text.resize(tasks);  // each keeps its room from batch to batch
      nulls.assign(tasks, 0);
      pool_run(pool, static_cast<int>(tasks), [&](int t, int) {
        std::string &out = text[static_cast<size_t>(t)];
        out.clear();
        out.reserve(lines * line_bytes);
        const size_t i0 = b0 + static_cast<size_t>(t) * lines, i1 = std::min(b1, i0 + lines);
        for (size_t i = i0; i < i1; i++) {
          const double *v = chunk.values.data() + i * static_cast<size_t>(p);
          const bool null = std::any_of(v, v + p, [](double x) { return std::isnan(x); });
          nulls[static_cast<size_t>(t)] += null;
          if (null && s.drop_nulls) continue;
          put_line(out, ud_chunkid(chunk, i), null ? nullptr : degs.data() + (i - b0) * c, c, sep);
        }
      });
      for (size_t k : nulls) cnt->nulls += k;
      if (!writer.write(tasks)) return -1;
    }
    cnt->records += n;
    if (progress.due(false)) {
      size_t done, total;
      ud_progress(in, &done, &total);
      std::string line = std::to_string(cnt->records) + " records";
      if (total) line += " (" + std::to_string(static_cast<int>(100.0 * static_cast<double>(done) / total)) + " %)";
      progress.show(line, false);
    }
  }
  if (!writer.wait()) return -1;
  if (progress.due(true)) progress.show(std::to_string(cnt->records) + " records", true);
  return 0;
}

int run(const Settings &s) {
  cli_pool();
  // Before anything is read: the output checked and locked.
  OUTSET outs;
  OUTFILE *out = outs_add(&outs, s.out);
  if (!out) return cli_output_failed(&outs);
  MODEL m;
  MODEL_GUARD guard{&m};
  if (cli_load(&m, s.cls, s.objs, DATAFMT{})) return 1;
  const std::vector<int> num = used_attributes(s, &m);
  if (num.empty()) return 1;
  const int c = m.ptlset->clusters, p = static_cast<int>(num.size());
  const int k = s.nbcnt < 0 ? mdl_nbcnt(&m) : static_cast<int>(s.nbcnt);

  UDREQUEST req = s.data;
  for (int i : num) req.columns.push_back(m.names[i]);
  USERDATA head;
  UDSTREAM *in = nullptr;
  std::string msg;
  test_pause("read");
  const int e = ud_open(req, &head, &in, &msg);
  std::unique_ptr<UDSTREAM, void (*)(UDSTREAM *)> in_owner(in, ud_close);
  for (const std::string &note : head.notes) cli_msg("%s", note.c_str());
  if (e == UD_NOMEM) throw std::bad_alloc();
  if (e != UD_OK) {
    reader_message(msg);
    return 1;
  }
  const std::string input = s.data.path == "-" ? "<stdin>" : s.data.path;
  if (!head.unused.empty()) cli_msg("%s", cn_wrapped(input + ": columns not used: ", head.unused).c_str());

  ASSIGN_OWNER a(asg_create(&m, num.data(), p, k));
  if (!a) throw std::bad_alloc();
  const bool fast = s.fast && asg_fast(a.get(), pool_shared());
  if (s.fast && !fast)
    cli_msg("--fast needs all objects, none with a null value, a membership offset of at least 0 and a finite "
            "transformation exponent: the degrees are the exact ones");
  const std::string top = header(c, s.tsv ? '\t' : ',');
  Counts cnt;
  if (outs_open(&outs, out) != 0) return cli_output_failed(&outs);
  // A failed write is kept by the output itself (its reason included);
  // the records stop at the first.
  if (std::fputs(top.c_str(), out->fp) >= 0 && assign_records(s, in, a.get(), c, p, out->fp, &cnt) > 0) return 1;
  if (outs_commit(&outs) != 0) return cli_output_failed(&outs);
  if (cnt.records == 0) cli_msg("%s: no records", input.c_str());
  if (cnt.nulls && !s.drop_nulls)
    cli_msg("%s: %zu record%s with a null value in a used column: %s degrees are empty (--drop-nulls leaves %s out)",
            input.c_str(), cnt.nulls, cnt.nulls == 1 ? "" : "s", cnt.nulls == 1 ? "its" : "their",
            cnt.nulls == 1 ? "it" : "them");
  if (!s.quiet) {
    // With the memberships on the standard output, the summary goes with
    // the messages.
    FILE *const said = s.out == "-" ? stderr : stdout;
    std::string line = input + ": " + std::to_string(cnt.records) + (cnt.records == 1 ? " record" : " records");
    if (cnt.nulls && s.drop_nulls) line += " (" + std::to_string(cnt.nulls) + " dropped with a null value)";
    line += ", " + std::to_string(p) + (p == 1 ? " attribute (" : " attributes (");
    std::vector<std::string> names;
    for (int i : num) names.push_back(m.names[i]);
    std::fprintf(said, "%s)\n", cn_wrapped(line, names, 79).c_str());
    const int n = m.ptlset->objects;
    const std::string from = k > 0 && k < n ? "the " + std::to_string(k) + " nearest of " + std::to_string(n) + " objects"
                                            : "all " + std::to_string(n) + " objects";
    std::fprintf(said, "%d clusters, from %s; wrote %s\n", c, from.c_str(),
                 s.out == "-" ? "the standard output" : s.out.c_str());
    if (fast)
      std::fprintf(said, "the closed form gave %zu records their degrees, the exact computation %zu\n",
                  cnt.records - cnt.exact, cnt.exact);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std_fds_open();  // before any file is opened: a closed 2 must not become one
  cli_setname("memshade-assign");
  Settings s = parse(argc, argv);
  return cli_run([&] { return run(s); });
}
