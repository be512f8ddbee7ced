// Helpers shared by the data-table tests: owning pointers, small attribute
// sets, streams over literal texts, and reading a table both sequentially
// and in pieces.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "table/attset.h"
#include "table/owners.h"
#include "table/table.h"
#include "table/tabread.h"
#include "read_state.h"
#include "util/pool.h"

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

// A pool of four threads for the readings in pieces, on any machine.
inline POOL *test_pool() {
  static POOL *pool = pool_create(4);
  return pool;
}

// Piece sizes that put piece boundaries behind every record (1) and behind
// every few, with windows of 64 pieces on the test pool.
constexpr size_t kPieceSizes[] = {1, 2, 3, 7, 64};

// Reads `text` as a whole table over a set of atts marked `mark` (made
// ready by prepare, when given) with tab_read, then with tab_pread in
// pieces of every size of kPieceSizes, and expects the same state.
inline void expect_pieces_agree(std::initializer_list<std::pair<const char *, int>> atts, int mark,
                                std::string_view text, int mode,
                                const std::function<void(ATTSET *)> &prepare = nullptr) {
  auto read = [&](const PIECES *pcs) {
    SetPtr set = make_set(atts);
    set_marks(set.get(), mark);
    if (prepare) prepare(set.get());
    TabPtr tab(tab_create("table", set.get(), tpl_delete));
    TrdPtr trd = text_reader(text);
    const int r = pcs ? tab_pread(tab.get(), trd.get(), mode, pcs) : tab_read(tab.get(), trd.get(), mode);
    return read_state(r, set.get(), tab.get(), trd.get());
  };
  const std::string want = read(nullptr);
  for (size_t size : kPieceSizes) {
    const PIECES pcs{test_pool(), size};
    EXPECT_EQ(read(&pcs), want) << "in pieces of " << size << " of \"" << text << "\", mode " << mode;
  }
}
