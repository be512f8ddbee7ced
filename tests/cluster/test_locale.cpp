// Description files and data tables mean the same in every locale: the
// scanner, the domain parser, the cluster-set parser and the record reader
// give the same values and the same errors under a locale that writes a
// decimal comma as under the C locale.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cluster/domains.h"
#include "cluster/ptlset.h"
#include "cluster_support.h"
#include "table/attset.h"
#include "table/tabread.h"
#include "tests/util/comma_locale.h"

namespace {

constexpr const char *kNumbers[] = {"0.25", "1e-5", "-0", "7.016805942311948e-05", "1,5", "0.25x", "1e999"};

// Values as bit patterns in hexadecimal, which no locale formats.
std::string bits(double v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
  return buf;
}
std::string bits(float v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(std::bit_cast<uint32_t>(v)));
  return buf;
}

std::string scanned(const char *number) {
  std::string out;
  for (const Tok &t : scan_all(number)) out += std::to_string(t.code) + ":" + t.text + " ";
  return out;
}

// The number as both bounds of a real range and as the weight.
std::string domain(const char *number) {
  std::string n = number;
  ATTSET *set = as_create("domains", att_delete);
  SCANNER *scn = scanner_on("dom(a) = IR [" + n + ", " + n + "], " + n + ";");
  StderrCapture cap;
  int r = as_parse(set, scn, DOM_ALLTYPES, 1);
  std::string out = std::to_string(r) + cap.take();
  if (r == 0) {
    const ATT *a = set->atts[0];
    out += " " + bits(a->min.f) + " " + bits(a->max.f) + " " + bits(a->wgt);
  }
  scn_delete(scn, 1);
  as_delete(set);
  return out;
}

// The number as the membership offset, and as a degree.
std::string cluster_set(const char *number) {
  std::string out, n = number;
  for (const std::string &text : {"ptlset = { params = 2, " + n + ", 1, 0; msdegs = { { 0.5 } }; };",
                                  "ptlset = { params = 2, 0, 1, 0; msdegs = { { " + n + " } }; };"}) {
    SCANNER *scn = scanner_on(text);
    StderrCapture cap;
    PTLSET *ps = ptl_parse(scn);
    out += cap.take();
    if (ps) out += " " + bits(ps->msoff) + " " + bits(ps->degrees[0]) + ";";
    ptl_delete(ps);
    scn_delete(scn, 1);
  }
  return out;
}

// The number as the field of a real column, split into fields as the viewer
// does by default (blanks, commas and tabs), and by tabs alone.
std::string record(const char *number) {
  std::string out;
  for (const char *fields : {" ,\\t", "\\t"}) {
    ATTSET *set = as_create("domains", att_delete);
    as_attadd(set, att_create("a", ATT_REAL));
    set->atts[0]->mark = 1;
    TABREAD *trd = trd_create();
    trd_allchs(trd, "\\n", fields, " \\t\\r", "?", "#");
    trd_open(trd, text_stream(std::string("a\n") + number + "\n"), "t.tab");
    int r = as_vread(set, trd, RD_HEADER | RD_MARKED);
    if (r == 0) r = as_vread(set, trd, RD_MARKED);
    out += std::to_string(r) + " " + (r == 0 ? bits(set->atts[0]->inst.f) : as_errmsg(set, nullptr, 0)) + "; ";
    trd_delete(trd, 1);
    as_delete(set);
  }
  return out;
}

struct Outcome {
  std::string scanned, domain, cluster_set, record;
};

std::vector<Outcome> read_all() {
  std::vector<Outcome> out;
  for (const char *n : kNumbers) out.push_back({scanned(n), domain(n), cluster_set(n), record(n)});
  return out;
}

TEST(Locale, NumbersReadAsInTheCLocale) {
  const std::vector<Outcome> c = read_all();
  // What the C locale gives is the reference; a few entries by name, so
  // that the comparison below compares something.
  EXPECT_EQ(c[0].cluster_set, " 3fd0000000000000 3fe0000000000000; 0000000000000000 3fd0000000000000;");
  EXPECT_EQ(c[0].record, "0 3e800000; 0 3e800000; ");
  EXPECT_EQ(c[5].record, "-20 t.tab:2(1): invalid attribute value '0.25x'; -20 t.tab:2(1): invalid attribute value "
                         "'0.25x'; ");
  EXPECT_EQ(c[6].domain.substr(0, 2), "-1");

  test_locale::CommaLocaleScope comma;
  ASSERT_TRUE(comma.ok()) << comma.why();
  const std::vector<Outcome> got = read_all();
  for (size_t i = 0; i < std::size(kNumbers); i++) {
    SCOPED_TRACE(kNumbers[i]);
    EXPECT_EQ(got[i].scanned, c[i].scanned);
    EXPECT_EQ(got[i].domain, c[i].domain);
    EXPECT_EQ(got[i].cluster_set, c[i].cluster_set);
    EXPECT_EQ(got[i].record, c[i].record);
  }
}

}  // namespace
