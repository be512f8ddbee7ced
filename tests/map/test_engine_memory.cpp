// The map engine short of memory: when the buffers of a call cannot be
// had, it does the area in smaller parts on all its workers and gives
// rnd_area's pixels, and the axis values rnd_area leaves; only what it
// derives from the model, when that cannot be had, sends it to the
// literal path.  The allocations of this test program go through the
// operator new below, which refuses every request from a size on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "map/engine.h"
#include "synthetic.h"

namespace {

std::atomic<size_t> refuse_from{SIZE_MAX};  // bytes from which a request is refused
std::atomic<long> refused{0};

void *take(size_t n, size_t align) {
  if (n >= refuse_from.load()) {
    refused++;
    throw std::bad_alloc();
  }
  void *p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void *operator new(size_t n) { return take(n, 0); }
void *operator new[](size_t n) { return take(n, 0); }
void *operator new(size_t n, std::align_val_t a) { return take(n, static_cast<size_t>(a)); }
void *operator new[](size_t n, std::align_val_t a) { return take(n, static_cast<size_t>(a)); }
void *operator new(size_t n, const std::nothrow_t &) noexcept {
  try {
    return take(n, 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void *operator new(size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
  try {
    return take(n, static_cast<size_t>(a));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
void *operator new[](size_t n, std::align_val_t a, const std::nothrow_t &t) noexcept { return operator new(n, a, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

// Refuses requests of at least `bytes` while it lives.
struct Short {
  explicit Short(size_t bytes) {
    refused = 0;
    refuse_from = bytes;
  }
  ~Short() { refuse_from = SIZE_MAX; }
};

// 1000 objects in clumps, three clusters, over a wide map, with the
// literal pixels and the values left behind of an area of it.
class Wide : public ::testing::Test {
 protected:
  static constexpr int MW = 3000, MH = 16;
  Wide() : m_(1000, 3, 4, MW, MH, 99) {}
  std::vector<RNDPIX> literal(int k, RNDRECT a, float *h, float *v) {
    RNDCTX c = m_.ctx(k);
    std::vector<RNDPIX> px(static_cast<size_t>(a.w) * a.h);
    rnd_area(&c, &m_.g, a, px.data());
    *h = m_.hval(), *v = m_.vval();
    return px;
  }
  int engine(ENGINE *e, int k, RNDRECT a, std::vector<RNDPIX> *px, float *h, float *v) {
    RNDCTX c = m_.ctx(k);
    px->assign(static_cast<size_t>(a.w) * a.h, RNDPIX{-1, -1});
    m_.syn.set->atts[SYN_X]->inst.f = m_.syn.set->atts[SYN_Y]->inst.f = -1;
    int r = eng_area(e, &c, &m_.g, a, px->data(), nullptr, pool_of(4));
    *h = m_.hval(), *v = m_.vval();
    return r;
  }
  SynMap m_;
};

TEST_F(Wide, ShortOfBuffersTheAreaGoesInPartsOnAllWorkers) {
  struct Case {
    const char *label;
    bool closed;  // the closed form on
    int k;
    RNDRECT area;
  };
  const Case cases[] = {
      {"closed form", true, 0, {0, 0, MW, MH}},
      {"exact sums", false, 0, {3, 5, MW - 7, 9}},
      {"one row", false, 0, {0, 15, MW, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (!c.closed) setenv("MEMSHADE_ENGINE", "literal", 1);
    ENGINE_OWNER e(eng_create());
    unsetenv("MEMSHADE_ENGINE");
    ASSERT_NE(e, nullptr);
    float wh, wv, gh, gv;
    std::vector<RNDPIX> want = literal(c.k, c.area, &wh, &wv), got;
    // What the engine derives from the model (some 24 kB of weights) is
    // made first; then no request of 40 kB is granted: a row of costs of
    // 3000 pixels and the area's own buffers are more, a worker's piece of
    // the objects (32 kB) is less.
    ASSERT_EQ(engine(e.get(), c.k, {0, 0, 8, 1}, &got, &gh, &gv), ENG_FAST);
    got.resize(want.size());  // the test's own buffer
    int r;
    {
      Short s(40 << 10);
      r = engine(e.get(), c.k, c.area, &got, &gh, &gv);
      EXPECT_GT(refused.load(), 0);
    }
    EXPECT_EQ(r, ENG_FAST);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(RNDPIX) * want.size()), 0);
    EXPECT_EQ(gh, wh);
    EXPECT_EQ(gv, wv);
    // With the buffers to be had again, the engine is as before.
    EXPECT_EQ(engine(e.get(), c.k, c.area, &got, &gh, &gv), ENG_FAST);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(RNDPIX) * want.size()), 0);
  }
}

TEST_F(Wide, WhatIsDerivedCannotBeHadTheLiteralPathRuns) {
  ENGINE_OWNER e(eng_create());
  ASSERT_NE(e, nullptr);
  const RNDRECT a{100, 20, 30, 9};
  float wh, wv, gh, gv;
  std::vector<RNDPIX> want = literal(0, a, &wh, &wv), got(want.size());
  int r;
  {
    Short s(16 << 10);  // the weights of 1000 objects are more
    r = engine(e.get(), 0, a, &got, &gh, &gv);
  }
  EXPECT_EQ(r, ENG_LITERAL);
  EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(RNDPIX) * want.size()), 0);
  EXPECT_EQ(gh, wh);
  EXPECT_EQ(gv, wv);
  EXPECT_EQ(engine(e.get(), 0, a, &got, &gh, &gv), ENG_FAST);
}

}  // namespace
