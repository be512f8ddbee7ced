// Support for the end-to-end tests: generated models in the shapes of the
// examples, written as a description file and a data table (see
// xgenerated.cpp), the same on every run and platform.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/tempdir.h"

namespace e2e {

// n objects in the plane around three centres, with fuzzy c-means degrees
// (exponent 2) to those centres.  A quarter of the points lie on a grid of
// 0.25, and every 20th repeats an earlier point exactly but with the
// degrees of another place (rotated among the clusters): where such a pair
// ties for the last of the nearest objects, which of the two is taken shows.
struct Generated {
  std::string cls_head, degrees, tab;  // cls_head: the domains
};

// The pixels (x, y) of a 400 x 400 map that objects lie on.
constexpr int kOnPixelCount = 2;
constexpr int kOnPixel[kOnPixelCount][2] = {{123, 217}, {301, 58}};

// The model of n objects from seed.
Generated generate(int n, uint32_t seed);

// The files name.cls (with neighbour count k) and name.tab in dir.
void write_model(const TempDir &dir, const Generated &gen, const std::string &name, int k);

}  // namespace e2e
