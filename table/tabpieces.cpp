// Reading the data records of a table in pieces on the pool.
//
// Every piece begins right behind a record separator, where the sequential
// reader always stands at the start of a record (trd_seps), and is read
// by a reader of its own over a copy of the attribute set made before the
// pieces of its window were read.  Taking a piece makes the set and the
// table what reading its records one by one would have made them:
// - the nominal values the piece met go into the set's lists in the order
//   it met them, where they are not there yet (its copy started without
//   values and gave them ids from 0 on; with RD_KNOWNVALS, which adds
//   none, it holds the set's values), and its tuples' cells are
//   renumbered to the set's ids;
// - the ranges of the numeric attributes widen by the piece's range, which
//   keeps the value met first among equal ones (0 and -0), as one reading
//   does;
// - the tuples, made on the calling thread (so that they come from the
//   heap one reading takes them from; most of them while the workers read
//   the window) and filled on the pool, are appended in order, with their
//   ids, and the total of the weights is summed weight by weight in order
//   as tab_tpladd sums it;
// - the record count advances by the separators the piece's reader took:
//   each ends one record or comment line, as it does for one reader.
// A piece whose reading failed anywhere (a bad record, no memory) is not
// taken: the sequential reading goes on from its first byte and meets the
// failure itself, with its own message and state.  Before it does, the
// set's current values and weight are those of the last tuple taken; the
// cells of attributes that take no part are the untouched current values.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

#include "table/owners.h"
#include "table/tabpieces.h"
#include "util/pool.h"

namespace {

// The current value a piece's copy of the set gives a nominal attribute
// without values: never an id nor the nominal null, so that a cell that
// still holds it belongs to an attribute the records do not set.
constexpr int32_t NOT_READ = INT32_MIN;

// A copy of the set for reading a piece: its attributes, ranges, marks and
// column map; the nominal attributes with the values of set when `values`
// is set, else with none and the current value NOT_READ.  Null without
// memory.
ATTSET *piece_set(ATTSET *set, bool values) {
  if (values) return as_clone(set);
  ATTSET_OWNER c(as_create(set->name, set->delfn));
  if (!c) return nullptr;
  for (int i = 0; i < set->cnt; i++) {
    const ATT *a = set->atts[i];
    ATT *b = att_create(a->name, a->type);
    if (!b || as_attadd(c.get(), b) != 0) {
      att_delete(b);
      return nullptr;
    }
    b->dir = a->dir;
    b->wgt = a->wgt;
    b->mark = a->mark;
    if (a->type == ATT_NOMINAL) {
      b->inst.n = NOT_READ;
    } else {
      b->min = a->min;
      b->max = a->max;
      b->inst = a->inst;
    }
  }
  c->wgt = set->wgt;
  c->ncols = set->ncols;
  if (set->ncols > 0) {
    c->map = static_cast<int *>(std::malloc(static_cast<size_t>(set->ncols) * sizeof(int)));
    if (!c->map) return nullptr;
    std::memcpy(c->map, set->map, static_cast<size_t>(set->ncols) * sizeof(int));
    c->mapcap = set->ncols;
  }
  return c.release();
}

// What the reading of one piece left, and where taking put it.
struct Piece {
  ATTSET_OWNER set;          // the copy its records were read through
  int worker = 0;            // whose stores hold its records:
  size_t at = 0, n = 0;      //   from record at, n of them
  size_t recs = 0;           // record separators taken
  bool ok = false;           // every record read
  int first = 0;             // when taken: the id of its first tuple
  std::vector<std::vector<int32_t>> ids;  // when taken: per attribute, the set's id of each new value
};

class PieceReader final : public PCS_READER {
 public:
  // The readers are made here, and the copies of the set in begin, on the
  // calling thread (see Worker).
  PieceReader(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, const PIECES &pcs)
      : tab_(tab), set_(tab->attset), trd_(trd), mode_(mode), range_(range), pool_(pcs.pool),
        size_(pcs.size ? pcs.size : PCS_SIZE), workers_(static_cast<size_t>(pool_size(pcs.pool))),
        known_((mode & RD_KNOWNVALS) != 0) {
    for (Worker &w : workers_) w.trd.reset(trd_create());
  }

  ~PieceReader() override {
    for (size_t i = head_; i < stock_.size(); i++) tpl_delete(stock_.data()[i]);
  }

