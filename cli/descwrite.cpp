#include "cli/descwrite.h"

#include <charconv>
#include <cstring>

#include "map/model.h"
#include "table/owners.h"
#include "table/tabread.h"
#include "util/numconv.h"

namespace {

std::string chars(const char *b, const char *e) { return std::string(b, e); }

// Appends s and writes out the buffer when it has grown large.
struct Out {
  FILE *f;
  std::string buf;
  bool ok = true;
  void put(std::string_view s) {
    buf += s;
    if (buf.size() >= 1 << 16) flush();
  }
  void flush() {
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) ok = false;
    buf.clear();
  }
  bool done() {
    flush();
    return ok && !std::ferror(f);
  }
};

// Character classes of the viewer's default data format.
struct DefaultClasses {
  int cls[256] = {};
  DefaultClasses() {
    TABREAD_OWNER trd(trd_create());
    if (!trd) return;
    DATAFMT f;
    trd_allchs(trd.get(), f.record, f.field, f.blank, f.null, f.comment);
    std::memcpy(cls, trd->cls, sizeof cls);
  }
};

}  // namespace

std::string dw_float(float v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v);
  *r.ptr = '\0';
  // The viewer reads a double and rounds it to float; the shortest float
  // text could in principle land on a tie of that second rounding, so the
  // text is checked, and the double's own shortest text (exact for the
  // float) serves otherwise.
  if (static_cast<float>(num_strtod(b, nullptr)) == v) return chars(b, r.ptr);
  return dw_double(v);
}

std::string dw_double(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v);
  return chars(b, r.ptr);
}

std::string dw_colname(const std::string &name) {
  static const DefaultClasses d;
  auto cls = [&](char c) { return d.cls[static_cast<unsigned char>(c)]; };
  std::string s = name;
  bool nulls_only = !s.empty();
  for (char &c : s) {
    if (!(cls(c) & TRD_NULLCH)) nulls_only = false;
    if (cls(c) & (TRD_RECSEP | TRD_FLDSEP | TRD_BLANK)) c = '_';
  }
  if (nulls_only) s.assign(s.size(), '_');
  if (!s.empty() && (cls(s[0]) & TRD_COMMENT)) s[0] = '_';
  return s;
}

std::string dw_token(const std::string &name) {
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  bool ident = !name.empty() && letter(static_cast<unsigned char>(name[0]));
  for (unsigned char c : name) ident = ident && (letter(c) || (c >= '0' && c <= '9'));
  if (ident) return name;
  std::string s = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

bool dw_description(FILE *f, const DWMODEL &d) {
  Out o{f, {}};
  for (const std::string &line : d.comment) o.put("// " + line + "\n");
  for (size_t i = 0; i < d.names.size(); i++)
    o.put("dom(" + dw_token(d.names[i]) + ") = IR [" + dw_float(d.lo[i]) + ", " + dw_float(d.hi[i]) + "];\n");
  o.put("ptlset = {\n  params = " + dw_double(d.m) + ", 0, " + dw_double(1.0 / (d.m - 1.0)) + ", " +
        std::to_string(d.neighbours) + (d.normalized ? ", normalized" : "") + ";\n  msdegs = {\n");
  const size_t c = static_cast<size_t>(d.clusters);
  const size_t n = c ? d.degrees->size() / c : 0;
  for (size_t j = 0; j < n; j++) {
    o.put("    { ");
    for (size_t q = 0; q < c; q++) {
      if (q) o.put(", ");
      o.put(dw_double((*d.degrees)[j * c + q]));
    }
    o.put(j + 1 < n ? " },\n" : " } };\n");
  }
  o.put("};\n");
  return o.done();
}

bool dw_table(FILE *f, const std::vector<std::string> &names, const TABLE *tab, const std::vector<int> &cols) {
  Out o{f, {}};
  for (size_t i = 0; i < names.size(); i++) {
    if (i) o.put("\t");
    o.put(names[i]);
  }
  o.put("\n");
  for (int j = 0; j < tab->cnt; j++) {
    const TUPLE *t = tab->tpls[j];
    for (size_t i = 0; i < cols.size(); i++) {
      if (i) o.put("\t");
      o.put(dw_float(t->cols[cols[i]].f));
    }
    o.put("\n");
  }
  return o.done();
}
