// Support for the end-to-end tests: the expected model, loaded by the
// viewer's own loader, and the pictures the viewer must paint for it (see
// xharness.h).
#include "xharness.h"

#include <X11/Xutil.h>

#include <cstdlib>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "util/numconv.h"
#include "widgets/xshades.h"

namespace e2e {

// --- The expected map ---

Model::~Model() { mdl_release(this); }

namespace {

// Keeps the loader's result for the test's message: the code and the
// argument the viewer's alert would show.
bool loaded(int r, const char *arg, std::string *error) {
  if (r == MDL_OK) return true;
  *error = "load result " + std::to_string(r) + (arg ? std::string(": ") + arg : "");
  return false;
}

const DATAFMT default_format;  // the viewer's defaults: names in the first record

}  // namespace

bool Model::show(const std::string &tab) {
  const char *arg = nullptr;
  return loaded(mdl_data(this, nullptr, tab.c_str(), &default_format, 0, 0, &arg), arg, &error);
}

// As from the command line: the neighbour count is the cluster set's and
// the graph is off, so no neighbour matrix is built.
bool Model::load(const std::string &cls, const std::string &tab) {
  const char *arg = nullptr;
  int nbcnt = 0;
  return loaded(mdl_ptlset(this, nullptr, cls.c_str(), &nbcnt, &arg), arg, &error) &&
         loaded(mdl_data(this, nullptr, tab.c_str(), &default_format, nbcnt, 0, &arg), arg, &error);
}

View initial_view(const Model &m) {
  View v;
  set_initial(m, &v);
  return v;
}

double as_shown(double value) {
  char text[64];
  num_snprintf(text, sizeof text, "%g", value);
  return num_strtod(text, nullptr);
}

uint32_t shade_pixel(const View &v, int colour, int shade) {
  unsigned short rgb[3];
  shd_prgb(v.palette, v.colcnt, v.white, v.shdcnt, v.angle, colour, shade, rgb);
  return static_cast<uint32_t>((rgb[0] >> 8) << 16 | (rgb[1] >> 8) << 8 | (rgb[2] >> 8));
}

uint32_t fill_pixel(const Model &m, const View &v, int j) {
  if (!v.cluster_fill) return named_pixel("grey");
  unsigned short rgb[3];
  shd_prgb(v.palette, m.ptlset->clusters, v.white, 1, v.angle, own_cluster(m.ptlset, j), 0, rgb);
  return static_cast<uint32_t>((rgb[0] >> 8) << 16 | (rgb[1] >> 8) << 8 | (rgb[2] >> 8));
}

Image expected_map(const Model &m, const View &v, int w, int h) {
  RNDAXES ax = axes_of(m, v);
  RNDGEOM g = geometry_of(m, v, w, h);
  rnd_setmarks(m.attset, ax.hatt, ax.vatt);
  int n = m.ptlset->objects, c = m.ptlset->clusters;
  std::vector<double> dists(static_cast<size_t>(n + c));
  std::vector<int> nbids(static_cast<size_t>(n));
  RNDCTX ctx{m.attset, m.ptlset, m.ptltab, ax.hatt, ax.vatt, v.nbcnt, shd_count(v.shdcnt), dists, nbids};
  std::vector<RNDPIX> out(static_cast<size_t>(w) * h);
  rnd_area(&ctx, &g, {0, 0, w, h}, out.data());
  Image img;
  img.w = w;
  img.h = h;
  img.px.resize(out.size());
  for (size_t i = 0; i < out.size(); i++)
    img.px[i] = shade_pixel(v, v.colcnt > 0 ? out[i].cluster : 0, out[i].shade);
  return img;
}

void marker_positions(const Model &m, const View &v, int w, int h, std::vector<int> *xs, std::vector<int> *ys) {
  RNDAXES ax = axes_of(m, v);
  RNDGEOM g = geometry_of(m, v, w, h);
  const TABLE *t = m.table;
  xs->assign(static_cast<size_t>(t->cnt), 0);
  ys->assign(static_cast<size_t>(t->cnt), 0);
  rnd_markers(t, &ax, &g, xs->data(), ys->data());
}

std::vector<bool> marker_mask(const Model &m, const View &v, int w, int h) {
  std::vector<int> xs, ys;
  marker_positions(m, v, w, h, &xs, &ys);
  int n = static_cast<int>(xs.size());
  std::vector<bool> mask(static_cast<size_t>(w) * h, false);
  int half = v.size / 2;
  for (int j = 0; j < n; j++) {
    if (xs[j] == RND_HIDDEN) continue;
    // The outline of an arc in a d x d box reaches one pixel past the box;
    // one more keeps clear of the server's rounding.
    for (int y = ys[j] - half - 2; y <= ys[j] - half + v.size + 2; y++)
      for (int x = xs[j] - half - 2; x <= xs[j] - half + v.size + 2; x++)
        if (x >= 0 && y >= 0 && x < w && y < h) mask[static_cast<size_t>(y) * w + x] = true;
  }
  return mask;
}

namespace {

struct Edges {
  Display *d;
  Drawable pm;
  GC gc;
  const int *xs, *ys;
};

void draw_edge(int j, int t, void *data) {
  auto *e = static_cast<Edges *>(data);
  XDrawLine(e->d, e->pm, e->gc, e->xs[j], e->ys[j], e->xs[t], e->ys[t]);
}

}  // namespace

Image expected_picture(const Model &m, const View &v, int w, int h) {
  Image map = expected_map(m, v, w, h);  // also leaves the marks on the axis plane
  Display *d = dpy();
  int scr = DefaultScreen(d);
  unsigned depth = static_cast<unsigned>(DefaultDepth(d, scr));
  Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(w), static_cast<unsigned>(h), depth);
  GC gc = XCreateGC(d, pm, 0, nullptr);
  char *data = static_cast<char *>(std::malloc(static_cast<size_t>(w) * h * 4));
  XImage *xi = XCreateImage(d, DefaultVisual(d, scr), depth, ZPixmap, 0, data, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), 32, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) XPutPixel(xi, x, y, map.at(x, y));
  XPutImage(d, pm, gc, xi, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XDestroyImage(xi);  // frees data

  const TABLE *t = m.table;
  std::vector<int> xs, ys;
  marker_positions(m, v, w, h, &xs, &ys);
  unsigned long border = v.border == 1 ? WhitePixel(d, scr) : BlackPixel(d, scr);
  if (v.graph == 1) {
    XSetForeground(d, gc, border);
    DISTMAT *dm = nullptr;
    const int k = graph_count(v);
    if (k > 0 && (dm = dm_create(t->cnt, k))) dm_fromtab(dm, t);
    Edges e{d, pm, gc, xs.data(), ys.data()};
    rnd_edges(dm, t->cnt, xs.data(), draw_edge, &e);
    if (dm) dm_delete(dm);
  }
  int size = v.size, half = size / 2;
  for (int j = t->cnt - 1; j >= 0 && v.markers; j--) {
    if (xs[j] == RND_HIDDEN) continue;
    XSetForeground(d, gc, fill_pixel(m, v, j));
    XFillArc(d, pm, gc, xs[j] - half, ys[j] - half, static_cast<unsigned>(size), static_cast<unsigned>(size), 0,
             360 * 64);
    XSetForeground(d, gc, border);
    XDrawArc(d, pm, gc, xs[j] - half, ys[j] - half, static_cast<unsigned>(size), static_cast<unsigned>(size), 0,
             360 * 64);
  }
  Image img = grab(pm, 0, 0, w, h);
  XFreeGC(d, gc);
  XFreePixmap(d, pm);
  return img;
}

void load_model(Model &m, const std::string &name) {
  ASSERT_TRUE(m.load(example((name + ".cls").c_str()), example((name + ".tab").c_str()))) << m.error;
}

}  // namespace e2e
