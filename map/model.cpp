// Loading a model as the viewer does (see model.h).
#include "map/model.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "map/neighbours.h"
#include "map/render.h"
#include "cluster/domains.h"
#include "cluster/owners.h"
#include "table/owners.h"
#include "util/memroom.h"
#include "util/pool.h"

namespace {

// How the model's large files are read.
PIECES reading(const MODEL *m) {
  PIECES p = m->pieces;
  if (!p.pool) p.pool = pool_shared();
  return p;
}

// A stream handed to a load that ends before a reader or scanner owns it.
void close_stream(FILE *file) {
  if (file && file != stdin) std::fclose(file);
}

// The cluster-set part of the model: the attribute set, the cluster set and
// the arrays derived from them.  The tables and the matrix are gone by the
// time this runs.
void release_ptlset(MODEL *m) {
  tab_delete(m->ptltab, 0);
  m->ptltab = nullptr;
  ptl_delete(m->ptlset);
  m->ptlset = nullptr;
  as_delete(m->attset);
  m->attset = nullptr;
  std::free(m->dists);
  m->dists = m->scales = m->offs = nullptr;
  std::free(m->nbids);
  m->nbids = nullptr;
  std::free(m->ranges);
  m->ranges = nullptr;
  std::free(m->map_fwd);
  m->map_fwd = nullptr;
  std::free(m->names);
  m->names = nullptr;
  m->attcnt = 0;
  m->domcnt = 0;
}

// The scratch buffers for n objects and c clusters, cleared so that nothing
// is ever read unwritten, and the numeric attributes.
int derive(MODEL *m) {
  size_t n = static_cast<size_t>(m->ptlset->objects), c = static_cast<size_t>(m->ptlset->clusters);
  size_t na = static_cast<size_t>(m->attcnt);
  m->dists = static_cast<double *>(std::calloc(n + c + 2 * na, sizeof(double)));
  m->nbids = static_cast<int *>(std::calloc(n, sizeof(int)));
  m->names = static_cast<const char **>(std::calloc(na, sizeof(const char *)));
  m->ranges = static_cast<AXRANGE *>(std::calloc(na, sizeof(AXRANGE)));
  m->map_fwd = static_cast<int *>(std::calloc(na, sizeof(int)));
  if (!m->dists || !m->nbids || !m->names || !m->ranges || !m->map_fwd) return MDL_NOMEM;
  m->scales = m->dists + n + c;
  m->offs = m->scales + na;

  const ATTSET *set = m->attset;
  int j = 0;
  for (int i = 0; i < set->cnt; i++) {
    if (set->atts[i]->type != ATT_REAL) continue;
    m->names[j] = set->atts[i]->name;
    m->map_fwd[j] = i;
    j++;
  }
  m->attcnt = j;
  return MDL_OK;
}

// The first table after the cluster set becomes the objects: the axis
// intervals from the ranges read so far, and the normalised copy when the
// cluster set asks for one.
int take_objects(MODEL *m, TABLE *tab) {
  for (int i = 0; i < m->attcnt; i++) {
    const ATT *att = m->attset->atts[m->map_fwd[i]];
    rnd_interval(att->min.f, att->max.f, &m->ranges[i].min, &m->ranges[i].max);
  }
  if (!m->ptlset->normalized) {
    m->ptltab = tab;
    return MDL_OK;
  }
  TABLE_OWNER copy(tab_clone(tab, 0));
  if (!copy) return MDL_NOMEM;
  for (int i = 0; i < m->attcnt; i++)
    tab_colnorm(copy.get(), m->map_fwd[i], &m->scales[i], &m->offs[i], 0.0, 1.0);
  m->ptltab = copy.release();
  return MDL_OK;
}

}  // namespace

int mdl_peekclusters(const char *path) {
  SCANNER_OWNER scn(scn_create());
  if (!scn || !path || !*path || scn_open(scn.get(), nullptr, path) != 0) return -1;
  SCANNER *s = scn.get();
  // The first "msdegs = { {", then the numbers up to its "}".
  for (int tok = scn_first(s); tok >= 0 && tok != TK_EOF; tok = scn_next(s)) {
    if (tok != TK_ID || std::strcmp(s->text, "msdegs") != 0) continue;
    if (scn_next(s) != '=' || scn_next(s) != '{' || scn_next(s) != '{') return -1;
    int count = 0;
    for (tok = scn_next(s); tok != '}'; tok = scn_next(s)) {
      if (tok == TK_NUM) count++;
      else if (tok != ',' && !(tok == TK_ID && (!std::strcmp(s->text, "-") || !std::strcmp(s->text, "+")))) return -1;
    }
    return count;
  }
  return -1;
}

