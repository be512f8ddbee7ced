// Output files that appear whole or not at all: the data goes to a
// temporary file beside the target, which is renamed over the target only
// once everything is written and flushed.  A failed or abandoned write
// removes the temporary file, so a reader never sees a partial result.
#pragma once

#include <cstdio>
#include <string>

struct OUTFILE {
  FILE *fp = nullptr;      // write here between outf_open and outf_commit
  std::string path;        // the target
  std::string tmp;         // the temporary file beside it
};

// Opens a temporary file in the target's directory (mode 0666 less the
// umask, like fopen).  0, or -1 with errno set when it cannot be created.
int outf_open(OUTFILE *f, const std::string &path);

// Flushes, closes and renames the temporary file to the target.  0, or -1
// (errno set) when any write, the close or the rename failed; the temporary
// file is then removed.
int outf_commit(OUTFILE *f);

// Closes and removes the temporary file without touching the target.  Safe
// to call on a file that was never opened or is already committed.
void outf_abandon(OUTFILE *f);

// Abandons whatever is still open when it goes out of scope.
struct OUTFILE_GUARD {
  OUTFILE *f;
  ~OUTFILE_GUARD() { outf_abandon(f); }
};
