// Helpers shared by the data-table tests: owning pointers, small attribute
// sets and streams over literal texts.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "table/attset.h"
#include "table/owners.h"
#include "table/table.h"
#include "table/tabread.h"

struct AttDel {
  void operator()(ATT *a) const { att_delete(a); }
};
using AttPtr = std::unique_ptr<ATT, AttDel>;
using SetPtr = ATTSET_OWNER;
using TabPtr = TABLE_OWNER;
using TrdPtr = TABREAD_OWNER;

// A set named "domains" holding the given attributes (mark 0) in order.
inline SetPtr make_set(std::initializer_list<std::pair<const char *, int>> atts) {
  SetPtr set(as_create("domains", att_delete));
  for (auto [name, type] : atts) as_attadd(set.get(), att_create(name, type));
  return set;
}

inline void set_marks(ATTSET *set, int mark) {
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = mark;
}

// A temporary stream holding exactly `text` (zero bytes included), at its
// start.
inline FILE *text_stream(std::string_view text) {
  FILE *f = std::tmpfile();
  if (!f) return nullptr;
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return f;
}

// A reader with the default classes over `text`, named "t.dat" in messages.
inline TrdPtr text_reader(std::string_view text, const char *name = "t.dat") {
  TrdPtr r(trd_create());
  trd_open(r.get(), text_stream(text), name);
  return r;
}
