// What a whole-table read leaves behind, as text, for comparing two
// readings (the table tests and the fuzz targets).
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "table/attset.h"
#include "table/table.h"
#include "table/tabread.h"

inline std::string cell_text(const ATT *att, CELL c) {
  return att->type == ATT_REAL ? std::to_string(std::bit_cast<uint32_t>(c.f)) : std::to_string(c.n);
}

// Everything a whole-table read leaves behind, as text: the result and
// message, the set (its read state, every attribute with its values,
// range and current value, the column map), every tuple (cells bit for
// bit), the total, the reader's state and where its stream stands.
inline std::string read_state(int result, ATTSET *set, const TABLE *tab, const TABREAD *trd) {
  char msg[AS_MSGSIZE];
  std::string s = "result " + std::to_string(result) + " msg " + as_errmsg(set, msg, sizeof msg) + "\nset err " +
                  std::to_string(set->err) + " wgt " + std::to_string(std::bit_cast<uint32_t>(set->wgt)) +
                  " ncols " + std::to_string(set->ncols) + " errname " + (set->errname ? set->errname : "-") +
                  " map";
  for (int i = 0; i < set->ncols; i++) s += " " + std::to_string(set->map[i]);
  for (int i = 0; i < set->cnt; i++) {
    const ATT *a = set->atts[i];
    s += "\natt " + std::string(a->name) + " type " + std::to_string(a->type) + " mark " + std::to_string(a->mark) +
         " read " + std::to_string(a->read) + " min " + cell_text(a, a->min) + " max " + cell_text(a, a->max) +
         " inst " + cell_text(a, a->inst) + " vals";
    for (int v = 0; v < a->nvals; v++) s += " " + std::to_string(a->vals[v]->id) + ":" + a->vals[v]->text();
  }
  s += "\ntable cnt " + std::to_string(tab->cnt) + " total " + std::to_string(std::bit_cast<uint64_t>(tab->total));
  for (int j = 0; j < tab->cnt; j++) {
    const TUPLE *t = tab->tpls[j];
    s += "\n" + std::to_string(t->id) + (t->table == tab ? "" : " foreign table") +
         (t->attset == set ? "" : " foreign set") + " w " + std::to_string(std::bit_cast<uint32_t>(t->wgt));
    for (int i = 0; i < t->ncols; i++) s += " " + cell_text(set->atts[i], t->cols[i]);
  }
  s += "\nreader rec " + std::to_string(trd->rec) + " fld " + std::to_string(trd->fld) + " delim " +
       std::to_string(trd->delim) + " last " + std::to_string(trd->last) + " field " +
       std::string(trd->field, trd->len) + " at " + std::to_string(trd_tell(trd));
  return s;
}

