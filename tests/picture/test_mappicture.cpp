// The map picture of a view: the graph of the neighbour matrix as the
// model holds it or rebuilt over the axes with the graph's own count, and
// the fills of cluster-coloured markers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "map/markfill.h"
#include "picture/mappicture.h"
#include "widgets/shades.h"

namespace {

const std::string kExamples = MS_SOURCE_DIR "/examples/";

struct Loaded {
  MODEL m;
  MODEL_GUARD guard{&m};
  MAPVIEW v;
  ENGINE_OWNER eng{eng_create()};
  explicit Loaded(const std::string &name, int nbcnt = 0, int graph = 0) {
    DATAFMT fmt;
    EXPECT_EQ(mdl_ptlset(&m, nullptr, (kExamples + name + ".cls").c_str(), nullptr, nullptr), MDL_OK);
    EXPECT_EQ(mdl_data(&m, nullptr, (kExamples + name + ".tab").c_str(), &fmt, nbcnt, graph, nullptr), MDL_OK);
    view_initial(&v, &m);
    v.width = 160, v.height = 120;
  }
  IMAGE shown() {
    IMAGE img;
    EXPECT_EQ(pic_shown(&m, &v, eng.get(), nullptr, &img, {}), MDL_OK);
    return img;
  }
  IMAGE rendered() {
    IMAGE img;
    EXPECT_EQ(pic_render(&m, &v, eng.get(), nullptr, &img, {}), MDL_OK);
    return img;
  }
};

// The neighbour matrix of a data load is built over every attribute of the
// domains; the viewer shows it so until its neighbours sheet rebuilds it
// over the axes.  pic_shown draws it as it is, pic_render rebuilds it with
// the graph's count, which may differ from the membership's.
TEST(MapPicture, ShownKeepsTheMatrixRenderRebuildsItWithTheGraphCount) {
  Loaded l("mixed", 3, 1);
  l.v.graph = 1, l.v.nbcnt = 3;
  ASSERT_NE(l.m.distmat, nullptr);
  const DISTMAT *loaded = l.m.distmat;
  IMAGE as_loaded = l.shown();
  EXPECT_EQ(l.m.distmat, loaded);
  IMAGE rebuilt = l.rendered();
  EXPECT_NE(as_loaded.pix, rebuilt.pix) << "the matrix over all attributes joins other records";
  EXPECT_EQ(l.shown().pix, rebuilt.pix);  // now the model holds the axes' matrix

  // A graph count of its own: 2 neighbours per record over a membership of
  // all objects; 0 joins every pair, as without a matrix.
  l.v.nbcnt = 0, l.v.graphcnt = 2;
  IMAGE two = l.rendered();
  ASSERT_NE(l.m.distmat, nullptr);
  EXPECT_EQ(l.m.distmat->neighbours, 2);
  Loaded k2("mixed");
  k2.v.graph = 1, k2.v.nbcnt = 0;
  view_setmarks(&k2.v, &k2.m);
  ASSERT_EQ(mdl_neighbours(&k2.m, 2, 1), MDL_OK);
  EXPECT_EQ(k2.shown().pix, two.pix);
  l.v.graphcnt = 0;
  IMAGE every = l.rendered();
  EXPECT_EQ(l.m.distmat, nullptr);
  k2.v.graphcnt = -1;  // follows nbcnt 0: every pair
  EXPECT_EQ(k2.rendered().pix, every.pix);
}

TEST(MapPicture, FillsAreGreyOrTheFullColourOfEachRecordsCluster) {
  for (const char *name : {"blobs", "mixed"}) {
    SCOPED_TRACE(name);
    Loaded l(name);
    std::vector<IMGRGB> fills;
    ASSERT_EQ(pic_fills(&l.m, &l.v, &fills), MDL_OK);
    ASSERT_EQ(fills.size(), static_cast<size_t>(l.m.table->cnt));
    EXPECT_TRUE(std::all_of(fills.begin(), fills.end(), [](IMGRGB c) { return c == IMG_GREY; }));
    std::vector<int> clusters;
    ASSERT_EQ(mkf_clusters(&l.m, &l.v, &clusters), MDL_OK);
    const int c = l.m.ptlset->clusters;
    for (int palette : {SHD_CIRCLE, SHD_OKABE_ITO})
      for (VIEWMODE mode : {VIEW_COLOUR, VIEW_GREY})
        for (VIEWTONE base : {VIEW_WHITE, VIEW_BLACK}) {
          SCOPED_TRACE(testing::Message() << palette << " " << mode << " " << base);
          l.v.fill = VIEW_FILL_CLUSTER, l.v.palette = palette, l.v.mode = mode, l.v.base = base;
          l.v.coloff = 40, l.v.shdcnt = 7;
          ASSERT_EQ(pic_fills(&l.m, &l.v, &fills), MDL_OK);
          for (size_t j = 0; j < fills.size(); j++) {
            unsigned short rgb[3];
            shd_prgb(palette, c, base == VIEW_WHITE, 1, 40, clusters[j], 0, rgb);
            ASSERT_EQ(fills[j], (IMGRGB{shd_channel8(rgb[0]), shd_channel8(rgb[1]), shd_channel8(rgb[2])})) << j;
          }
          // The colour mode's last shade.
          unsigned short top[3], full[3];
          shd_prgb(palette, c, base == VIEW_WHITE, 7, 40, 1, 6, top);
          shd_prgb(palette, c, base == VIEW_WHITE, 1, 40, 1, 0, full);
          EXPECT_TRUE(std::equal(top, top + 3, full));
        }
    // The map's own clusters differ between records, so the fills do too.
    EXPECT_GT(std::count(fills.begin(), fills.end(), fills[0]), 0);
    EXPECT_LT(std::count(fills.begin(), fills.end(), fills[0]), static_cast<long>(fills.size()));
  }
}

}  // namespace