int mdl_ptlset(MODEL *m, FILE *file, const char *path, int *nbcnt, const char **arg) {
  if (arg) *arg = nullptr;
  SCANNER_OWNER scn(scn_create());
  if (!scn) {
    close_stream(file);
    return MDL_NOMEM;
  }
  mdl_release(m);
  if (scn_open(scn.get(), file, path) != 0) {
    if (arg) *arg = path;
    return MDL_FOPEN;
  }
  ATTSET_OWNER set(as_create("domains", att_delete));
  if (!set) return MDL_NOMEM;
  PTLSET_OWNER pset;
  bool parsed = as_parse(set.get(), scn.get(), DOM_ALLTYPES, 1) == 0;
  const PIECES pcs = reading(m);
  if (parsed) pset.reset(ptl_pparse(scn.get(), &pcs));
  parsed = pset && scn_eof(scn.get(), 1) != 0;
  scn.reset();  // closes the file
  if (!parsed) {
    if (arg) *arg = path;
    return MDL_PARSE;
  }

  // After the load the numeric attributes are exactly the real ones.
  int numeric = 0;
  for (int i = 0; i < set->cnt; i++) {
    ATT *att = set->atts[i];
    if (att->type == ATT_INTEGER) att_convert(att, ATT_REAL, nullptr);
    if (att->type == ATT_REAL) numeric++;
  }
  if (numeric == 0) return MDL_ATTCNT;

  m->domcnt = set->cnt;
  m->attcnt = numeric;
  m->attset = set.release();
  m->ptlset = pset.release();
  if (derive(m) != MDL_OK) {
    mdl_release(m);
    return MDL_NOMEM;
  }
  if (nbcnt) *nbcnt = mdl_nbcnt(m);
  return MDL_OK;
}

int mdl_data(MODEL *m, FILE *file, const char *path, const DATAFMT *fmt, int nbcnt, int graph,
             const char **arg) {
  if (arg) *arg = nullptr;
  if (!m->ptlset) {
    close_stream(file);
    return MDL_NOPTLSET;
  }
  // Every attribute of the domains must have a column.  Attributes that an
  // earlier read appended for unknown column names are read when present
  // but never required: a file without them is still the right file.
  ATTSET *set = m->attset;
  for (int i = 0; i < set->cnt; i++) set->atts[i]->mark = i < m->domcnt ? 1 : 0;
  TABLE_OWNER tab(tab_create("table", set, tpl_delete));
  TABREAD_OWNER trd(tab ? trd_create() : nullptr);
  if (!trd) {
    close_stream(file);
    return MDL_NOMEM;
  }
  trd_allchs(trd.get(), fmt->record, fmt->field, fmt->blank, fmt->null, fmt->comment);
  if (trd_open(trd.get(), file, path) != 0) {
    if (arg) *arg = path;
    return MDL_FOPEN;
  }
  const PIECES pcs = reading(m);
  int r = tab_pread(tab.get(), trd.get(), fmt->names ? RD_MARKED | RD_HEADER : RD_MARKED | RD_NUMNAMES, &pcs);
  if (r < 0) {
    as_errmsg(set, m->ldmsg, sizeof m->ldmsg);  // names the reader's file: before the reader goes
    if (arg) *arg = m->ldmsg;
    return -r;
  }
  trd.reset();  // closes the file

  if (m->ptltab) {
    if (m->table != m->ptltab) tab_delete(m->table, 0);
    m->table = nullptr;
    m->objects_shown = false;
  } else {
    if (tab->cnt != m->ptlset->objects) {
      if (arg) *arg = path;
      return MDL_MISFLD;
    }
    if (take_objects(m, tab.get()) != MDL_OK) return MDL_NOMEM;
    m->objects_shown = true;
  }
  m->table = tab.release();
  return mdl_neighbours(m, nbcnt, graph);
}

int mdl_neighbours(MODEL *m, int nbcnt, int graph, const std::atomic<bool> *stop) {
  dm_delete(m->distmat);
  m->distmat = nullptr;
  const TABLE *tab = m->table ? m->table : m->ptltab;
  // A count not smaller than the records makes every pair neighbours: the
  // graph then joins each pair once, which it does without a matrix
  // (rnd_edges), so none is built (a full one would hold n^2 / 2 distances
  // that nothing reads).
  if (nbcnt <= 0 || graph != 1 || !tab || nbcnt >= tab->cnt) return MDL_OK;
  // A matrix that cannot fit would fail after minutes of paging, or
  // halfway through its rows.
  if (dm_bytes(tab->cnt, nbcnt) > mem_room()) return MDL_NBSIZE;
  DISTMAT_OWNER dm(dm_create(tab->cnt, nbcnt));
  if (!dm) return MDL_NOMEM;
  try {
    nbr_fromtab(dm.get(), tab, pool_shared(), stop);
  } catch (const std::bad_alloc &) {  // handing the rows to the pool
    return MDL_NOMEM;
  }
  if (stop && stop->load()) return MDL_OK;  // rows left unfilled: no matrix
  m->distmat = dm.release();
  return MDL_OK;
}

void mdl_release(MODEL *m) {
  if (m->table != m->ptltab) tab_delete(m->table, 0);
  m->table = nullptr;
  m->objects_shown = false;
  dm_delete(m->distmat);
  m->distmat = nullptr;
  release_ptlset(m);
}

int mdl_nbcnt(const MODEL *m) { return m->ptlset && m->ptlset->neighbours > 0 ? m->ptlset->neighbours : 0; }
