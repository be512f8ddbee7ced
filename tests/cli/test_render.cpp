// memshade-render as a user runs it: the real program on the bundled
// examples and on files in a private directory, its PNG decoded and
// compared with the viewer's pixel function and the shade formulas, its
// probe lines with the pixel function bit for bit, its messages, exit
// status and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "picture/image.h"
#include "picture/legend.h"
#include "map/model.h"
#include "tests/map/expected_view.h"
#include "tests/picture/pngread.h"
#include "tests/support/files.h"
#include "tests/support/run.h"
#include "tests/support/tempdir.h"
#include "widgets/shades.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program and checks what it leaves behind against results computed in this
// process. For pictures, the expected side loads the same example into a model, states the
// settings in a View, computes the map and draws lines and markers over it, then compares that
// with the decoded PNG. For probes, the printed fields are compared with rnd_pixel. The model's
// attribute marks and scratch buffers are shared state: the marks are set for the current axes
// before a computation, and degrees are read before the next pixel overwrites them. Further tests
// compare messages, exit statuses and directory contents.
const std::string kProgram = MS_BINARY_DIR "/memshade-render";
const std::string kExamples = MS_SOURCE_DIR "/examples/";

RunOptions in_dir(const std::string &cwd, std::vector<std::string> env = {}) {
  RunOptions o;
  o.cwd = cwd;
  o.env = std::move(env);
  return o;
}

// The callers pass the path of a file to be read as standard input, not the text itself. The
// options are taken by value, so the result of in_dir can be extended in place.
RunOptions with_input(RunOptions o, const std::string &input) {
  o.input = input;
  return o;
}

RunResult run(const std::vector<std::string> &args, const RunOptions &o = {}) {
  std::vector<std::string> argv{kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, o);
}

// The model as the viewer holds it after loading the two files.
struct Loaded {
  MODEL m;
  // Declared after m, so it is destroyed first, while m still exists. It holds the address of this
  // very m, so a Loaded should stay where it was built and not be copied.
  MODEL_GUARD guard{&m};
  explicit Loaded(const std::string &name) {
    const char *arg = nullptr;
    DATAFMT fmt;
    // The cluster set is loaded before the data. The checks are EXPECT because GoogleTest's ASSERT
    // macros return from the function and cannot be used in a constructor; after a failure here
    // the test runs on with the model as it is.
    EXPECT_EQ(mdl_ptlset(&m, nullptr, (kExamples + name + ".cls").c_str(), nullptr, &arg), MDL_OK);
    EXPECT_EQ(mdl_data(&m, nullptr, (kExamples + name + ".tab").c_str(), &fmt, 0, 0, &arg), MDL_OK);
  }
};

// The settings that decide the pixels, stated by the test: the map's size
// and the tool's palette and markers switch beside the viewer's settings.
struct View : ExpectedView {
  int w = 400, h = 400;
  long edges_per_record = 0;  // when set: the lines the graph must draw per record
};

// The viewer's view right after it has loaded the files.
View initial(const MODEL &m) {
  // Only the inherited settings are filled in here; the map size stays at 400 by 400 and
  // edges_per_record at 0 until a case changes them.
  View v;
  set_initial(m, &v);
  return v;
}

// The colour of a shade as a 24-bit TrueColor display shows it: the top
// eight bits of each 16-bit channel.
IMGRGB shade_colour(const View &v, RNDPIX p) {
  unsigned short rgb[3];
  // With colcnt 0 the map is grey and has a single ramp, so the winner's number is replaced by 0
  // and the shade alone decides the colour.
  shd_prgb(v.palette, v.colcnt, v.white, v.shdcnt, v.angle, v.colcnt > 0 ? p.cluster : 0, p.shade, rgb);
  return {static_cast<uint8_t>(rgb[0] >> 8), static_cast<uint8_t>(rgb[1] >> 8), static_cast<uint8_t>(rgb[2] >> 8)};
}

// The literal pixel computation over the model's scratch buffers.
RNDCTX context_of(MODEL &m, const RNDAXES &ax, int nbcnt, int shdcnt) {
  const size_t n = static_cast<size_t>(m.ptlset->objects), c = static_cast<size_t>(m.ptlset->clusters);
  // The buffer of distances has room for the n objects followed by the c clusters, so the degree
  // of cluster k ends up at m.dists[n + k]. The context only points into the model: two contexts
  // of one model overwrite each other's results.
  return {m.attset, m.ptlset, m.ptltab, ax.hatt, ax.vatt, nbcnt, shdcnt, {m.dists, n + c}, {m.nbids, n}};
}

// The map as the viewer's redraw computes it, pixel by pixel through the
// literal pixel function.
IMAGE expected_map(MODEL &m, const View &v) {
  RNDAXES ax = axes_of(m, v);
  // The marks live in the model's attribute set and outlast this call, so they must be set for
  // these axes before any pixel is computed; otherwise those of an earlier call would still hold.
  rnd_setmarks(m.attset, ax.hatt, ax.vatt);
  RNDGEOM g = geometry_of(m, v, v.w, v.h);
  RNDCTX ctx = context_of(m, ax, v.nbcnt, shd_count(v.shdcnt));
  std::vector<RNDPIX> px(static_cast<size_t>(v.w) * v.h);
  rnd_area(&ctx, &g, {0, 0, v.w, v.h}, px.data());
  IMAGE img;
  img_init(&img, v.w, v.h, IMG_WHITE);
  // Both arrays run row by row, so index i is the pixel at column i % w and row i / w. With a
  // width of 400, index 805 is column 5 of row 2.
  for (size_t i = 0; i < px.size(); i++) img.pix[i] = shade_colour(v, px[i]);
  return img;
}

