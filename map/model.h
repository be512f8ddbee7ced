// The loaded model: a cluster set with its domains, the objects it was
// built on, the displayed data table and what the map derives from them.
// Loaded from a description file and data tables exactly as the viewer
// loads them, with no display, so that the viewer, the tests and the
// command-line tools all hold the same model for the same files.
//
// Every function returns the code the viewer reports for the outcome (its
// message table's row -code), and hands back the message's argument.  Out
// of memory is returned like any other outcome: the caller decides whether
// it is fatal.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>

#include "cluster/distmat.h"
#include "cluster/ptlset.h"
#include "table/attset.h"
#include "table/table.h"
#include "util/pieces.h"

// Results.  A positive result is a read error of the data table: the
// negated code of tab_read, with the positioned message in MODEL::ldmsg.
enum {
  MDL_OK = 0,
  MDL_NOMEM = -1,     // not enough memory
  MDL_FOPEN = -2,     // the file cannot be opened; argument: its path
  MDL_PARSE = -5,     // syntax error or text after the cluster set; argument: the path
  MDL_ATTCNT = -7,    // no numeric attribute in the domains
  MDL_NOPTLSET = -8,  // a data table without a cluster set
  MDL_MISFLD = -9,    // object table with a record count other than the objects'; argument: the path
  MDL_NBSIZE = -19,   // the neighbour matrix would not fit (mem_room); no matrix, the tables kept
};

// The message of an outcome, as the viewer's alert shows it and
// memshade-render prints it: a format whose %s, where it has one, stands
// for the outcome's argument.  Any read error (> 0) has one text; a code
// that is no outcome of the loader is "unknown error".
constexpr const char *mdl_message(int code) {
  switch (code) {
    case MDL_OK: return "no error";
    case MDL_NOMEM: return "not enough memory";
    case MDL_FOPEN: return "cannot open file:\n%s";
    case MDL_PARSE: return "parse error on file:\n%s\n(see terminal output for more information)";
    case MDL_ATTCNT: return "no numeric attributes";
    case MDL_NOPTLSET: return "a cluster set must be loaded first";
    case MDL_MISFLD: return "file %s:\nmismatch in number of records";
    case MDL_NBSIZE:
      return "not enough memory for the neighbor matrix:\nit would take %s, and %s is left;\n"
             "the graph is turned off (fewer neighbors need less)";
    default: return code > 0 ? "error loading data:\n%s" : "unknown error";
  }
}

constexpr size_t FMTLEN = 80;  // characters of a data format text

// The data format: the reader's five character classes as texts with
// escape sequences, and whether the first record names the columns.
struct DATAFMT {
  int names = 1;
  char record[FMTLEN + 1] = "\\n";
  char field[FMTLEN + 1] = " ,\\t";
  char blank[FMTLEN + 1] = " \\t\\r";
  char null[FMTLEN + 1] = "?";
  char comment[FMTLEN + 1] = "#";
};

struct AXRANGE {
  double min, max;
};

// A record with nothing loaded is all null and zero.  Copying would share
// the objects, so it is not allowed.
struct MODEL {
  ATTSET *attset = nullptr;   // the domains, and attributes later reads appended
  PTLSET *ptlset = nullptr;
  TABLE *ptltab = nullptr;    // the objects (normalised when the cluster set is)
  TABLE *table = nullptr;     // the displayed table; may be ptltab itself
  bool objects_shown = false; // the displayed table is the one that gave the
                              // objects: its record j is object j (row j of
                              // the degrees), also when ptltab is its normalised copy
  DISTMAT *distmat = nullptr; // nearest neighbours of the displayed records, or null

  int attcnt = 0;              // numeric attributes
  int domcnt = 0;              // attributes of the domains; reads may append more
  const char **names = nullptr;  // numeric attribute names (owned by the ATTs)
  int *map_fwd = nullptr;      // numeric index -> attribute-set index
  AXRANGE *ranges = nullptr;   // stored axis interval per numeric index (a view's first)
  double *dists = nullptr;     // n distances, c degrees, then scales and offs
  double *scales = nullptr, *offs = nullptr;  // normalised = scale * raw + off
  int *nbids = nullptr;        // n: the pixel computation's neighbour ids

