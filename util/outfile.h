// Output files that appear whole and true or not at all, and a failed or
// interrupted run that never costs the user the file that stood there.
//
// What an output is, by what its name leads to:
//   - a regular file, or a name not yet taken: replaced.  The data goes to
//     a temporary file ".NAME.tmpXXXXXX" beside it, made with the mode (and
//     the owner and group, where the process may set them) of the file it
//     replaces, or 0666 less the umask for a new one, and renamed over it
//     only on commit.  A file with other hard links is refused: replacing
//     it would part them, and writing it in place could not be undone.
//   - a symbolic link: followed, to any depth; the file it leads to is
//     replaced in its own directory and the link stays.  A link that leads
//     nowhere yet makes its target.
//   - a character device, a FIFO, or "-" (the standard output): written to
//     directly, never replaced.  What is written there cannot be taken
//     back, so an output set writes them before it renames anything.
//   - a directory, a block device, a socket: refused.
//
// An output set (OUTSET) commits its files all or nothing: every stream is
// finished first (a failed write, flush or close abandons them all), then
// each existing file is kept aside under a second name (a hard link where
// the file system has them, otherwise a rename), each temporary is renamed
// into place, and the asides are removed.  Should a rename fail, every file
// already renamed gets its old version back (or goes, when there was none),
// so the outputs are exactly as before.  A single OUTFILE (outf_open ...
// outf_commit) is the same with one file.
//
// One writer per output: from outs_add (or outf_open) to the commit or the
// abandon, a regular output is locked by an advisory lock (fcntl, of the
// open file) on a file ".NAME.lock" beside it, which holds the holder's
// pid and exists only that long.  A second writer of the same file, in
// this process or another, fails at once; its message names the process
// that holds the lock.  Creating the lock file is also the check that the
// directory takes new files, made before any work.  A lock file a killed
// process left is taken over.  A process that exits (exit(), past the
// destructors) removes its temporaries and lock files; a child after
// fork() leaves its parent's alone.
//
// Signals: the first output installs handlers for SIGINT, SIGTERM, SIGHUP
// and SIGPIPE, each only where its action is the default one (an ignored
// SIGHUP under nohup stays ignored): the handler removes every temporary
// and lock file of the process and then lets the signal end the process
// with its default action (status 128 + n in a shell).  A default SIGXFSZ is
// ignored, so that a file size limit is a write error (EFBIG) like a full
// disk.  The renames of a commit run with these signals blocked; one that
// arrives meanwhile has every output put back before the process ends.
//
// Errors: the reason of a failure is the errno of the call that failed,
// taken when and where it failed (each stream's writes keep their own, on
// whichever thread they are made); messages name the output as given.
//
// Thread contract: an OUTFILE or OUTSET is used by one thread at a time,
// except that different files of one set may be written and finished on
// different threads at once.  The signal handlers are process-wide.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct OUTREG;  // an entry of the files the signal handlers remove

struct OUTFILE {
  FILE *fp = nullptr;  // write here between opening and finishing
  std::string path;    // the output as named

  // The writer's own state.
  enum Kind { NONE, REPLACE, DIRECT, STDOUT } kind = NONE;
  std::string target;  // REPLACE: the file replaced (links followed); DIRECT: what is opened
  std::string tmp;     // REPLACE: the temporary beside target, once made
  std::string aside;   // REPLACE: the old version's second name during a commit
  bool existed = false;
  struct stat old{};           // the file replaced, when it existed
  int fd = -1;                 // what fp writes to
  int lockfd = -1;
  OUTREG *tmpreg = nullptr, *lockreg = nullptr;
  std::atomic<int> err{0};     // errno of the first failed call; 0: none
  std::string detail;          // the reason when it is more than strerror(err)
  bool nomem = false;          // failed for want of memory
  bool finished = false;       // the stream is closed and its data complete
};

// Checks, locks and opens path for writing: 0, or -1 with errno set and
// outf_message saying why.  The data is written to f->fp.
int outf_open(OUTFILE *f, const std::string &path);

// Marks f as failed with the reason e (an errno), unless a failure was
// recorded first: for a writer that gave up on its own (a library that
// stopped) rather than on a failed write.  Any thread.
void outf_fail(OUTFILE *f, int e);

// Flushes and closes f->fp, leaving the temporary for the commit: 0, or -1
// (errno set) when a write, the flush or the close failed.  May run on
// another thread than the writes.
int outf_finish(OUTFILE *f);

// Finishes the stream if need be, puts the file into place and unlocks it.
// 0, or -1 with errno set; the output is then as it was before.
int outf_commit(OUTFILE *f);

// Closes and removes the temporary file and the lock, without touching
// the output.  Safe on a file never opened, failed or committed.
void outf_abandon(OUTFILE *f);

// Why the last call on f failed: "not enough memory", or "cannot write
// PATH: REASON" (the standard output named as such).
std::string outf_message(const OUTFILE *f);

// The REASON of outf_message alone (f->nomem: "not enough memory"), for a
// caller whose message words the rest its own way.
std::string outf_reason(const OUTFILE *f);

// Abandons whatever is still open when it goes out of scope.
struct OUTFILE_GUARD {
  OUTFILE *f;
  ~OUTFILE_GUARD() { outf_abandon(f); }
};

// --- Output sets -----------------------------------------------------------
//
// A tool names all its outputs before it reads its input (outs_add: each
// checked and locked), opens each when it writes it, and commits them all
// at the end; whatever leaves the set uncommitted (an error, an exception,
// an early return) abandons them all when it is destroyed.
//
//   OUTSET out;
//   OUTFILE *cls = outs_add(&out, "m.cls"), *tab = ...;   // null: outs_message
//   ... read, compute ...
//   outs_open(&out, cls); write to cls->fp; outs_open(&out, tab); ...
//   if (outs_commit(&out) != 0) report outs_message(&out);

struct OUTSET {
  std::vector<std::unique_ptr<OUTFILE>> files;
  std::string message;  // outs_message's text after a failure ("": out of memory)
  OUTSET() = default;
  OUTSET(const OUTSET &) = delete;
  OUTSET &operator=(const OUTSET &) = delete;
  ~OUTSET();
};

// Checks path as an output (what it is, that it may be written, that its
// directory takes new files) and locks it.  The file's entry, or null
// after a failure (outs_message says why; the set is otherwise unchanged).
OUTFILE *outs_add(OUTSET *s, const std::string &path);

// Makes f's temporary file (or opens the device, FIFO or standard output)
// and sets f->fp: 0, or -1 after a failure (outs_message).
int outs_open(OUTSET *s, OUTFILE *f);

// Whether a write, finish or open of any file of the set has failed, so
// that writing the others can stop.
bool outs_failed(const OUTSET *s);

// Puts every file of the set into place, all or none: 0, or -1 after a
// failure (outs_message names the file and the reason), every output then
// as it was.  The set is empty afterwards.
int outs_commit(OUTSET *s);

// Abandons every file of the set (outf_abandon); the set is empty.
void outs_abandon(OUTSET *s);

// The message of the last failure: outf_message of the file at fault.
const std::string &outs_message(const OUTSET *s);
