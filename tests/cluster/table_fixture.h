// Small attribute sets and tables for the distance tests.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "table/table.h"

// An attribute set "domains" of attributes named a0, a1, ... with the given
// types (ATT_NOMINAL, ATT_INTEGER, ATT_REAL), all marks 0.
inline ATTSET *set_of(const std::vector<int> &types) {
  ATTSET *set = as_create("domains", att_delete);
  if (!set) std::abort();
  for (size_t i = 0; i < types.size(); i++) {
    ATT *att = att_create(("a" + std::to_string(i)).c_str(), types[i]);
    if (!att || as_attadd(set, att) != 0) std::abort();
  }
  return set;
}

// Sets the attributes' current values from `row` (nominal and integer
// values are truncated to int).
inline void set_inst(ATTSET *set, const std::vector<double> &row) {
  for (int a = 0; a < set->cnt && static_cast<size_t>(a) < row.size(); a++) {
    ATT *att = set->atts[a];
    if (att->type == ATT_REAL) att->inst.f = static_cast<float>(row[a]);
    else att->inst.n = static_cast<int32_t>(row[a]);
  }
}

// A table "t" over `set` with one tuple per row.  Delete with
// tab_delete(tab, 0).
inline TABLE *table_of(ATTSET *set, const std::vector<std::vector<double>> &rows) {
  TABLE *tab = tab_create("t", set, tpl_delete);
  if (!tab) std::abort();
  for (const auto &row : rows) {
    set_inst(set, row);
    if (tab_tpladd(tab, nullptr) != 0) std::abort();
  }
  return tab;
}
