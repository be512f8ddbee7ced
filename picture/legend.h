// The legend of a map image: a strip to the right of the map, never over
// it, with the files, the cluster set's size and parameters, the two axes
// and their intervals, and for each cluster its colour ramp from weak to
// clear dominance beside its index.  Text is drawn with the bitmap font of
// picture/font.h; numbers are written in C notation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "picture/image.h"

struct LGDINFO {
  const IMGSHADES *shades = nullptr;  // the map's colours
  int clusters = 0;                   // c
  int objects = 0;                    // n
  std::string_view model, data;       // the file names as they are to be shown
  std::string_view hname, vname;      // the axis attributes
  double hmin = 0, hmax = 0;          // the horizontal interval, left to right
  double vmin = 0, vmax = 0;          // the vertical one, bottom to top
  double msexp = 0, msoff = 0, trexp = 0;  // membership exponent and offset, transformation exponent
  int neighbours = 0;                 // the cluster set's neighbour count, 0 for all
  int normalized = 0;
};

struct LGDBOX {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where everything goes, in the pixels of the whole image.
struct LGDLAYOUT {
  int width = 0, height = 0;      // the whole image: map and strip
  LGDBOX strip;                   // to the right of the map, the image's full height
  std::vector<std::string> lines; // the text above the ramps, top to bottom
  std::vector<LGDBOX> text;       // the box of each line
  std::vector<LGDBOX> ramps;      // each cluster's ramp (one in grey mode), inside its frame
  std::vector<LGDBOX> labels;     // the box of each ramp's label
  std::vector<std::string> names; // each ramp's label: the cluster index, "all" in grey mode
};

// Lays the legend out beside a map of map_w x map_h pixels.  The ramps fill
// columns as tall as the map allows (at least ten ramps, or all of them,
// per column); the image is taller than the map only when even that does
// not fit.  0, or -1 when memory runs out.
int lgd_layout(LGDLAYOUT *lay, const LGDINFO *info, int map_w, int map_h);

// The image of the map with its legend: out becomes the laid-out size,
// white, with map at its top left corner and the legend drawn in the
// strip.  0, or -1 when memory runs out.
int lgd_compose(IMAGE *out, const IMAGE *map, const LGDINFO *info);

// The shade a colour ramp of width columns shows in column j: from shade 0
// (the weakest) in the first column to shades - 1 (the clearest) in the
// last, evenly; the clearest for a ramp of one column.
int lgd_ramp_shade(int j, int width, int shades);

// A number as the legend writes it: C notation, at most 6 significant
// digits ("0.5", "1e+06", "-inf").
std::string lgd_number(double v);
