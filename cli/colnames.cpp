#include "cli/colnames.h"

#include <cassert>
#include <cstring>

#include "map/model.h"
#include "table/owners.h"
#include "table/tabread.h"

namespace {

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

std::string cn_written(const std::string &name) {
  static const DefaultClasses d;
  auto cls = [&](char c) { return d.cls[static_cast<unsigned char>(c)]; };
  std::string s = name;
  bool nulls_only = !s.empty();
  for (char &c : s) {
    if (!(cls(c) & TRD_NULLCH)) nulls_only = false;
    if ((cls(c) & (TRD_RECSEP | TRD_FLDSEP | TRD_BLANK)) || c == '\0') c = '_';
  }
  if (nulls_only) s.assign(s.size(), '_');
  if (!s.empty() && (cls(s[0]) & TRD_COMMENT)) s[0] = '_';
  return s;
}

std::string cn_list(const std::vector<std::string> &names) {
  std::string s;
  for (size_t i = 0; i < names.size(); i++) s += (i ? ", " : "") + names[i];
  return s;
}

std::string cn_wrapped(const std::string &head, const std::vector<std::string> &names, size_t width, size_t lines) {
  assert(lines >= 1);
  auto more = [&](size_t left) { return " ... and " + std::to_string(left) + " more"; };
  const size_t room_for_more = more(names.size()).size();
  std::string s = head;
  size_t line = 1, col = head.size();
  for (size_t i = 0; i < names.size(); i++) {
    const bool last = i + 1 == names.size();
    const std::string item = names[i] + (last ? "" : ",");
    // Where the item would go: behind a blank, or at the start of the
    // next line when it does not fit there.
    const bool wrap = i && col + 1 + item.size() >= width;
    const size_t at = wrap ? 2 : col + (i ? 1 : 0), on = wrap ? line + 1 : line;
    // The last line keeps room for the count of the rest.
    const bool fits = on < lines || (on == lines && at + item.size() + (last ? 0 : room_for_more) < width);
    // Behind a line that kept that room, or alone on the last line.
    if (!fits) return s + (on == lines && wrap ? "\n " : "") + more(names.size() - i);
    s += wrap ? "\n  " : i ? " " : "";
    s += item;
    col = at + item.size();
    line = on;
  }
  return s;
}