  PIECES pieces{};             // how large files are read (pool null: the shared pool)
  char ldmsg[AS_MSGSIZE] = ""; // message of the last failed data read

  MODEL() = default;
  MODEL(const MODEL &) = delete;
  MODEL &operator=(const MODEL &) = delete;
};

// The most clusters a cluster set may have to be shown.  The cost of a
// map grows with pixels x clusters, and the viewer's colours with clusters
// x shades (one colour allocation each, a round trip to the server): at
// 1000 clusters the viewer takes some 4 s to start on a file, 10 000 took
// 41 s, and memshade-render at 100 x 100 pixels 0.1 s, 0.6 s and, at
// 100 000 clusters, 7.5 s and 2.4 GB; no one tells a thousand hues apart.
constexpr int MDL_MAXCLUSTERS = 1000;

// The number of clusters of the description file at path as the first row
// of its degrees shows it, the file read no further than that row: for a
// caller that refuses a cluster set before the load releases the one it
// has.  -1 when it cannot be told (the file cannot be opened, or something
// before the row does not scan): the load then says why.  Prints nothing.
int mdl_peekclusters(const char *path);

// Loads a cluster set from the description file at path, or from file
// (named path in messages; closed by the load, unless it is the standard
// input) when that is not null.  Whatever was loaded is released first,
// so after a failure nothing is loaded; only when not even the scanner can
// be made (MDL_NOMEM) the model is left as it was.  Integer attributes become real; the numeric ones, in
// domain order, are the axis candidates (a view's first axes: view_ptlset);
// the scratch buffers are allocated and cleared.  *nbcnt (when not null)
// receives the cluster set's neighbour count (mdl_nbcnt) after a success.  Results: MDL_OK, MDL_NOMEM, MDL_FOPEN, MDL_PARSE
// (diagnostics on the standard error stream), MDL_ATTCNT.
int mdl_ptlset(MODEL *m, FILE *file, const char *path, int *nbcnt, const char **arg);

// Loads a data table from path (or file, as above) in the format fmt.  The
// first table after a cluster set becomes the object table: it must hold as
// many records as the cluster set has objects; it sets the stored axis
// intervals (a view takes them with view_ranges), and it is copied and
// normalised when the cluster set is.  A later table only replaces the
// displayed table.  Then the neighbour matrix is rebuilt (see
// mdl_neighbours).  A failure keeps the tables, the matrix and the
// intervals; the attribute set
// keeps what the read did to it (marks, widened ranges, attributes appended
// for unknown column names, which later reads take but never require).
// Results: MDL_OK, MDL_NOMEM, MDL_NOPTLSET, MDL_FOPEN, a read error (> 0,
// argument ldmsg), MDL_MISFLD, MDL_NBSIZE (the table loaded, no matrix).
// After MDL_NOMEM the model is consistent but may hold the new table
// without its copy or matrix.
int mdl_data(MODEL *m, FILE *file, const char *path, const DATAFMT *fmt, int nbcnt, int graph,
             const char **arg);

// Releases the neighbour matrix and, when nbcnt > 0 and graph is 1, builds
// one with nbcnt neighbours over the displayed table (the object table when
// there is none), with the distances over the attributes marked now, its
// rows on the shared worker pool.  With nbcnt not smaller than the records
// there is no matrix either: every pair is then joined (see rnd_edges).
// A matrix larger than the memory left (dm_bytes over mem_room) is refused
// before it is allocated.  MDL_OK, or MDL_NBSIZE or MDL_NOMEM with no
// matrix.  When stop (null: none) is set during the build, the build is
// abandoned: no matrix, MDL_OK.
int mdl_neighbours(MODEL *m, int nbcnt, int graph, const std::atomic<bool> *stop = nullptr);

// Releases everything loaded; the record is empty afterwards but for the
// last message, which stays as it was.
void mdl_release(MODEL *m);

// The cluster set's neighbour count as the map takes it: 0 (all objects)
// when it names none or no cluster set is loaded.
int mdl_nbcnt(const MODEL *m);

// Releases the model when it goes out of scope.
struct MODEL_GUARD {
  MODEL *m;
  ~MODEL_GUARD() { mdl_release(m); }
};