// What the line callback needs, handed through its void pointer: a lambda converts to a plain
// function pointer only if it captures nothing. The coordinate arrays are borrowed and must
// outlive the rnd_edges call.
struct Edge {
  IMAGE *img;
  const int *xs, *ys;
  IMGRGB c;
  long lines = 0;
};

// The full colour of cluster k of c in the view's palette (in grey mode
// too), as the display shows it.
IMGRGB full_colour(const View &v, int c, int k) {
  unsigned short rgb[3];
  // One shade and shade number 0 ask for the only, and so the full, step of the ramp. The cluster
  // count comes in as c and not from v.colcnt, which is 0 in grey mode and would take the hue
  // away.
  shd_prgb(v.palette, c, v.white, 1, v.angle, k, 0, rgb);
  return {static_cast<uint8_t>(rgb[0] >> 8), static_cast<uint8_t>(rgb[1] >> 8), static_cast<uint8_t>(rgb[2] >> 8)};
}

// The graph lines and the markers over img, in the viewer's order, with
// its centres, sizes and colours; the neighbour matrix over the two axes.
// fill: the markers' fill, unless the view fills them with their clusters'
// colours (the test's files show their objects) and fill is not IMG_WHITE,
// the ink that marks where the overlay draws.
void draw_overlay(MODEL &m, const View &v, IMAGE *img, IMGRGB fill, IMGRGB border) {
  RNDAXES ax = axes_of(m, v);
  RNDGEOM g = geometry_of(m, v, v.w, v.h);
  const TABLE *t = m.table;
  // One entry for each record of the table, in table order, so that record numbers index the
  // positions, the fills and the ends of the lines alike. A record that is not drawn has
  // RND_HIDDEN as its x.
  std::vector<int> xs(t->cnt), ys(t->cnt);
  rnd_markers(t, &ax, &g, xs.data(), ys.data());
  if (v.graph) {
    // Set before dm_fromtab, so that the neighbours are found by distances over the two axes shown
    // and not over attributes marked earlier.
    rnd_setmarks(m.attset, ax.hatt, ax.vatt);
    DISTMAT *dm = nullptr;
    int k = graph_count(v);
    // A positive count gets a matrix of the k nearest neighbours. With a count of 0 the pointer
    // stays null, which is how rnd_edges is asked to join every pair.
    if (k > 0 && (dm = dm_create(t->cnt, k))) dm_fromtab(dm, t);
    Edge e{img, xs.data(), ys.data(), border};
    rnd_edges(dm, t->cnt, xs.data(),
              [](int j, int k, void *d) {
                auto *e = static_cast<Edge *>(d);
                img_line(e->img, e->xs[j], e->ys[j], e->xs[k], e->ys[k], e->c);
                e->lines++;
              },
              &e);
    long drawn = std::count_if(xs.begin(), xs.end(), [](int x) { return x != RND_HIDDEN; });
    // Hidden records are left out of the sum: with 3 lines per record and 50 records drawn, the
    // callback must have run 150 times. A value of 0 switches the check off, as for graphs of
    // every pair, where the number of lines is no fixed multiple of the records.
    if (v.edges_per_record) {
      EXPECT_EQ(e.lines, v.edges_per_record * drawn);
    }
    dm_delete(dm);
  }
  std::vector<IMGRGB> fills(static_cast<size_t>(t->cnt), fill);
  // White is kept as given because the ink image needs a fill that differs from its black ground
  // whatever the cluster colours are. Otherwise record j takes the colour of the cluster that
  // own_cluster names for it.
  if (v.cluster_fill && fill != IMG_WHITE)
    for (int j = 0; j < t->cnt; j++) fills[j] = full_colour(v, m.ptlset->clusters, own_cluster(m.ptlset, j));
  // Drawn after the lines, so that the markers cover the line ends; the other order would give
  // different pixels wherever a line reaches a marker.
  if (v.markers) img_markers(img, xs.data(), ys.data(), t->cnt, v.size, fills.data(), border);
}

bool read_image(const std::string &path, IMAGE *img) { return read_png(path, img); }

// One set of settings stated twice: args is what the program is told, apply makes the same change
// to the expected View. A new case must keep the two in step, including limits, where apply gives
// the value that takes effect and not the one typed.
struct PixelCase {
  const char *what;
  const char *example;
  std::vector<std::string> args;
  void (*apply)(const MODEL &, View *);
};

// GoogleTest finds this overload by the argument's type and prints the case's description instead
// of the raw bytes of the struct.
void PrintTo(const PixelCase &c, std::ostream *os) { *os << c.what; }

class RenderPixels : public ::testing::TestWithParam<PixelCase> {};

