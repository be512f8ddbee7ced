// Reading the data records of a table in pieces on the pool.
//
// Every piece begins right behind a record separator, where the sequential
// reader always stands at the start of a record (trd_seps), and is read
// by a reader of its own over a copy of the attribute set made before the
// pieces of its window were read.  Taking a piece makes the set and the
// table what reading its records one by one would have made them:
// - the nominal values new in the piece go into the set's lists in the
//   order the piece met them (its copy gave them ids from the set's count
//   on), and its tuples' cells are renumbered to the set's ids;
// - the ranges of the numeric attributes widen by the piece's range, which
//   keeps the value met first among equal ones (0 and -0), as one reading
//   does;
// - the tuples are appended in order, with their ids, and the total of
//   the weights is summed weight by weight in order as tab_tpladd sums it
//   (a piece of weights 1 adds its count where that is the same);
// - the record count advances by the separators the piece's reader took:
//   each ends one record or comment line, as it does for one reader.
// A piece whose reading failed anywhere (a bad record, no memory) is not
// taken: the sequential reading goes on from its first byte and meets the
// failure itself, with its own message and state.  Before it does, the
// set's current values and weight are those of the last tuple taken; the
// cells of attributes that take no part are the untouched current values.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "table/owners.h"
#include "table/tabpieces.h"
#include "util/pool.h"

namespace {

// What the reading of one piece left, and where taking put it.
struct Piece {
  ATTSET_OWNER set;  // the copy its records were read through
  TABLE_OWNER tab;   // their tuples, over that copy
  size_t recs = 0;   // record separators taken
  bool ones = true;  // every tuple weighs 1
  bool ok = false;   // every record read and stored
  int first = 0;     // when taken: the id of its first tuple
  std::vector<std::vector<int32_t>> ids;  // when taken: per attribute, the set's id of each new value
};

// Whether adding n weights of 1 to total, one by one, gives total + n
// exactly: every sum on the way is an integer a double holds.
bool adds_exactly(double total, int n) {
  constexpr double LIMIT = 9007199254740992.0;  // 2^53
  return total == static_cast<double>(static_cast<long long>(total)) && std::fabs(total) + n <= LIMIT;
}

class PieceReader final : public PCS_READER {
 public:
  PieceReader(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, POOL *pool)
      : tab_(tab), set_(tab->attset), trd_(trd), mode_(mode), range_(range), pool_(pool),
        readers_(static_cast<size_t>(pool_size(pool))) {}

  void begin(size_t pieces) override {
    pieces_.clear();
    pieces_.resize(pieces);
    nvals_.resize(static_cast<size_t>(set_->cnt));
    for (int i = 0; i < set_->cnt; i++) nvals_[static_cast<size_t>(i)] = set_->atts[i]->nvals;
  }

  void read(size_t k, const char *data, size_t len, int worker) override;
  size_t take(size_t pieces) override;

  // The last tuple taken, or null.
  const TUPLE *last() const { return last_; }

 private:
  bool merge_values(Piece &p);
  void widen(const Piece &p);
  void settle(Piece &p);

