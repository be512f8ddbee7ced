// Prototype-less fuzzy cluster sets: the membership degrees of the objects
// they were built on, and the parameters that derive the degrees of a new
// point from its distances to those objects.
#pragma once

#include "cluster/scanner.h"
#include "util/pieces.h"

struct PTLSET {
  int clusters;      // c, degrees per row (>= 1)
  int objects;       // n, rows (>= 1)
  int neighbours;    // k nearest objects used, 0 for all (>= 0)
  int normalized;    // built on normalised attribute values
  double msexp;      // membership exponent alpha (> 0)
  double msoff;      // membership offset beta
  double trexp;      // transformation exponent gamma (>= 0; 0 = crisp)
  double **rows;     // n row pointers into degrees
  double *degrees;   // n * c degrees in [0, 1], row after row
};

// Reads "ptlset = { params = ...; msdegs = { {..}, .. }; };" from the
// current token on.  The new set, or null after the first error (reported
// through scn_error).
PTLSET *ptl_parse(SCANNER *scn);

// ptl_parse that reads the rows of degrees of a large regular file in
// pieces on pcs's pool (util/pieces.h): the same cluster set, the same
// diagnostic and the same scanner afterwards, for any number of threads and
// any piece size.  With pcs null, or one that allows no pieces, ptl_parse.
PTLSET *ptl_pparse(SCANNER *scn, const PIECES *pcs);
void ptl_delete(PTLSET *pset);

// Membership degrees of a point from its squared distances: to all n
// objects (k == 0 or |k| >= n), or to the |k| nearest with their object
// indices in ids (which must then be given).  Writes c degrees to out;
// returns the winning cluster.  pset holds at least one cluster and object,
// as ptl_parse makes it.
int ptl_exec(const PTLSET *pset, const double *dists, const int *ids, int k, double *out);

// The last steps of ptl_exec, for callers that sum the costs themselves:
// from the c costs of a point (each cluster's sum over the objects it
// consults), its membership degrees in place; returns the winning cluster.
// Requires c >= 1.
int ptl_degrees(const PTLSET *pset, double *costs);