// Every map pixel that no marker or line covers has the colour of the
// shade formulas for the winner and shade of the viewer's pixel function;
// with the lines and markers the picture is exactly the viewer's drawing
// requests rasterised; and 1 and 7 threads write the same bytes.
TEST_P(RenderPixels, MapIsTheViewersPixelsAndShades) {
  const PixelCase &c = GetParam();
  Loaded l(c.example);
  View v = initial(l.m);
  c.apply(l.m, &v);
  TempDir d("ms-render");
  // The output name must stay at index 3, where it is replaced for the second run; the options of
  // the case are therefore appended behind it.
  std::vector<std::string> args = {kExamples + c.example + ".cls", kExamples + c.example + ".tab", "-o", "one.png"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  RunResult r = run(args, in_dir(d.path(), {"MEMSHADE_THREADS=1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  args[3] = "seven.png";
  ASSERT_EQ(run(args, in_dir(d.path(), {"MEMSHADE_THREADS=7"})).status, 0);
  // The files are compared byte by byte, which also covers the compression and the order of the
  // PNG's contents, not only the decoded pixels.
  EXPECT_EQ(read_file(d.at("one.png")), read_file(d.at("seven.png"))) << "the thread count changed the file";

  IMAGE got;
  ASSERT_TRUE(read_image(d.at("one.png"), &got));
  // The loops below index both images by the expected size, so a picture of another size has to
  // end the test here.
  ASSERT_EQ(got.width, v.w);
  ASSERT_EQ(got.height, v.h);
  IMAGE want = expected_map(l.m, v);
  // Where the overlay draws: an ink image of it.
  IMAGE ink;
  img_init(&ink, v.w, v.h, IMG_BLACK);
  // White for both fill and border on a black ground: afterwards a pixel that is still black is
  // one that no line or marker touches. Comparing those first tells an error in the map from an
  // error in the overlay.
  draw_overlay(l.m, v, &ink, IMG_WHITE, IMG_WHITE);
  long bad = 0, free_pixels = 0;
  for (int y = 0; y < v.h; y++)
    for (int x = 0; x < v.w; x++) {
      if (img_get(&ink, x, y) != IMG_BLACK) continue;
      free_pixels++;
      // The count goes up for every wrong pixel, but only the first five are reported, so that a
      // wholly wrong map does not flood the log.
      if (img_get(&got, x, y) != img_get(&want, x, y) && bad++ < 5)
        ADD_FAILURE() << "map pixel " << x << "," << y;
    }
  EXPECT_EQ(bad, 0);
  // At 400 by 400 more than 40000 pixels must be free of the overlay. Without this floor, markers
  // that cover nearly everything would let the map comparison pass on almost nothing.
  EXPECT_GT(free_pixels, v.w * v.h / 4);  // enough of the map to matter

  // The overlay goes straight onto the expected map, so from here on want is the whole picture and
  // each of its pixels is compared, without a mask.
  draw_overlay(l.m, v, &want, IMG_GREY, v.border ? IMG_WHITE : IMG_BLACK);
  bad = 0;
  for (size_t i = 0; i < want.pix.size(); i++)
    if (got.pix[i] != want.pix[i] && bad++ < 5) ADD_FAILURE() << "pixel " << i % v.w << "," << i / v.w;
  EXPECT_EQ(bad, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RenderPixels,
    ::testing::Values(
        PixelCase{"defaults", "blobs", {}, [](const MODEL &, View *) {}},
        PixelCase{"grey from black, 7 shades, small",
                  "blobs",
                  {"--grey", "--shades", "7", "--from-black", "--size", "120x90"},
                  [](const MODEL &, View *v) { v->colcnt = 0, v->white = 0, v->shdcnt = 7, v->w = 120, v->h = 90; }},
        PixelCase{"negative hue offset, shades above the limit",
                  "blobs",
                  {"--hue-offset", "-90", "--shades=1000", "--size=150x100"},
                  [](const MODEL &, View *v) { v->angle = -90, v->shdcnt = 256, v->w = 150, v->h = 100; }},
        PixelCase{"normalised, other axes, reversed and negative ranges",
                  "mixed",
                  {"--axes", "z,count", "--hrange", "1,-1", "--vrange=-3,40", "--size", "200x160"},
                  [](const MODEL &m, View *v) {
                    // The numbers are attribute indices: 0 and 1 are x and y, 2 and 3 are z and
                    // count. The ranges are assigned after the axes, so the values typed on the
                    // command line have the last word; the reversed one stays reversed.
                    set_axes(m, v, 2, 3);
                    v->hmin = 1, v->hmax = -1, v->vmin = -3, v->vmax = 40, v->w = 200, v->h = 160;
                  }},
        PixelCase{"one attribute on both axes", "line", {"--size", "64x200"},
                  [](const MODEL &, View *v) { v->w = 64, v->h = 200; }},
        PixelCase{"the same attribute named twice, vertical range",
                  "mixed",
                  {"--axes=x,x", "--vrange", "2,8", "--size", "100x100"},
                  [](const MODEL &m, View *v) {
                    // Both axes name attribute 0. Only the vertical range is given, so the
                    // horizontal one keeps what set_axes leaves, and the same attribute is shown
                    // over two different ranges.
                    set_axes(m, v, 0, 0);
                    v->vmin = 2, v->vmax = 8, v->w = v->h = 100;
                  }},
        PixelCase{"graph of every pair, white borders, larger markers",
                  "mixed",
                  {"--neighbours", "0", "--graph", "--white-borders", "--marker-size", "9", "--size", "160x120"},
                  [](const MODEL &, View *v) {
                    // Here --graph comes without a count, so the graph follows --neighbours; 0
                    // then means all objects for the map and every pair for the lines.
                    v->nbcnt = 0, v->graph = true, v->border = 1, v->size = 9, v->w = 160, v->h = 120;
                  }},
        PixelCase{"graph of the cluster set's own count over swapped axes",
                  "mixed",
                  {"--neighbours=-1", "--graph", "--axes", "y,x", "--size", "180x180"},
                  [](const MODEL &m, View *v) {
                    set_axes(m, v, 1, 0);
                    // The command line says -1, and 5 is the count expected to take effect, the
                    // one that belongs to the cluster set.
                    v->nbcnt = 5, v->graph = true, v->w = v->h = 180;
                  }},
        PixelCase{"graph of three neighbours without markers",
                  "blobs",
                  {"--graph", "--neighbours", "3", "--no-markers", "--size", "150x150"},
                  [](const MODEL &, View *v) { v->nbcnt = 3, v->graph = true, v->markers = false, v->w = v->h = 150; }},
        PixelCase{"Okabe-Ito hues from black, shades below the limit, marker size below 1",
                  "blobs",
                  {"--palette", "okabe-ito", "--from-black", "--shades", "0", "--marker-size=-4", "--size", "90x90"},
                  [](const MODEL &, View *v) {
                    // Values below the limit are raised to it: 0 shades become 1, and a marker
                    // size of -4 becomes 1.
                    v->palette = SHD_OKABE_ITO, v->white = 0, v->shdcnt = 1, v->size = 1, v->w = v->h = 90;
                  }},
        PixelCase{"markers in their clusters' colours, Krzywinski's palette",
                  "mixed",
                  {"--marker-fill", "cluster", "--palette=krzywinski", "--marker-size", "11", "--size", "200x200"},
                  [](const MODEL &, View *v) {
                    v->cluster_fill = true, v->palette = SHD_KRZYWINSKI, v->size = 11, v->w = v->h = 200;
                  }},
        PixelCase{"cluster colours on a grey map, from black, shifted hues",
                  "blobs",
                  {"--marker-fill=cluster", "--grey", "--from-black", "--hue-offset", "70", "--size", "150x120"},
                  [](const MODEL &, View *v) {
                    // The map turns grey through colcnt 0, but the markers keep their hues,
                    // because full_colour passes the set's own cluster count. The angle of 70
                    // therefore shows in the markers.
                    v->cluster_fill = true, v->colcnt = 0, v->white = 0, v->angle = 70, v->w = 150, v->h = 120;
                  }},
        PixelCase{"a graph of 3 neighbours over a map of all objects",
                  "blobs",
                  {"--neighbours", "0", "--graph=3", "--size", "170x170"},
                  [](const MODEL &, View *v) {
                    // The two counts are independent: the map weighs all objects while the graph
                    // joins 3 neighbours. The count of lines catches a graph that takes its number
                    // from --neighbours instead.
                    v->nbcnt = 0, v->graph = true, v->graphcnt = 3, v->edges_per_record = 3, v->w = v->h = 170;
                  }},
        PixelCase{"a graph of every pair over 5 nearest objects",
                  "mixed",
                  {"--graph=0", "--size", "120x120"},
                  [](const MODEL &, View *v) { v->graph = true, v->graphcnt = 0, v->w = v->h = 120; }},
        PixelCase{"a negative graph count follows the neighbours",
                  "mixed",
                  {"--graph=-4", "--neighbours", "2", "--size", "120x120"},
                  [](const MODEL &, View *v) {
                    // The -4 is not stored: graphcnt keeps its initial value, and the graph must
                    // draw 2 lines per record, as --neighbours says.
                    v->graph = true, v->nbcnt = 2, v->edges_per_record = 2, v->w = v->h = 120;
                  }}),
    [](const ::testing::TestParamInfo<PixelCase> &i) { return "case" + std::to_string(i.index); });

// The data-format options reach the reader: a table with semicolons reads
// only with them, and then gives the picture of the original table; the
// standard input stands for a file named -.
TEST(RenderTool, DataFormatOptionsAndStandardInput) {
  TempDir d("ms-render");
  std::string tab = read_file(kExamples + "blobs.tab");
  // Only the separators change, so once they are declared the table holds the same records and
  // must give the same file, byte for byte.
  std::replace(tab.begin(), tab.end(), '\t', ';');
  d.write("semi.tab", tab);
  const std::string cls = kExamples + "blobs.cls";
  ASSERT_EQ(run({cls, kExamples + "blobs.tab", "-o", "plain.png"}, in_dir(d.path())).status, 0);
  RunResult r = run({cls, "semi.tab", "-o", "semi.png"}, in_dir(d.path()));
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match at the start only, which makes this a test for a prefix. The
  // place and the reason that follow the file name are left open.
  EXPECT_EQ(r.err.rfind("memshade-render: error loading data: semi.tab:", 0), 0u) << r.err;
  r = run({cls, "semi.tab", "--field-separators", ";", "-o", "semi.png"}, in_dir(d.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d.at("semi.png")), read_file(d.at("plain.png")));
  r = run({cls, "-", "-o", "stdin.png"}, with_input(in_dir(d.path()), kExamples + "blobs.tab"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(d.at("stdin.png")), read_file(d.at("plain.png")));
}

// The legend strip lies beside the map, which stays as it was, and shows
// every cluster's full shade (one grey ramp in grey mode).
TEST(RenderTool, LegendBesideTheMap) {
  TempDir d("ms-render");
  const std::string cls = kExamples + "mixed.cls", tab = kExamples + "mixed.tab";
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    // The output name sits at index 5 and is replaced for the second run. --grey and --legend are
    // appended later, so they do not shift it, and the list is built afresh for each round.
    std::vector<std::string> args = {cls, tab, "--size", "220x200", "-o", "map.png"};
    if (grey) args.push_back("--grey");
    ASSERT_EQ(run(args, in_dir(d.path())).status, 0);
    args[5] = "legend.png";
    args.push_back("--legend");
    ASSERT_EQ(run(args, in_dir(d.path())).status, 0);
    IMAGE map, full;
    ASSERT_TRUE(read_image(d.at("map.png"), &map));
    ASSERT_TRUE(read_image(d.at("legend.png"), &full));
    EXPECT_GT(full.width, map.width + 100);
    // The legend may make the picture taller than the map, never shorter. That is why the strip
    // below is collected over the full height, but the map is compared only over its own rows.
    EXPECT_GE(full.height, map.height);
    for (int y = 0; y < map.height; y++)
      for (int x = 0; x < map.width; x++) ASSERT_EQ(img_get(&full, x, y), img_get(&map, x, y)) << x << "," << y;

    Loaded l("mixed");
    View v = initial(l.m);
    if (grey) v.colcnt = 0;
    std::vector<IMGRGB> strip;
    for (int y = 0; y < full.height; y++)
      for (int x = map.width; x < full.width; x++) strip.push_back(img_get(&full, x, y));
    auto shows = [&](IMGRGB c) { return std::find(strip.begin(), strip.end(), c) != strip.end(); };
    // Colour mode looks for the full shade of the 4 clusters of this example. Grey mode has one
    // ramp for all of them, so a single round is enough; the highest shade number is shdcnt - 1.
    for (int k = 0; k < (grey ? 1 : 4); k++)
      EXPECT_TRUE(shows(shade_colour(v, {k, v.shdcnt - 1}))) << "cluster " << k;
    if (grey) {
      EXPECT_TRUE(std::all_of(strip.begin(), strip.end(), [](IMGRGB c) { return c.r == c.g && c.g == c.b; }));
    }
  }
}

// The picture in the README is what its command makes today.
TEST(RenderTool, ReadmePictureRegenerates) {
  TempDir d("ms-render");
  // The program runs in the source directory with relative input paths, while the output is an
  // absolute path in the temporary directory, so the picture kept under doc is read but not
  // replaced.
  RunResult r = run({"--legend", "--size", "300x300", "examples/blobs.cls", "examples/blobs.tab", "-o",
                  d.at("blobs-map.png")},
                 in_dir(MS_SOURCE_DIR));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want = read_file(MS_SOURCE_DIR "/doc/blobs-map.png");
  ASSERT_FALSE(want.empty());
  // Compared inside EXPECT_TRUE so that a difference prints the hint and not the binary contents
  // of two PNG files. The check for an empty reference above keeps two empty strings from counting
  // as a match.
  EXPECT_TRUE(read_file(d.at("blobs-map.png")) == want) << "regenerate doc/blobs-map.png with the README's command";
}

// --- Probes ---

std::vector<std::vector<std::string>> lines_of(const std::string &out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    // This local stream hides the namespace alias fs within the loop. Splitting with getline keeps
    // empty fields between tabs but gives no field after a tab that ends the line.
    std::istringstream fs(line);
    for (std::string x; std::getline(fs, x, '\t');) f.push_back(x);
    rows.push_back(f);
  }
  return rows;
}

struct ProbeCase {
  const char *example;
  std::vector<std::string> args;
  void (*apply)(const MODEL &, View *);
  std::vector<std::pair<double, double>> points;
};

// Each line: the values used, then degrees, cluster and shade exactly as
// the viewer's pixel function gives them for those values (normalised as
// the objects are when the cluster set is).
TEST(RenderProbe, LinesAreThePixelFunctionBitForBit) {
  const ProbeCase cases[] = {
      {"blobs", {}, [](const MODEL &, View *) {},
       {{5, 6}, {0.1, -0.25}, {-1e3, 1e30}, {2.601, 1.708}, {0, 0}}},
      {"blobs", {"--neighbours", "4", "--shades", "7", "--grey"},
       [](const MODEL &, View *v) { v->nbcnt = 4, v->shdcnt = 7; }, {{5, 6}, {9, 1.5}}},
      {"mixed", {"--axes", "z,count"}, [](const MODEL &m, View *v) { set_axes(m, v, 2, 3); },
       {{0.5, 12}, {-0.75, 3}, {3.4028234e38, -3.4028234e38}}},
      {"mixed", {"--neighbours=0"}, [](const MODEL &, View *v) { v->nbcnt = 0; }, {{2, 7}}},
      {"line", {}, [](const MODEL &, View *) {}, {{1e9, 0.3}, {0.3, 1e9}}},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.example + (" " + (c.args.empty() ? std::string() : c.args[0])));
    Loaded l(c.example);
    View v = initial(l.m);
    c.apply(l.m, &v);
    std::vector<std::string> args = {kExamples + c.example + ".cls", kExamples + c.example + ".tab"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (auto [x, y] : c.points) {
      char b[64];
      // Seventeen significant digits bring back the same double when read, so the program starts
      // from exactly the value in the table: 0.1 is passed as 0.10000000000000001.
      std::snprintf(b, sizeof b, "%.17g,%.17g", x, y);
      args.push_back("--probe");
      args.push_back(b);
    }
    RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto rows = lines_of(r.out);
    ASSERT_EQ(rows.size(), c.points.size());

    RNDAXES ax = axes_of(l.m, v);
    rnd_setmarks(l.m.attset, ax.hatt, ax.vatt);
    const int n = l.m.ptlset->objects, cc = l.m.ptlset->clusters;
    // The colour settings play no part here, since a probe reports cluster and shade numbers. That
    // is why the grey case changes only the neighbour and shade counts of its View.
    RNDCTX ctx = context_of(l.m, ax, v.nbcnt, v.shdcnt);
    for (size_t i = 0; i < rows.size(); i++) {
      const auto &f = rows[i];
      // Two values, one degree for each cluster, then the winner and its shade. With 4 clusters
      // that is 8 fields: 0 and 1 the values, 2 to 5 the degrees, 6 the cluster and 7 the shade.
      // ASSERT, because the lines below index the fields.
      ASSERT_EQ(f.size(), static_cast<size_t>(4 + cc)) << i;
      // The values used are floats, so the expected ones are narrowed before any comparison. The
      // largest point, 3.4028234e38, rounds to the largest finite float and not to infinity.
      float hx = static_cast<float>(c.points[i].first), vy = static_cast<float>(c.points[i].second);
      EXPECT_EQ(std::strtof(f[0].c_str(), nullptr), hx);
      EXPECT_EQ(std::strtof(f[1].c_str(), nullptr), vy);
      // Normalising comes after the check of the two printed values, because the program prints
      // them in the units of the data. Each axis uses the scale and offset of its own attribute.
      if (l.m.ptlset->normalized) {
        hx = static_cast<float>(hx * l.m.scales[v.hatt] + l.m.offs[v.hatt]);
        vy = static_cast<float>(vy * l.m.scales[v.vatt] + l.m.offs[v.vatt]);
      }
      // Besides returning winner and shade, this call leaves the degrees in the model's buffer
      // behind the n object entries. They must be read before the next call, which reuses the
      // buffer.
      RNDPIX want = rnd_pixel(&ctx, hx, vy);
      for (int k = 0; k < cc; k++) {
        double got = std::strtod(f[2 + k].c_str(), nullptr);
        // Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 as equal, and unlike
        // == it accepts two NaNs with the same bits.
        EXPECT_EQ(std::memcmp(&got, &l.m.dists[n + k], sizeof got), 0) << "point " << i << " degree " << k;
      }
      EXPECT_EQ(f[2 + cc], std::to_string(want.cluster)) << i;
      EXPECT_EQ(f[3 + cc], std::to_string(want.shade)) << i;
    }
  }
  // The values are printed as the shortest text that reads back as them.
  RunResult r = run({kExamples + "blobs.cls", kExamples + "blobs.tab", "--probe", "0.1,-2.5e-07"});
  ASSERT_EQ(r.status, 0);
  // The inner find gives the first tab and the outer one the second, so the substring is the two
  // values with the tab between them, without the degrees.
  EXPECT_EQ(r.out.substr(0, r.out.find('\t', r.out.find('\t') + 1)), "0.1\t-2.5e-07");
}

// A probe at the values of a pixel names the winner and shade whose colour
// the map has there.
TEST(RenderProbe, AgreesWithTheMap) {
  Loaded l("blobs");
  View v = initial(l.m);
  v.w = 97, v.h = 61;
  TempDir d("ms-render");
  std::vector<std::string> args = {kExamples + "blobs.cls", kExamples + "blobs.tab", "--size", "97x61",
                                   "--no-markers", "-o", "map.png"};
  RNDGEOM g = geometry_of(l.m, v, v.w, v.h);
  std::vector<std::pair<int, int>> at;
  // The steps fit the odd size: columns 0 to 96 by 8 and rows 0 to 60 by 12 give 13 times 6, or 78
  // probes, with the first and last column and row among them.
  for (int py = 0; py < v.h; py += 12)
    for (int px = 0; px < v.w; px += 8) {
      char b[64];
      // Nine significant digits are enough to bring back any float exactly, so the probe asks
      // about the very point for which the map computed this pixel. Fewer could move it across the
      // border of a shade.
      std::snprintf(b, sizeof b, "%.9g,%.9g", rnd_colval(&g, px), rnd_rowval(&g, py));
      args.push_back("--probe=" + std::string(b));
      at.push_back({px, py});
    }
  // One run writes the map and prints the probes, so both come from the same settings. The markers
  // are switched off because they would hide the colour of some of the pixels asked about.
  RunResult r = run(args, in_dir(d.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  IMAGE map;
  ASSERT_TRUE(read_image(d.at("map.png"), &map));
  auto rows = lines_of(r.out);
  ASSERT_EQ(rows.size(), at.size());
  const int c = l.m.ptlset->clusters;
  for (size_t i = 0; i < at.size(); i++) {
    RNDPIX p{std::atoi(rows[i][2 + c].c_str()), std::atoi(rows[i][3 + c].c_str())};
    EXPECT_EQ(img_get(&map, at[i].first, at[i].second), shade_colour(v, p)) << at[i].first << "," << at[i].second;
  }
}

// --- Progress ---

// On a terminal the rows done are shown in bands, the last line ended;
// -q and a standard error stream that is no terminal show nothing.
TEST(RenderTool, ProgressOnATerminalOnly) {
  TempDir d("ms-render");
  std::vector<std::string> args = {kExamples + "blobs.cls", kExamples + "blobs.tab", "--size", "50x100", "-o",
                                    "map.png"};
  // One thread makes the bands finish in a fixed order, and a delay of 0 shows each of them at
  // once. The 100 rows go in bands of 16: six full ones reach 96, and the last has 4.
  RunOptions o = in_dir(d.path(), {"MEMSHADE_THREADS=1", "MEMSHADE_PROGRESS_DELAY=0"});
  o.tty = true;
  RunResult r = run(args, o);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "\rmemshade-render: 16 of 100 rows\rmemshade-render: 32 of 100 rows\rmemshade-render: 48 of 100 rows"
            "\rmemshade-render: 64 of 100 rows\rmemshade-render: 80 of 100 rows\rmemshade-render: 96 of 100 rows"
            "\rmemshade-render: 100 of 100 rows\r\n");  // the terminal makes the line feed \r\n
  std::string shown = read_file(d.at("map.png"));
  args.push_back("-q");
  r = run(args, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Silencing the progress must not change the picture, so the file is compared with the one
  // written while it was shown.
  EXPECT_EQ(read_file(d.at("map.png")), shown);
  o.tty = false;
  r = run(args, o);
  EXPECT_EQ(r.err, "");
  // The default delay: a small map is done before it.
  RunOptions plain = in_dir(d.path());
  plain.tty = true;
  r = run(args, plain);
  EXPECT_EQ(r.err, "");
}

// --- Bad input ---

constexpr const char *kTry = "Try 'memshade-render --help' for more information.\n";

struct BadCase {
  std::vector<std::string> args;
  int status;
  std::string err;  // the whole standard error stream; "...": this prefix
};

// Every bad input: the exact message, the exit status, and no file
// written or left behind; an existing output stays as it was.
TEST(RenderTool, BadInputsTellWhyAndLeaveNoFile) {
  TempDir d("ms-render");
  std::string blobs = read_file(kExamples + "blobs.cls");
  d.write("blobs.cls", blobs);
  d.write("blobs.tab", read_file(kExamples + "blobs.tab"));
  d.write("mixed.cls", read_file(kExamples + "mixed.cls"));
  d.write("mixed.tab", read_file(kExamples + "mixed.tab"));
  d.write("short.tab", "x y\n1 2\n3 4\n");
  d.write("syntax.cls", "dom(x) = IR;\nptlset = {\n  params = 2, 0;\n};\n");
  d.write("nominal.cls", "dom(k) = { a, b };\nptlset = { params = 2, 0, 1, 0; msdegs = { { 1 } }; };\n");
  d.write("bad.tab", "x y\n1.5 2\n3 oops\n");
  d.write("map.png", "an older picture");
  fs::create_directory(d.at("adir"));
  // Taken once the last file of the set-up is in place, so that after each case the listing must
  // be the same again. A new input file has to be created above this line.
  const std::vector<std::string> before = d.files();
  const std::string usage = "memshade-render: ";
  // Mistakes in the command line end with status 2 and the hint to try --help; errors found while
  // reading or writing files, or in attribute names, end with status 1 and the message alone.
  auto u = [&](const std::string &m) { return usage + m + "\n" + kTry; };
  auto e = [&](const std::string &m) { return usage + m + "\n"; };
  const BadCase cases[] = {
      {{}, 2, u("no description file and no data file given")},
      {{"blobs.cls", "-o", "x.png"}, 2, u("no data file given")},
      {{"blobs.cls", "blobs.tab", "mixed.tab", "-o", "x.png"}, 2, u("two files only, not also 'mixed.tab'")},
      {{"blobs.cls", "blobs.tab"}, 2, u("nothing to do: give -o MAP.png or --probe X,Y")},
      {{"-", "-", "-o", "x.png"}, 2, u("only one of the two files can be the standard input")},
      {{"blobs.cls", "blobs.tab", "-o", "blobs.tab"}, 2, u("-o 'blobs.tab' would overwrite an input file")},
      {{"blobs.cls", "blobs.tab", "-o", "./blobs.cls"}, 2, u("-o './blobs.cls' would overwrite an input file")},
      {{"blobs.cls", "blobs.tab", "--bogus"}, 2, "memshade-render: unrecognized option '--bogus'\n" + std::string(kTry)},
      {{"blobs.cls", "blobs.tab", "-o"}, 2, "memshade-render: option requires an argument -- 'o'\n" + std::string(kTry)},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--size", "0x400"}, 2,
       u("--size takes WIDTHxHEIGHT, each a whole number from 2 to 32767, not '0x400'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--size=400x1"}, 2,
       u("--size takes WIDTHxHEIGHT, each a whole number from 2 to 32767, not '400x1'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--size=32768x10"}, 2,
       u("--size takes WIDTHxHEIGHT, each a whole number from 2 to 32767, not '32768x10'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--size=400"}, 2,
       u("--size takes WIDTHxHEIGHT, each a whole number from 2 to 32767, not '400'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--hrange", "1"}, 2, u("--hrange takes LO,HI, two finite numbers, not '1'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--vrange", "nan,1"}, 2,
       u("--vrange takes LO,HI, two finite numbers, not 'nan,1'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--vrange", "0,1e999"}, 2,
       u("--vrange takes LO,HI, two finite numbers, not '0,1e999'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--shades", "many"}, 2, u("--shades takes a whole number, not 'many'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--marker-size", "2.5"}, 2,
       u("--marker-size takes a whole number, not '2.5'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--neighbours", ""}, 2, u("--neighbours takes a whole number, not ''")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--hue-offset", "inf"}, 2,
       u("--hue-offset takes a finite number of degrees, not 'inf'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--palette", "viridis"}, 2,
       u("--palette takes default, okabe-ito or krzywinski, not 'viridis'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--marker-fill", "red"}, 2,
       u("--marker-fill takes grey or cluster, not 'red'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--graph=three"}, 2, u("--graph takes a whole number, not 'three'")},
      {{"blobs.cls", "blobs.tab", "--probe", "1"}, 2,
       u("--probe takes X,Y, two numbers within the range of attribute values (3.40282e+38), not '1'")},
      {{"blobs.cls", "blobs.tab", "--probe", "1e39,0"}, 2,
       u("--probe takes X,Y, two numbers within the range of attribute values (3.40282e+38), not '1e39,0'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--names", "maybe"}, 2, u("--names takes yes or no, not 'maybe'")},
      {{"blobs.cls", "blobs.tab", "-o", "x.png", "--axes", "x"}, 2, u("--axes takes two attribute names H,V, not 'x'")},
      {{"missing.cls", "blobs.tab", "-o", "map.png"}, 1, e("cannot open file: missing.cls")},
      {{"blobs.cls", "missing.tab", "-o", "map.png"}, 1, e("cannot open file: missing.tab")},
      {{"syntax.cls", "blobs.tab", "-o", "map.png"}, 1,
       "...\nmemshade-render: parse error on file: syntax.cls (see terminal output for more information)\n"},
      {{"nominal.cls", "blobs.tab", "-o", "map.png"}, 1, e("no numeric attributes")},
      {{"blobs.cls", "short.tab", "-o", "map.png"}, 1, e("file short.tab: mismatch in number of records")},
      {{"blobs.cls", "bad.tab", "-o", "map.png"}, 1, e("error loading data: bad.tab:3(2): invalid attribute value 'oops'")},
      {{"blobs.cls", "blobs.tab", "-o", "map.png", "--axes", "x,depth"}, 1,
       e("--axes: no attribute 'depth'; the numeric attributes are x, y")},
      {{"mixed.cls", "mixed.tab", "-o", "map.png", "--axes", "kind,z"}, 1,
       e("--axes: not a numeric attribute: 'kind'; the numeric attributes are x, y, z, count")},
      {{"blobs.cls", "blobs.tab", "-o", "nodir/map.png"}, 1,
       e("cannot write nodir/map.png: No such file or directory")},
      {{"blobs.cls", "blobs.tab", "-o", "adir"}, 1, e("cannot write adir: Is a directory")},
  };
  for (const BadCase &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    // Standard input is a valid table in every case, so the refusal of two dashes cannot come from
    // an empty or missing input.
    RunResult r = run(c.args, with_input(in_dir(d.path()), d.at("blobs.tab")));
    EXPECT_EQ(r.status, c.status);
    // Three dots mean that the stream must end with the text after them, whatever the parser
    // printed before. The 3 taken off the size is the length of the dots, and std::min keeps the
    // start from going below 0 when the output is too short.
    if (c.err.rfind("...", 0) == 0) {
      EXPECT_GE(r.err.size(), c.err.size() - 3);
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.err.size() - 3)), c.err.substr(3)) << r.err;
      EXPECT_NE(r.err.find("syntax.cls:3: "), std::string::npos) << "the scanner's line: " << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.files(), before);
    // Many cases name map.png as their output, and the listing of names alone would not notice
    // that its contents had been replaced. The same holds for blobs.cls, which one case names as
    // ./blobs.cls.
    EXPECT_EQ(read_file(d.at("map.png")), "an older picture");
    EXPECT_EQ(read_file(d.at("blobs.cls")), blobs);
  }
}

// Help and version on the standard output, status 0.
TEST(RenderTool, HelpAndVersion) {
  RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: memshade-render [OPTION]... MODEL.cls DATA-FILE -o MAP.png\n", 0), 0u);
  EXPECT_NE(r.out.find("--field-separators"), std::string::npos);
  r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  // Only the name and the space are fixed, so a new version number does not need a change here.
  EXPECT_EQ(r.out.rfind("memshade-render ", 0), 0u);
}

}  // namespace
