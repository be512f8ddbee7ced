// memshade-render: the viewer's membership map as a PNG file, and the
// membership degrees at given points, without a display.
//
// Exit status: 0 success, 1 files that cannot be loaded or written, an
// unknown attribute, out of memory; 2 bad usage.  Any status but 0 leaves
// the output as it was, and so does SIGINT, SIGTERM or SIGHUP, which end
// the run by the signal.

#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli/modelfiles.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "map/view.h"
#include "picture/mappicture.h"
#include "picture/png.h"
#include "util/numconv.h"
#include "util/outfile.h"
#include "util/stdfds.h"
#include "util/pool.h"
#include "util/testpause.h"
#include "widgets/shades.h"

namespace {

// Starting at 0x100 keeps these codes clear of every option letter, and they end far below
// OPT_DATAFMT (0x1000), so take_option can tell all three groups apart by one int.
enum {
  O_PROBE = 0x100, O_SIZE, O_AXES, O_HRANGE, O_VRANGE, O_SHADES, O_GREY, O_FROMBLACK, O_HUE, O_MARKERSIZE,
  O_WHITEBORDERS, O_NOMARKERS, O_NEIGHBOURS, O_GRAPH, O_LEGEND, O_PALETTE, O_MARKERFILL
};

const char *const usage_text =
    "Usage: memshade-render [OPTION]... MODEL.cls DATA-FILE -o MAP.png\n"
    "  or:  memshade-render [OPTION]... MODEL.cls DATA-FILE --probe X,Y [--probe X,Y]...\n"
    "Draw the membership map that the viewer 'memshade MODEL.cls DATA-FILE' shows\n"
    "into a PNG file, pixel for pixel, or print the membership degrees at points.\n"
    "One of the two files may be -, the standard input.\n"
    "\n"
    "  -o, --output=FILE       the PNG file to write; - writes it to the standard\n"
    "                          output\n"
    "      --probe=X,Y         print the degrees where the horizontal axis attribute\n"
    "                          is X and the vertical one Y (repeatable): X, Y, the c\n"
    "                          degrees, the cluster shown and the shade index, by tabs\n"
    "      --size=WxH          the map in pixels, 2 to 32767 each (400x400)\n"
    "      --axes=H,V          the attributes on the horizontal and vertical axis\n"
    "                          (the first two numeric ones)\n"
    "      --hrange=LO,HI      the values at the left and right edge (the data's range\n"
    "                          widened by 5 % on each side)\n"
    "      --vrange=LO,HI      the values at the bottom and top edge (likewise)\n"
    "      --shades=N          shades per cluster colour, 1 to 256 (32)\n"
    "      --grey              one grey ramp for every cluster\n"
    "      --from-black        shade from black (default: from white)\n"
    "      --hue-offset=DEG    the hue of cluster 0 on the colour circle (0: red)\n"
    "      --palette=NAME      the cluster hues: default (the colour circle),\n"
    "                          okabe-ito (8 colours) or krzywinski (15 colours),\n"
    "                          both safe for colour-blind readers\n"
    "      --marker-size=N     marker diameter in pixels, at least 1 (6)\n"
    "      --marker-fill=FILL  grey (default) or cluster: each record in the colour\n"
    "                          of its cluster (an object: its highest degree)\n"
    "      --white-borders     white marker borders and graph lines (default: black)\n"
    "      --no-markers        no markers\n"
    "      --neighbours=K      nearest objects a membership is computed from, 0 for\n"
    "                          all; negative: the cluster set's own count (default)\n"
    "      --graph[=G]         join each record to its G nearest records, 0 for\n"
    "                          every pair (default, or negative: K)\n"
    "      --legend            a legend strip to the right of the map\n"
    "  -q, --quiet             no progress line\n"
    "  -h, --help              show this help and exit\n"
    "  -V, --version           show the version and exit\n"
    "\n";

const char *const help_note =
    "\nThe PNG file is put into place only when complete: after a failure or a\n"
    "signal the file is as it was.  A file another run is writing is not written.\n"
    "\nThe threads used follow MEMSHADE_THREADS (default: every core); the picture\n"
    "is the same for any number.  Exit status: 0 success, 1 files that cannot be\n"
    "loaded or written, an unknown attribute or not enough memory, 2 bad usage.\n";

// The options as given; values still to be resolved against the model are
// kept as text.
struct Settings {
  std::string cls, data, out;
  std::vector<std::pair<double, double>> probes;
  std::string axes;  // "" for the viewer's choice
  bool hrange = false, vrange = false;
  double hlo = 0, hhi = 0, vlo = 0, vhi = 0;
  MAPVIEW view;     // the settings given; the axes are the model's
  // Kept as typed until run has a model: only then can view_nbcnt turn it into a count for the
  // view.
  long nbcnt = -1;  // negative: the cluster set's
  bool legend = false;
  bool quiet = false;
  DATAFMT fmt;
};

// text split at its first occurrence of sep.
bool split(const char *text, char sep, std::string *a, std::string *b) {
  const char *p = std::strchr(text, sep);
  if (!p) return false;
  // a takes what stands before the first sep, b all after it, further seps included: '1,2,3' gives
  // '1' and '2,3', and opt_real then refuses '2,3'.
  a->assign(text, p);
  b->assign(p + 1);
  return true;
}

// On false, *a may already be set although the second number was bad; both callers end the program
// then, so no half-read pair is used.
bool real_pair(const char *text, double *a, double *b) {
  std::string x, y;
  return split(text, ',', &x, &y) && opt_real(x.c_str(), a) && opt_real(y.c_str(), b);
}

const std::vector<option> &options() {
  // Built on the first call and kept, since parse asks for the table on every turn of its loop.
  // Two spellings of one option share a code.
  static const std::vector<option> opts = opt_table({
      {"output", required_argument, nullptr, 'o'},
      {"probe", required_argument, nullptr, O_PROBE},
      {"size", required_argument, nullptr, O_SIZE},
      {"axes", required_argument, nullptr, O_AXES},
      {"hrange", required_argument, nullptr, O_HRANGE},
      {"vrange", required_argument, nullptr, O_VRANGE},
      {"shades", required_argument, nullptr, O_SHADES},
      {"grey", no_argument, nullptr, O_GREY},
      {"gray", no_argument, nullptr, O_GREY},
      {"from-black", no_argument, nullptr, O_FROMBLACK},
      {"hue-offset", required_argument, nullptr, O_HUE},
      {"palette", required_argument, nullptr, O_PALETTE},
      {"marker-size", required_argument, nullptr, O_MARKERSIZE},
      {"marker-fill", required_argument, nullptr, O_MARKERFILL},
      {"white-borders", no_argument, nullptr, O_WHITEBORDERS},
      {"no-markers", no_argument, nullptr, O_NOMARKERS},
      {"neighbours", required_argument, nullptr, O_NEIGHBOURS},
      {"neighbors", required_argument, nullptr, O_NEIGHBOURS},
      {"graph", optional_argument, nullptr, O_GRAPH},
      {"legend", no_argument, nullptr, O_LEGEND},
  });
  return opts;
}

void take_probe(Settings *s, const char *arg) {
  double x, y;
  // Finite is not enough: print_probes converts both numbers to float, which is undefined for a
  // double beyond FLT_MAX, so 1e39 is refused here.
  if (!real_pair(arg, &x, &y) || !(std::fabs(x) <= FLT_MAX && std::fabs(y) <= FLT_MAX))
    cli_usage("--probe takes X,Y, two numbers within the range of attribute values (%g), not '%s'",
              static_cast<double>(FLT_MAX), arg);
  s->probes.push_back({x, y});
}

void take_range(Settings *s, bool horizontal, const char *arg) {
  if (!real_pair(arg, horizontal ? &s->hlo : &s->vlo, horizontal ? &s->hhi : &s->vhi))
    cli_usage("--%s takes LO,HI, two finite numbers, not '%s'", horizontal ? "hrange" : "vrange", arg);
  (horizontal ? s->hrange : s->vrange) = true;
}

void take_size(MAPVIEW *v, const char *arg) {
  std::string w, h;
  long lw, lh;
  // '640x480' gives '640' and '480'; '640x480x2' fails since '480x2' is not wholly a number. The
  // upper bound also makes the casts to int below lossless.
  if (!split(arg, 'x', &w, &h) || !opt_int(w.c_str(), 2, 32767, &lw) || !opt_int(h.c_str(), 2, 32767, &lh))
    cli_usage("--size takes WIDTHxHEIGHT, each a whole number from 2 to 32767, not '%s'", arg);
  v->width = static_cast<int>(lw);
  v->height = static_cast<int>(lh);
}

// The options that set the view itself, limited as the viewer's sheets
// limit what is typed; false for any other code.
bool take_view_option(MAPVIEW *v, int code, const char *arg) {
  switch (code) {
    case O_SIZE: take_size(v, arg); break;
    // All of long is accepted, so only a text that is no whole number of that type is a usage
    // error; bringing the value into range is left to view_shdcnt. Marker size and graph count
    // work the same way.
    case O_SHADES: v->shdcnt = view_shdcnt(opt_whole("--shades", arg, LONG_MIN, LONG_MAX)); break;
    case O_GREY: v->mode = VIEW_GREY; break;
    case O_FROMBLACK: v->base = VIEW_BLACK; break;
    case O_HUE:
      if (!opt_real(arg, &v->coloff)) cli_usage("--hue-offset takes a finite number of degrees, not '%s'", arg);
      break;
    case O_PALETTE:
      v->palette = shd_palette(arg);
      if (v->palette < 0) cli_usage("--palette takes %s, not '%s'", shd_palette_names(), arg);
      break;
    case O_MARKERSIZE: v->size = view_size(opt_whole("--marker-size", arg, LONG_MIN, LONG_MAX)); break;
    case O_MARKERFILL:
      if (std::strcmp(arg, "grey") == 0 || std::strcmp(arg, "gray") == 0) v->fill = VIEW_FILL_GREY;
      else if (std::strcmp(arg, "cluster") == 0) v->fill = VIEW_FILL_CLUSTER;
      else cli_usage("--marker-fill takes grey or cluster, not '%s'", arg);
      break;
    case O_WHITEBORDERS: v->border = VIEW_WHITE; break;
    case O_NOMARKERS: v->markers = 0; break;
    case O_GRAPH:
      v->graph = 1;
      // A bare --graph has a null arg and leaves graphcnt as it was. getopt_long takes an optional
      // value only after '=', so in '--graph 5' the 5 counts as a file name.
      if (arg) v->graphcnt = view_graphcnt(opt_whole("--graph", arg, LONG_MIN, LONG_MAX));
      break;
    default: return false;
  }
  return true;
}

void take_option(Settings *s, int code, const char *arg, DFMTOPTS *fmt) {
  // Three handlers in turn: the view's options, those of this tool below, and through opt_other
  // the shared ones, which also ends the program on an unknown code.
  if (take_view_option(&s->view, code, arg)) return;
  switch (code) {
    case 'o': s->out = arg; break;
    case O_PROBE: take_probe(s, arg); break;
    case O_AXES: s->axes = arg; break;
    case O_HRANGE:
    case O_VRANGE: take_range(s, code == O_HRANGE, arg); break;
    case O_NEIGHBOURS: s->nbcnt = opt_whole("--neighbours", arg, LONG_MIN, LONG_MAX); break;
    case O_LEGEND: s->legend = true; break;
    case 'q': s->quiet = true; break;
    case 'h': cli_help(usage_text, help_note);
    default: opt_other(code, arg, fmt);
  }
}

// The two files after the options, and what the request as a whole must be.
void take_files(Settings *s, int argc, char **argv) {
  // optind is the first argument that is no option. With argc 4, an optind of 2 leaves the two
  // files; 3 leaves one, so the data file is missing; 4 leaves none.
  if (optind + 2 > argc) cli_usage(optind == argc ? "no description file and no data file given" : "no data file given");
  if (optind + 2 < argc) cli_usage("two files only, not also '%s'", argv[optind + 2]);
  s->cls = argv[optind];
  s->data = argv[optind + 1];
  if (s->cls == "-" && s->data == "-") cli_usage("only one of the two files can be the standard input");
  if (s->out.empty() && s->probes.empty()) cli_usage("nothing to do: give -o MAP.png or --probe X,Y");
  if (s->out == "-" && !s->probes.empty()) cli_usage("-o - and --probe would both write to the standard output");
  // An input that is '-' has no path to compare. The check belongs to parsing, so a clash ends the
  // program before run claims the output.
  if (!s->out.empty())
    for (const std::string *in : {&s->cls, &s->data})
      if (*in != "-" && cli_same_file(s->out, *in)) cli_usage("-o '%s' would overwrite an input file", s->out.c_str());
}

Settings parse(int argc, char **argv) {
  Settings s;
  DFMTOPTS fmt;
  for (int c; (c = opt_next(argc, argv, "o:qhV", options())) != -1;)
    take_option(&s, c, optarg, &fmt);
  // Only now are all options known, so the format can be put together; optind too is final only
  // after the loop, which take_files relies on.
  s.fmt = opt_datafmt_result(&fmt);
  take_files(&s, argc, argv);
  return s;
}

// Loads both files as the viewer does when started on them.  0 or 1.
int load(const Settings &s, MODEL *m) { return cli_load(m, s.cls, s.data, s.fmt); }

// "--axes H,V": the split at one of the commas that gives two numeric
// attributes (names may hold commas).  0 or 1.
int resolve_axes(const MODEL *m, const std::string &text, MAPVIEW *v) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) cli_usage("--axes takes two attribute names H,V, not '%s'", text.c_str());
  // With attributes 'a,b' and 'c', the text 'a,b,c' is first tried as 'a' and 'b,c', then as 'a,b'
  // and 'c', which fits. The first split that fits wins, so the leftmost comma has priority.
  for (size_t at = comma; at != std::string::npos; at = text.find(',', at + 1)) {
    int h = cli_numeric(m, text.substr(0, at)), vv = cli_numeric(m, text.substr(at + 1));
    if (h >= 0 && vv >= 0) {
      v->hatt = h;
      v->vatt = vv;
      return 0;
    }
  }
  // Name the first part that is not a numeric attribute.
  std::string bad = text.substr(0, comma);
  // The split at the first comma has failed, so if its left part is numeric, its right part is
  // not.
  if (cli_numeric(m, bad) >= 0) bad = text.substr(comma + 1);
  cli_msg("--axes: %s", cli_not_numeric(m, bad).c_str());
  return 1;
}

