// The worker pool: every task runs exactly once on a valid worker, batches
// follow one another, and the thread count comes from MEMSHADE_THREADS.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "util/pool.h"

namespace {

TEST(Pool, EveryTaskOnceOnAValidWorker) {
  for (int threads : {1, 2, 3, 16}) {
    POOL *p = pool_create(threads);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(pool_size(p), threads);
    for (int tasks : {0, 1, 2, 7, 1000}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks));
      std::vector<std::atomic<int>> active(static_cast<size_t>(threads));
      std::atomic<bool> overlap{false}, bad_worker{false};
      pool_run(p, tasks, [&](int t, int w) {
        if (w < 0 || w >= threads) {
          bad_worker = true;
          return;
        }
        if (active[static_cast<size_t>(w)].fetch_add(1) != 0) overlap = true;
        runs[static_cast<size_t>(t)]++;
        active[static_cast<size_t>(w)]--;
      });
      for (int t = 0; t < tasks; t++) EXPECT_EQ(runs[static_cast<size_t>(t)], 1) << threads << " " << t;
      EXPECT_FALSE(overlap);
      EXPECT_FALSE(bad_worker);
    }
    pool_delete(p);
  }
}

// beside() runs once on the calling thread, and the tasks still run once
// each; with workers it runs before the caller takes a task (the tasks
// wait for it), with none (or one task) after the tasks.
TEST(Pool, BesideRunsOnTheCallerBeforeItTakesTasks) {
  for (int threads : {1, 4}) {
    POOL *p = pool_create(threads);
    for (int tasks : {0, 1, 200}) {
      const bool gate = threads > 1 && tasks > 1;
      std::vector<std::atomic<int>> runs(static_cast<size_t>(tasks));
      std::atomic<int> done{0}, unreleased{0};
      std::atomic<bool> released{false};
      int besides = 0, seen = -1;
      bool on_caller = true;
      const std::thread::id caller = std::this_thread::get_id();
      pool_run(
          p, tasks,
          [&](int t, int) {
            // Gated tasks wait for beside, for a second at most.
            for (int i = 0; gate && !released && i < 1000; i++)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (gate && !released) unreleased++;
            runs[static_cast<size_t>(t)]++;
            done++;
          },
          [&] {
            besides++;
            on_caller = std::this_thread::get_id() == caller;
            seen = done.load();
            released = true;
          });
      EXPECT_EQ(besides, 1);
      EXPECT_TRUE(on_caller);
      EXPECT_EQ(unreleased, 0);
      for (int t = 0; t < tasks; t++) EXPECT_EQ(runs[static_cast<size_t>(t)], 1);
      EXPECT_EQ(seen, gate ? 0 : tasks);  // with no worker the tasks ran first
    }
    pool_delete(p);
  }
}

TEST(Pool, ManyBatchesInARow) {
  POOL *p = pool_create(4);
  long long sum = 0;
  for (int b = 0; b < 2000; b++) {
    std::vector<int> out(33);
    pool_run(p, 33, [&](int t, int) { out[static_cast<size_t>(t)] = t + b; });
    for (int v : out) sum += v;
  }
  // sum over b of (0 + ... + 32) + 33 b
  EXPECT_EQ(sum, 2000LL * 528 + 33LL * 1999 * 2000 / 2);
  pool_delete(p);
}

// Two threads running batches on one pool at once (the viewer's repaint
// thread and its toolkit thread) take turns: every task of each runs once.
TEST(Pool, CallersOnTwoThreadsTakeTurns) {
  POOL *p = pool_create(4);
  auto batches = [p](long long *sum) {
    for (int b = 0; b < 500; b++) {
      std::vector<int> out(33, -1);
      pool_run(p, 33, [&](int t, int) { out[static_cast<size_t>(t)] += t + 1; });
      for (int v : out) *sum += v;
    }
  };
  long long a = 0, b = 0;
  std::thread other(batches, &b);
  batches(&a);
  other.join();
  EXPECT_EQ(a, 500LL * 528);
  EXPECT_EQ(b, 500LL * 528);
  pool_delete(p);
}

// A task that starts another run would deadlock or share the task counter:
// the assertion stops it, on the caller's serial path and on the workers
// alike.  (Assertions are on in the sanitizer build that make check runs.)
TEST(PoolDeathTest, RunFromInsideATaskIsStopped) {
#ifdef NDEBUG
  GTEST_SKIP() << "assertions are off in this build";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    EXPECT_DEATH(
        {
          POOL *p = pool_create(threads);
          pool_run(p, 8, [&](int, int) { pool_run(p, 2, [](int, int) {}); });
        },
        "pool_run called from inside a task");
  }
}

// A task that throws on a worker (or on the caller) does not end the
// program: the batch stops taking tasks, and its first exception reaches
// the caller of pool_run once the running tasks are done.  The pool works
// on afterwards.
TEST(Pool, AnExceptionInATaskReachesTheCaller) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    POOL *p = pool_create(threads);
    for (int bad : {0, 1, 999}) {
      std::atomic<int> ran{0};
      bool caught = false;
      try {
        pool_run(p, 1000, [&](int t, int) {
          ran++;
          if (t == bad) throw std::bad_alloc();
        });
      } catch (const std::bad_alloc &) {
        caught = true;
      }
      EXPECT_TRUE(caught) << bad;
      EXPECT_LE(ran.load(), 1000);
      std::atomic<int> after{0};
      pool_run(p, 100, [&](int, int) { after++; });
      EXPECT_EQ(after.load(), 100);
    }
    pool_delete(p);
  }
}

// The workers block the signals a user ends a program by, so that those
// reach the caller's thread; the caller's own mask is left as it was.
TEST(Pool, WorkersBlockTheUsersSignals) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  POOL *p = pool_create(4);
  std::atomic<int> unblocked{0}, on_workers{0};
  pool_run(p, 64, [&](int, int worker) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));  // room for the workers to wake
    if (worker == 0) return;
    on_workers++;
    sigset_t m;
    pthread_sigmask(SIG_SETMASK, nullptr, &m);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
      if (!sigismember(&m, sig)) unblocked++;
  });
  pool_delete(p);
  EXPECT_EQ(unblocked.load(), 0);
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig));
  if (on_workers == 0) GTEST_SKIP() << "no task ran on a worker";
}

TEST(Pool, ThreadCountFromTheEnvironment) {
  struct Case {
    const char *value;
    int want;  // 0: the hardware's count
  };
  const Case cases[] = {{"1", 1}, {"3", 3}, {"99999", 1024}, {"0", 0}, {"-2", 0}, {"4x", 0}, {"", 0}};
  const char *old = std::getenv("MEMSHADE_THREADS");
  std::string saved = old ? old : "";
  unsetenv("MEMSHADE_THREADS");
  const char *invalid = "unset";
  int hw = pool_default_threads(&invalid);
  EXPECT_GE(hw, 1);
  EXPECT_EQ(invalid, nullptr);
  for (const Case &c : cases) {
    setenv("MEMSHADE_THREADS", c.value, 1);
    EXPECT_EQ(pool_default_threads(&invalid), c.want ? c.want : hw) << '"' << c.value << '"';
    // Only a value that is set and not taken is reported; empty is unset.
    const bool bad = c.want == 0 && *c.value;
    EXPECT_EQ(invalid ? std::string(invalid) : "(none)", bad ? c.value : "(none)");
  }
  if (old) setenv("MEMSHADE_THREADS", saved.c_str(), 1);
  else unsetenv("MEMSHADE_THREADS");
}

}  // namespace
