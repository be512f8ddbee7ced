// Generated models over several attributes for the tests of map/assign and
// memshade-assign: a description file with a nominal attribute in front of
// d numeric ones (every second one declared an integer), its object table
// in the viewer's default format, and new points, all from a seeded
// generator, laid out to provoke ties, zero distances and null values.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

enum class GenLayout {
  scatter,  // uniform reals
  lattice,  // small integers: many equal distances and duplicate objects
  nulls,    // scatter with every fifth object null in one attribute
};

struct GenModel {
  int d = 3, n = 40, c = 3;
  std::string params = "2, 0, 1, 0";  // alpha, beta, gamma, k[, normalized]
  GenLayout lay = GenLayout::scatter;
  unsigned seed = 1;
};

// The value text of numeric attribute i of a generated object or point.
inline std::string gen_value(const GenModel &g, int i, std::mt19937 &rng) {
  char b[40];
  if (g.lay == GenLayout::lattice || i % 2 == 1) {
    std::snprintf(b, sizeof b, "%d", std::uniform_int_distribution<int>(-3, 3)(rng));
  } else {
    const double scale = i == 0 ? 1e-3 : 50.0;  // columns of very different spreads
    std::snprintf(b, sizeof b, "%.9g", std::uniform_real_distribution<double>(-scale, 2 * scale)(rng));
  }
  return b;
}

inline std::string gen_names(const GenModel &g, const char *sep) {
  std::string s = "tag";
  for (int i = 0; i < g.d; i++) s += sep + std::string("a") + std::to_string(i);
  return s;
}

// The description file: domains, then the cluster set of random degrees.
inline std::string gen_description(const GenModel &g) {
  std::mt19937 rng(g.seed * 7919u + 1u);
  std::string s = "dom(tag) = { p, q };\n";
  for (int i = 0; i < g.d; i++) s += "dom(a" + std::to_string(i) + ") = " + (i % 2 ? "ZZ" : "IR") + ";\n";
  s += "ptlset = {\n  params = " + g.params + ";\n  msdegs = {\n";
  std::uniform_real_distribution<double> u(0, 1);
  for (int j = 0; j < g.n; j++) {
    s += "    {";
    for (int q = 0; q < g.c; q++) {
      char b[40];
      // Some degrees exactly 0 and 1, the rest anywhere between.
      const double v = j % 11 == 3 ? (q == 0 ? 1.0 : 0.0) : u(rng);
      std::snprintf(b, sizeof b, "%s %.17g", q ? "," : "", v);
      s += b;
    }
    s += j + 1 < g.n ? " },\n" : " }\n";
  }
  return s + "  };\n};\n";
}

// The object table in the viewer's default format, its values into *rows
// (when given) as texts.
inline std::string gen_objects(const GenModel &g, std::vector<std::vector<std::string>> *rows = nullptr) {
  std::mt19937 rng(g.seed);
  std::string s = gen_names(g, " ") + "\n";
  std::vector<std::vector<std::string>> made;
  for (int j = 0; j < g.n; j++) {
    std::vector<std::string> r;
    if (j >= 4 && j % 6 == 0) {
      r = made[std::uniform_int_distribution<size_t>(0, made.size() - 1)(rng)];  // a duplicate
    } else {
      for (int i = 0; i < g.d; i++) r.push_back(gen_value(g, i, rng));
      if (g.lay == GenLayout::nulls && j % 5 == 2) r[static_cast<size_t>(j % g.d)] = "?";
    }
    made.push_back(r);
    s += j % 2 ? "p" : "q";
    for (const std::string &v : r) s += " " + v;
    s += "\n";
  }
  if (rows) *rows = made;
  return s;
}

// cnt new points: random ones, copies of objects (distance 0 to them) and,
// from the third on, every tenth far out; rows of d values as texts.
inline std::vector<std::vector<std::string>> gen_points(const GenModel &g, int cnt, unsigned seed) {
  std::vector<std::vector<std::string>> objs;
  gen_objects(g, &objs);
  std::mt19937 rng(seed);
  std::vector<std::vector<std::string>> pts;
  for (int p = 0; p < cnt; p++) {
    std::vector<std::string> r;
    if (p % 4 == 1) {
      r = objs[std::uniform_int_distribution<size_t>(0, objs.size() - 1)(rng)];
      for (std::string &v : r)
        if (v == "?") v = "0";
    } else {
      for (int i = 0; i < g.d; i++) r.push_back(gen_value(g, i, rng));
      if (p >= 3 && p % 10 == 3) r[0] = p % 20 == 3 ? "3e38" : "-2.5e37";
    }
    pts.push_back(r);
  }
  return pts;
}