  void begin(size_t pieces) override {
    pieces_.clear();
    pieces_.resize(pieces);
    for (Piece &p : pieces_) p.set.reset(piece_set(set_, known_));
    for (Worker &w : workers_) {
      w.cells.clear();
      w.wgts.clear();
    }
    inst_.resize(static_cast<size_t>(set_->cnt));
    for (int i = 0; i < set_->cnt; i++) inst_[static_cast<size_t>(i)] = set_->atts[i]->inst;
    window_ = pieces * size_;
    bytes_done_ = recs_done_ = 0;
  }

  void read(size_t k, const char *data, size_t len, int worker) override;
  size_t take(size_t pieces) override;
  void beside(const std::function<bool()> &busy) override;

  // The last tuple taken, or null.
  const TUPLE *last() const { return last_; }

 private:
  bool make_tuples(const Piece &p, int first);
  TUPLE *new_tuple();
  bool merge_values(Piece &p);
  void widen(const Piece &p);
  void fill(const Piece &p) const;

  TABLE *tab_;
  ATTSET *set_;
  TABREAD *trd_;
  int mode_;
  TAB_RANGE range_;
  POOL *pool_;
  size_t size_;  // bytes per piece
  // A worker's reader and the records of the pieces it read in the current
  // window: per record the set's current values, set->cnt of them, and its
  // weight.  Nothing the workers keep comes from their own heaps (see
  // PCS_STORE), but for the nominal values new to a copy of the set.
  struct Worker {
    TABREAD_OWNER trd;
    PCS_STORE<CELL> cells;
    PCS_STORE<float> wgts;
  };
  std::vector<Worker> workers_;
  std::vector<Piece> pieces_;  // of the current window
  const bool known_;           // RD_KNOWNVALS: the copies hold the set's values, and no value is new
  std::vector<CELL> inst_;     // the set's current values when the window began
  const TUPLE *last_ = nullptr;
  // Tuples made ahead while the workers read, from stock_[head_] on (in
  // pages of its own, like the workers' stores, so that the heap sees the
  // same blocks as in one reading), and what the window's pieces read so
  // far tell of how many it will need.
  PCS_STORE<TUPLE *> stock_;
  size_t head_ = 0;
  size_t window_ = 0;  // nominal bytes of the window
  std::atomic<size_t> bytes_done_{0}, recs_done_{0};
};

void PieceReader::read(size_t k, const char *data, size_t len, int worker) {
  Piece &p = pieces_[k];
  Worker &w = workers_[static_cast<size_t>(worker)];
  TABREAD *r = w.trd.get();
  ATTSET *set = p.set.get();
  if (!r || !set || set->cnt != set_->cnt) return;
  std::memcpy(r->cls, trd_->cls, sizeof r->cls);
  trd_openmem(r, data, len, trd_->name);
  p.worker = worker;
  p.at = w.wgts.size();
  try {
    // What tab_tpladd would store: every attribute's current value.
    for (int res; (res = tab_readrec(set, r, mode_, range_)) != 1;) {
      if (res < 0) return;
      for (int i = 0; i < set->cnt; i++) w.cells.push_back(set->atts[i]->inst);
      w.wgts.push_back(set->wgt);
    }
  } catch (const std::bad_alloc &) {
    // Back to whole records, for the worker's next piece.
    w.cells.resize(p.at * static_cast<size_t>(set->cnt));
    w.wgts.resize(p.at);
    return;
  }
  p.n = w.wgts.size() - p.at;
  p.recs = r->rec - 1;
  p.ok = true;
  bytes_done_.fetch_add(len, std::memory_order_relaxed);
  recs_done_.fetch_add(p.n, std::memory_order_relaxed);
}

// Makes tuples ahead, while pieces are still being read and the window
// needs more than there are, by the records per byte of the pieces read so
// far; before any is, one for every 256 bytes at most.
void PieceReader::beside(const std::function<bool()> &busy) {
  constexpr size_t BATCH = 256;
  while (busy()) {
    const size_t bytes = bytes_done_.load(std::memory_order_relaxed);
    const size_t recs = recs_done_.load(std::memory_order_relaxed);
    const size_t have = stock_.size() - head_;
    const size_t want = bytes ? static_cast<size_t>(static_cast<double>(recs) / static_cast<double>(bytes) *
                                                    static_cast<double>(window_)) + 1
                              : std::min(have + BATCH, window_ / 256);
    if (have >= want) return;
    for (size_t i = 0; i < BATCH && have + i < want; i++) {
      TUPLE *t = tpl_create(set_, set_->cnt);
      if (!t) return;
      try {
        stock_.push_back(t);
      } catch (const std::bad_alloc &) {
        tpl_delete(t);
        return;
      }
    }
  }
}

// A tuple from the stock, or a new one; null without memory.
TUPLE *PieceReader::new_tuple() {
  if (head_ == stock_.size()) {
    stock_.clear();
    head_ = 0;
    return tpl_create(set_, set_->cnt);
  }
  return stock_.data()[head_++];
}

// The tuples of a piece, from the stock or made now, into the table's
// reserved places from first on (not yet counted): made on the calling
// thread, they come from the same heap as those of one reading, so that
// loading again and again reuses the same memory.  False without memory
// (none are left).
bool PieceReader::make_tuples(const Piece &p, int first) {
  for (size_t j = 0; j < p.n; j++) {
    TUPLE *t = new_tuple();
    if (!t) {
      while (j > 0) tpl_delete(tab_->tpls[first + static_cast<int>(--j)]);
      return false;
    }
    tab_->tpls[first + static_cast<int>(j)] = t;
  }
  return true;
}

// The nominal values the piece met into the set, and their ids there into
// p.ids.  False without memory (the values added so far are the ones the
// sequential reading adds first).
bool PieceReader::merge_values(Piece &p) {
  p.ids.assign(static_cast<size_t>(set_->cnt), {});
  if (known_) return true;
  for (int i = 0; i < set_->cnt; i++) {
    ATT *att = set_->atts[i];
    const ATT *mine = p.set->atts[i];
    if (att->type != ATT_NOMINAL) continue;
    std::vector<int32_t> &to = p.ids[static_cast<size_t>(i)];
    const int32_t inst = att->inst.n;  // att_valadd makes each value current
    for (int v = 0; v < mine->nvals; v++) {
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

// A taken piece's tuples get their values (nominal ones by the set's ids,
// those the records do not set as the set has them), their weights and
// their places in the table.
void PieceReader::fill(const Piece &p) const {
  const size_t n = static_cast<size_t>(set_->cnt);
  const Worker &w = workers_[static_cast<size_t>(p.worker)];
  const CELL *cells = w.cells.data() + p.at * n;
  const float *wgts = w.wgts.data() + p.at;
  for (size_t j = 0; j < p.n; j++) {
    TUPLE *t = tab_->tpls[p.first + static_cast<int>(j)];
    std::memcpy(t->cols, cells + j * n, n * sizeof(CELL));
    for (size_t i = 0; i < n && !known_; i++) {
      if (set_->atts[i]->type != ATT_NOMINAL) continue;
      int32_t &v = t->cols[i].n;
      if (v == NOT_READ)
        v = inst_[i].n;
      else if (v >= 0)
        v = p.ids[i][static_cast<size_t>(v)];
    }
    t->wgt = wgts[j];
    t->table = tab_;
    t->id = p.first + static_cast<int>(j);
  }
}

size_t PieceReader::take(size_t pieces) {
  size_t taken = 0;
  int cnt = tab_->cnt;
  for (; taken < pieces; taken++) {
    Piece &p = pieces_[taken];
    const int n = static_cast<int>(p.n);
    if (!p.ok || tab_reserve(tab_, cnt + n) != 0 || !make_tuples(p, cnt)) break;
    if (!merge_values(p)) {
      for (int j = 0; j < n; j++) tpl_delete(tab_->tpls[cnt + j]);
      break;
    }
    widen(p);
    p.first = cnt;
    cnt += n;
  }
  pool_run(pool_, static_cast<int>(taken), [&](int k, int) { fill(pieces_[static_cast<size_t>(k)]); });
  // Counted in order, the total summed weight by weight as tab_tpladd sums
  // it.
  for (size_t k = 0; k < taken; k++) {
    const Piece &p = pieces_[k];
    const float *wgts = workers_[static_cast<size_t>(p.worker)].wgts.data() + p.at;
    for (size_t j = 0; j < p.n; j++) tab_->total += wgts[j];
    tab_->cnt += static_cast<int>(p.n);
    if (p.n) last_ = tab_->tpls[tab_->cnt - 1];
    trd_->rec += p.recs;
  }
  return taken;
}

}  // namespace

int tab_readpieces(TABLE *tab, TABREAD *trd, int mode, const TAB_RANGE &range, const PIECES &pcs) {
  PCS_SEPS seps;
  const off_t from = trd_tell(trd);
  if (!pcs.pool || pool_size(pcs.pool) < 2 || from < 0 || !trd_seps(trd, &seps)) return 0;
  PieceReader rd(tab, trd, mode, range, pcs);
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
