// The model files a tool is given (a description file and its object
// table): loaded as the viewer loads them from its command line, with the
// viewer's messages, and the numeric attributes found by the names a user
// gives them.
#pragma once

#include <string>

#include "map/model.h"

// Loads the cluster set from cls and the object table from data ("-": the
// standard input, "<stdin>" in messages) in the format fmt, building no
// neighbour matrix.  0, or 1 after the viewer's message for the outcome on
// one line.
int cli_load(MODEL *m, const std::string &cls, const std::string &data, const DATAFMT &fmt);

// The numeric index of the attribute a name stands for, -1 for none.  A
// column of a user's table is found by its header text too:
// memshade-cluster wrote it under that text's written name (cli/colnames.h).
int cli_numeric(const MODEL *m, const std::string &name);

// Why a name that cli_numeric does not find is none: "no attribute 'X'"
// or "not a numeric attribute: 'X'", then "; the numeric attributes are
// A, B".
std::string cli_not_numeric(const MODEL *m, const std::string &name);
