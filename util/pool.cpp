// Worker pool: threads wait on a condition variable for a new batch, then
// claim task numbers from a shared counter until the batch is exhausted.
#include "util/pool.h"

#include <pthread.h>

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/numconv.h"

struct POOL {
  std::vector<std::thread> threads;
  std::mutex turn;  // held by the pool_run in progress: callers on other threads wait their turn
  std::mutex mu;
  std::condition_variable start, done;
  const POOLFN *fn = nullptr;
  int tasks = 0;
  std::atomic<int> next{0};
  unsigned batch = 0;   // bumped for every pool_run; workers wait for a change
  int busy = 0;         // workers still inside the current batch
  bool quit = false;
  std::exception_ptr thrown;  // the batch's first exception (under mu)
};

namespace {

// Whether this thread is running a task of some pool_run, which must not
// start another one: the caller would wait for workers that may be waiting
// for it (and two runs would share one task counter).
thread_local bool in_task = false;

// Marks the thread as inside tasks for its scope.
struct TaskScope {
  TaskScope() { in_task = true; }
  ~TaskScope() { in_task = false; }
  TaskScope(const TaskScope &) = delete;
  TaskScope &operator=(const TaskScope &) = delete;
};

// Runs tasks until none is left.  An exception is kept for the caller and
// takes the remaining tasks from everyone, so that the batch ends soon.
void drain(POOL *p, const POOLFN &fn, int tasks, int worker) {
  TaskScope scope;
  try {
    for (int t; (t = p->next.fetch_add(1, std::memory_order_relaxed)) < tasks;) fn(t, worker);
  } catch (...) {
    p->next.store(tasks, std::memory_order_relaxed);
    std::lock_guard lk(p->mu);
    if (!p->thrown) p->thrown = std::current_exception();
  }
}

void worker_main(POOL *p, int worker) {
  unsigned seen = 0;
  for (;;) {
    const POOLFN *fn;
    int tasks;
    {
      std::unique_lock lk(p->mu);
      p->start.wait(lk, [&] { return p->quit || p->batch != seen; });
      if (p->quit) return;
      seen = p->batch;
      fn = p->fn;
      tasks = p->tasks;
    }
    drain(p, *fn, tasks, worker);
    std::lock_guard lk(p->mu);
    if (--p->busy == 0) p->done.notify_one();
  }
}

}  // namespace

POOL *pool_create(int threads) {
  if (threads <= 0) threads = pool_default_threads();
  auto *p = new (std::nothrow) POOL;
  if (!p) return nullptr;
  // The workers start with the signals a user ends a program by blocked.
  sigset_t user, old;
  sigemptyset(&user);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&user, sig);
  pthread_sigmask(SIG_BLOCK, &user, &old);
  for (int i = 1; i < threads; i++) {
    try {
      p->threads.emplace_back(worker_main, p, i);
    } catch (...) {
      break;  // fewer threads than asked: still correct, only slower
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return p;
}

void pool_delete(POOL *p) {
  if (!p) return;
  {
    std::lock_guard lk(p->mu);
    p->quit = true;
  }
  p->start.notify_all();
  for (std::thread &t : p->threads) t.join();
  delete p;
}

int pool_size(const POOL *p) { return 1 + static_cast<int>(p->threads.size()); }

void pool_run(POOL *p, int tasks, const POOLFN &fn) { pool_run(p, tasks, fn, nullptr); }

void pool_run(POOL *p, int tasks, const POOLFN &fn, const std::function<void()> &beside) {
  assert(!in_task && "pool_run called from inside a task");
  if (p->threads.empty() || tasks <= 1) {
    {
      TaskScope scope;
      for (int t = 0; t < tasks; t++) fn(t, 0);  // an exception leaves as it is
    }
    if (beside) beside();
    return;
  }
  // One batch at a time: its task counter and its workers are the pool's.
  std::lock_guard turn(p->turn);
  {
    std::lock_guard lk(p->mu);
    p->fn = &fn;
    p->tasks = tasks;
    p->next.store(0, std::memory_order_relaxed);
    p->busy = static_cast<int>(p->threads.size());
    p->batch++;
  }
  p->start.notify_all();
  // beside's exception, like a task's, waits for the workers to be done.
  std::exception_ptr own;
  if (beside) {
    try {
      beside();
    } catch (...) {
      own = std::current_exception();
      p->next.store(tasks, std::memory_order_relaxed);
    }
  }
  drain(p, fn, tasks, 0);
  std::unique_lock lk(p->mu);
  p->done.wait(lk, [&] { return p->busy == 0; });
  p->fn = nullptr;
  std::exception_ptr e = std::exchange(p->thrown, nullptr);
  lk.unlock();
  if (own) std::rethrow_exception(own);
  if (e) std::rethrow_exception(e);
}

int pool_default_threads(const char **invalid) {
  if (invalid) *invalid = nullptr;
  if (const char *s = std::getenv("MEMSHADE_THREADS"); s && *s) {
    char *end = nullptr;
    long v = num_strtol(s, &end, 10);
    if (end != s && *end == '\0' && v > 0) return v > 1024 ? 1024 : static_cast<int>(v);
    if (invalid) *invalid = s;
  }
  unsigned h = std::thread::hardware_concurrency();
  return h ? static_cast<int>(h > 1024 ? 1024 : h) : 1;
}

POOL *pool_shared() {
  static POOL *shared = [] {
    static POOL serial;  // no thread, nothing allocated
    POOL *p = pool_create(0);
    return p ? p : &serial;
  }();
  return shared;
}