  TABLE *tab_;
  ATTSET *set_;
  TABREAD *trd_;
  int mode_;
  TAB_RANGE range_;
  POOL *pool_;
  std::vector<TABREAD_OWNER> readers_;  // one per worker, made on first use
  std::vector<Piece> pieces_;           // of the current window
  std::vector<int> nvals_;              // value counts when its copies were made
  const TUPLE *last_ = nullptr;
};

void PieceReader::read(size_t k, const char *data, size_t len, int worker) {
  Piece &p = pieces_[k];
  TABREAD_OWNER &own = readers_[static_cast<size_t>(worker)];
  if (!own) own.reset(trd_create());
  TABREAD *r = own.get();
  if (!r) return;
  std::memcpy(r->cls, trd_->cls, sizeof r->cls);
  trd_openmem(r, data, len, trd_->name);
  p.set.reset(as_clone(set_));
  if (!p.set || p.set->cnt != set_->cnt) return;
  p.tab.reset(tab_create("piece", p.set.get(), tpl_delete));
  if (!p.tab) return;
  for (int res; (res = tab_readrec(p.set.get(), r, mode_, range_)) != 1;)
    if (res < 0 || tab_tpladd(p.tab.get(), nullptr) != 0) return;
  for (int j = 0; j < p.tab->cnt; j++) {
    TUPLE *t = p.tab->tpls[j];
    t->attset = set_;
    p.ones = p.ones && t->wgt == 1.0f;
  }
  p.recs = r->rec - 1;
  p.ok = true;
}

// The piece's new nominal values into the set, and their ids there into
// p.ids.  False without memory (the values added so far are the ones the
// sequential reading adds first).
bool PieceReader::merge_values(Piece &p) {
  p.ids.assign(static_cast<size_t>(set_->cnt), {});
  for (int i = 0; i < set_->cnt; i++) {
    ATT *att = set_->atts[i];
    const ATT *mine = p.set->atts[i];
    const int base = nvals_[static_cast<size_t>(i)];
    if (att->type != ATT_NOMINAL || mine->nvals == base) continue;
    std::vector<int32_t> &to = p.ids[static_cast<size_t>(i)];
    const int32_t inst = att->inst.n;  // att_valadd makes each value current
    for (int v = base; v < mine->nvals; v++) {
      if (att_valadd(att, mine->vals[v]->text(), 0) < 0) {
        att->inst.n = inst;
        return false;
      }
      to.push_back(att->inst.n);
    }
    att->inst.n = inst;
  }
  return true;
}

void PieceReader::widen(const Piece &p) {
  for (int i = 0; i < set_->cnt; i++) {
    ATT *att = set_->atts[i];
    const ATT *mine = p.set->atts[i];
    if (att->type == ATT_REAL) {
      if (mine->min.f < att->min.f) att->min.f = mine->min.f;
      if (mine->max.f > att->max.f) att->max.f = mine->max.f;
    } else if (att->type == ATT_INTEGER) {
      if (mine->min.n < att->min.n) att->min.n = mine->min.n;
      if (mine->max.n > att->max.n) att->max.n = mine->max.n;
    }
  }
}

// A taken piece's tuples become the table's: their ids, and the set's ids
// of their new nominal values.
void PieceReader::settle(Piece &p) {
  const TABLE *from = p.tab.get();
  for (int j = 0; j < from->cnt; j++) {
    TUPLE *t = from->tpls[j];
    t->table = tab_;
    t->id = p.first + j;
    for (size_t i = 0; i < p.ids.size(); i++) {
      if (p.ids[i].empty()) continue;
      const int32_t base = nvals_[i];
      int32_t &n = t->cols[i].n;
      if (n >= base) n = p.ids[i][static_cast<size_t>(n - base)];
    }
  }
}

size_t PieceReader::take(size_t pieces) {
  size_t taken = 0;
  for (; taken < pieces; taken++) {
    Piece &p = pieces_[taken];
    if (!p.ok) break;
    const TABLE *from = p.tab.get();
    if (tab_reserve(tab_, tab_->cnt + from->cnt) != 0 || !merge_values(p)) break;
    widen(p);
    p.first = tab_->cnt;
    if (from->cnt > 0) {
      std::memcpy(tab_->tpls + tab_->cnt, from->tpls, static_cast<size_t>(from->cnt) * sizeof(TUPLE *));
      last_ = from->tpls[from->cnt - 1];
    }
    tab_->cnt += from->cnt;
    // The total as tab_tpladd sums it, weight by weight in order.
    if (p.ones && adds_exactly(tab_->total, from->cnt))
      tab_->total += from->cnt;
    else
      for (int j = 0; j < from->cnt; j++) tab_->total += from->tpls[j]->wgt;
    trd_->rec += p.recs;
  }
  pool_run(pool_, static_cast<int>(taken), [&](int k, int) { settle(pieces_[static_cast<size_t>(k)]); });
  for (size_t k = 0; k < taken; k++) pieces_[k].tab->cnt = 0;  // the tuples are the table's now
  return taken;
}

}  // namespace

int tab_readpieces(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, const PIECES &pcs) {
  PCS_SEPS seps;
  const off_t from = trd_tell(trd);
  if (!pcs.pool || pool_size(pcs.pool) < 2 || from < 0 || !trd_seps(trd, &seps)) return 0;
  PieceReader rd(tab, trd, mode, range, pcs.pool);
  const off_t to = pcs_read(fileno(trd->file), from, pcs, seps, rd);
  if (to == from) return 0;
  ATTSET *set = tab->attset;
  if (trd_seek(trd, to) != 0) {
    set->err = ASE_READ;
    return ASE_READ;
  }
  if (const TUPLE *t = rd.last()) {
    for (int i = 0; i < set->cnt && i < t->ncols; i++) set->atts[i]->inst = t->cols[i];
    set->wgt = t->wgt;
  }
  return 0;
}
