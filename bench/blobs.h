// Generated cluster sets for the benchmarks: three blobs of objects with
// fuzzy degrees that follow them, as a description file and a data table.
#pragma once

#include <cstdio>
#include <random>
#include <string>

// n objects in three blobs of the plane (x, y), with fuzzy degrees in three
// clusters that follow the blobs (alpha 2, beta 0, gamma 1), and the
// neighbour count k: the description file and the table (names in the
// first record) as texts.  The coordinates are floats and the degrees
// doubles, printed with enough digits to read back exactly.
inline void blobs_files(int n, int k, std::string *clsout, std::string *tabout) {
  std::mt19937 rng(20261222u);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const float cx[3] = {0, 6, 3}, cy[3] = {0, 1, 5};
  std::string cls = "dom(x) = IR;\ndom(y) = IR;\nptlset = {\n  params = 2, 0, 1, " + std::to_string(k) +
                    ";\n  msdegs = {\n";
  std::string tab = "x y\n";
  char line[128];
  for (int j = 0; j < n; j++) {
    int b = j % 3;
    float x = cx[b] + noise(rng), y = cy[b] + noise(rng);
    std::snprintf(line, sizeof line, "%.9g %.9g\n", x, y);
    tab += line;
    double row[3], sum = 0;
    for (int q = 0; q < 3; q++) {
      double dx = x - cx[q], dy = y - cy[q];
      row[q] = 1.0 / (1.0 + dx * dx + dy * dy);
      sum += row[q];
    }
    for (double &u : row) u /= sum;
    std::snprintf(line, sizeof line, "    { %.17g, %.17g, %.17g }%s\n", row[0], row[1], row[2],
                  j + 1 < n ? "," : " };");
    cls += line;
  }
  cls += "};\n";
  *clsout = std::move(cls);
  *tabout = std::move(tab);
}
