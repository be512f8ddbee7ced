// A pool of worker threads for data-parallel loops: the map engine's rows,
// the clustering tool's records.  One pool lives as long as the program;
// `pool_run` hands out task numbers 0 .. tasks-1 to the calling thread and
// the workers until all are done, then returns.
//
// The workers block SIGINT, SIGTERM and SIGHUP: those signals reach a
// thread of the program's own (its main thread), never a worker, so that a
// thread that blocks them for a moment (util/outfile.h, around its renames)
// finds them pending rather than taken elsewhere.
//
// Determinism is the caller's part: a task must write only its own outputs
// (and per-worker scratch picked by `worker`), so the result never depends
// on which thread ran which task, nor on the number of threads.
#pragma once

#include <functional>

struct POOL;

// A pool of `threads` threads in all, the calling one included (so 1 runs
// everything on the caller and starts no thread).  threads <= 0 means
// pool_default_threads().  Null when no thread can be started; a pool with
// fewer threads than asked may be returned when only some start.
POOL *pool_create(int threads);
void pool_delete(POOL *pool);

// Threads of the pool, the caller included: 1 .. n.
int pool_size(const POOL *pool);

// Runs fn(task, worker) for every task in 0 .. tasks-1, each exactly once;
// worker is in 0 .. pool_size-1 and no two tasks run at once on the same
// worker.  Tasks are taken in increasing order, one at a time.  Blocks until
// every task has finished.  Must not be called from inside a task (of any
// pool): asserted.  Callers on different threads (the viewer's repaint
// thread and its toolkit thread) take turns: a batch waits until the one in
// progress has finished.
//
// A task that throws (std::bad_alloc, typically) ends the batch early: the
// tasks not yet begun are skipped, and once the running ones are done the
// first exception thrown is thrown again here, on the caller's thread, as
// if the tasks had run there.  It never escapes on a worker.
using POOLFN = std::function<void(int task, int worker)>;
void pool_run(POOL *pool, int tasks, const POOLFN &fn);

// pool_run that first runs beside() on the calling thread while the
// workers start on the tasks, for work of the caller's own; then the
// caller takes the tasks that are left.  With no worker thread, or a
// single task, the tasks run first and beside() after them.  beside must
// not touch what the tasks touch, and must end without their help.  An
// exception of beside ends the batch as a task's does, and is the one
// thrown again.
void pool_run(POOL *pool, int tasks, const POOLFN &fn, const std::function<void()> &beside);

// The number of threads to use: MEMSHADE_THREADS when it holds a positive
// integer (capped at 1024), otherwise the hardware's thread count (1 when
// unknown).  An empty MEMSHADE_THREADS counts as unset.  When invalid is
// given, *invalid is the text of a MEMSHADE_THREADS that is set but not
// such an integer ("0", "four"), null otherwise, so that a tool can say
// which value it did not take.
int pool_default_threads(const char **invalid = nullptr);

// The program's shared pool, created on first use with
// pool_default_threads() threads; never null: when not even the pool's
// record can be allocated, a serial pool that needs no memory serves.
// Not thread-safe on its first call: call it once from the main thread
// before any concurrency.
POOL *pool_shared();