void print_probes(MODEL *m, const Settings &s) {
  for (auto [x, y] : s.probes) {
    RNDPIX px;
    std::vector<double> degs;
    pic_probe(m, &s.view, x, y, &px, &degs);  // x and y were checked to lie in range
    std::string line = num_shortest(static_cast<float>(x)) + "\t" + num_shortest(static_cast<float>(y));
    for (double d : degs) {
      char b[40];
      // 17 significant digits are enough to read back the very same double. The longest such text,
      // as in -1.2345678901234567e-308, has 24 characters, well within b.
      num_snprintf(b, sizeof b, "%.17g", d);
      line += "\t";
      line += b;
    }
    line += "\t" + std::to_string(px.cluster) + "\t" + std::to_string(px.shade) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  // With -o as well, drawing comes next and may fail or be ended by a signal; the flush sends the
  // probe lines out before that.
  std::fflush(stdout);
}

// The output checked and locked before anything is loaded: 0, or 1
// after a message.  A PNG file is not written to a terminal.
int claim_output(const Settings &s, OUTSET *out, OUTFILE **png) {
  // A run with probes only claims nothing and leaves *png as the caller set it, null, which run
  // later takes as the sign to stop after the probes.
  if (s.out.empty()) return 0;
  *png = outs_add(out, s.out);
  if (!*png) return cli_output_failed(out);
  if (s.out == "-" && isatty(1)) {
    cli_msg("cannot write the standard output: it is a terminal; redirect it to a file or a pipe");
    return 1;
  }
  return 0;
}

// The order matters: the pool comes first, so its warning precedes the work; the output is claimed
// before the load, so a run that cannot claim it fails before reading a large table; probes are
// answered before drawing. s is not const because the view is completed in place from the model.
int run(Settings &s) {
  cli_pool();
  OUTSET out;
  OUTFILE *png = nullptr;
  if (claim_output(s, &out, &png)) return 1;
  MODEL m;
  // Declared after m and so destroyed before it: on every return from here on, the guard still
  // finds a living m.
  MODEL_GUARD guard{&m};
  if (load(s, &m)) return 1;
  if (m.ptlset->clusters > MDL_MAXCLUSTERS) {
    cli_msg("file %s: %d clusters, more than the %d a map can show", s.cls == "-" ? "<stdin>" : s.cls.c_str(),
            m.ptlset->clusters, MDL_MAXCLUSTERS);
    return 1;
  }

  // The view the viewer shows after the load, with the settings given.
  MAPVIEW &v = s.view;
  view_initial(&v, &m);
  if (!s.axes.empty()) {
    if (resolve_axes(&m, s.axes, &v)) return 1;
    // The ranges belong to the axes, so newly chosen axes need them set again; this comes first so
    // that --hrange and --vrange, applied below, have the last word.
    view_ranges(&v, &m);
  }
  if (s.hrange) v.hmin = s.hlo, v.hmax = s.hhi;
  if (s.vrange) v.vmin = s.vlo, v.vmax = s.vhi;
  v.nbcnt = view_nbcnt(s.nbcnt, &m);

  if (!s.probes.empty()) print_probes(&m, s);
  // Without an output the run ends here, before an engine or an image is made.
  if (!png) return 0;

  test_pause("render");
  ENGINE_OWNER eng(eng_create());
  IMAGE map, full;
  Progress progress(!s.quiet && isatty(2));
  // Handed to pic_render as its callback. Asking due first saves making the text when nothing
  // would be shown, and done == total marks the last line, which show ends with a line feed.
  auto rows = [&](int done, int total) {
    if (progress.due(done == total))
      progress.show(std::to_string(done) + " of " + std::to_string(total) + " rows", done == total);
  };
  if (!eng || pic_render(&m, &v, eng.get(), pool_shared(), &map, rows) != MDL_OK) {
    cli_msg("not enough memory");
    return 1;
  }
  const IMAGE *img = &map;
  if (s.legend) {
    auto name = [](const std::string &p) { return p == "-" ? std::string("<stdin>") : p; };
    if (pic_legend(&m, &v, name(s.cls), name(s.data), &map, &full) != 0) {
      cli_msg("not enough memory");
      return 1;
    }
    img = &full;
  }
  // errno is read at once after pngw_put fails, before another call can change it. A failed open
  // or write does not return here; outs_commit is still called and its result decides the status.
  if (outs_open(&out, png) == 0 && pngw_put(png->fp, img) != 0) outf_fail(png, errno);
  return outs_commit(&out) != 0 ? cli_output_failed(&out) : 0;
}

}  // namespace

int main(int argc, char **argv) {
  std_fds_open();  // before any file is opened: a closed 2 must not become one
  cli_setname("memshade-render");
  // parse ends the program itself on bad usage, --help or --version, so run starts only with a
  // complete request.
  Settings s = parse(argc, argv);
  return cli_run([&] { return run(s); });
}
