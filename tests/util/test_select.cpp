// The bounded selection and its sorts against std::stable_sort of every
// entry: the same first m, in the same order and bits, for short and long
// lists (both sides of SEL_SORTED and SEL_RADIX), entries in any order of
// arrival, many equal keys, infinite, negative and zero keys, and the
// inputs that are hard on a quicksort.
#include "util/select.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct Entry {
  double key;
  int id;
};

// The first m of the entries, by a plain sort of all of them: by key,
// equal keys by descending id.
template <bool Near>
std::vector<Entry> reference(std::vector<Entry> all, int m) {
  std::stable_sort(all.begin(), all.end(), [](const Entry &a, const Entry &b) {
    if (a.key != b.key) return Near ? a.key < b.key : a.key > b.key;
    return a.id > b.id;
  });
  all.resize(std::min<size_t>(all.size(), static_cast<size_t>(m)));
  return all;
}

// Keys drawn from few values (ties everywhere), or from many, with ids
// 0 .. n-1 in a shuffled, ascending or descending order of arrival.
std::vector<Entry> stream(std::mt19937 &rng, int n, int values, int arrival) {
  std::vector<Entry> s(static_cast<size_t>(n));
  std::uniform_int_distribution<int> pick(0, values - 1);
  for (int i = 0; i < n; i++) s[i] = {pick(rng) * 0.25, i};
  if (arrival == 0) std::shuffle(s.begin(), s.end(), rng);
  if (arrival == 2) std::reverse(s.begin(), s.end());
  return s;
}

// The selection of s's first m, sorted in place (buf null) or by radix.
template <bool Near>
std::string check_select(const std::vector<Entry> &s, int m, SELBUF *buf = nullptr) {
  std::vector<double> key(static_cast<size_t>(m), -7);
  std::vector<int> id(static_cast<size_t>(m), -7);
  SELECT<Near> sel(key.data(), id.data(), m);
  for (const Entry &e : s) {
    const bool could = !sel.full() || sel_before<Near>(e.key, e.id, sel.last_key(), sel.last_id());
    if (sel.offer(e.key, e.id) != could) return "offer's answer";
  }
  const std::vector<Entry> want = reference<Near>(s, m);
  if (buf) sel_reserve(buf, m);
  if (sel.finish(buf) != static_cast<int>(want.size())) return "count";
  for (size_t q = 0; q < want.size(); q++)
    if (std::memcmp(&key[q], &want[q].key, sizeof(double)) != 0 || id[q] != want[q].id)
      return "entry " + std::to_string(q);
  return "";
}

TEST(Select, FirstEntriesInOrderWhateverTheArrival) {
  std::mt19937 rng(31);
  SELBUF buf;
  for (int n : {1, 2, 17, 47, 48, 49, 50, 120, 1000, 3000}) {
    for (int values : {1, 3, 40, 1 << 20})
      for (int arrival : {0, 1, 2}) {
        const std::vector<Entry> s = stream(rng, n, values, arrival);
        for (int m : {1, 2, 5, SEL_SORTED - 1, SEL_SORTED, SEL_SORTED + 1, 100, n / 2, n - 2, n - 1, n, n + 7}) {
          if (m < 1) continue;
          const std::string what = "n " + std::to_string(n) + " values " + std::to_string(values) +
                                   " arrival " + std::to_string(arrival) + " m " + std::to_string(m);
          EXPECT_EQ(check_select<true>(s, m), "") << what << " nearest";
          EXPECT_EQ(check_select<false>(s, m), "") << what << " farthest";
          EXPECT_EQ(check_select<true>(s, m, &buf), "") << what << " nearest, radix";
          EXPECT_EQ(check_select<false>(s, m, &buf), "") << what << " farthest, radix";
        }
      }
  }
}

// Infinite and negative keys, and -0 and +0, which are equal (ordered by
// index) and keep their bits; long enough for the radix sort.
TEST(Select, InfiniteNegativeAndZeroKeys) {
  const double inf = std::numeric_limits<double>::infinity();
  const double odd[] = {inf, 0.0, -inf, -0.0, 1.0, -2.5, 0x1p-1074, -0x1p-1074};
  std::vector<Entry> s;
  std::mt19937 rng(5);
  for (int i = 0; i < 2 * SEL_RADIX; i++) s.push_back({odd[rng() % 8], i});
  std::shuffle(s.begin(), s.end(), rng);
  SELBUF buf;
  for (int m : {1, 3, SEL_RADIX, 2 * SEL_RADIX - 1, 2 * SEL_RADIX}) {
    EXPECT_EQ(check_select<true>(s, m), "") << m;
    EXPECT_EQ(check_select<false>(s, m), "") << m;
    EXPECT_EQ(check_select<true>(s, m, &buf), "") << m << " radix";
    EXPECT_EQ(check_select<false>(s, m, &buf), "") << m << " radix";
  }
}

// Sorted, reversed, organ-pipe, sawtooth and constant keys, by sel_sort,
// the heapsort it falls back on, and the radix sort.
TEST(Select, SortsTheHardInputs) {
  const int n = 10000;  // past 8192: the radix sort's long digits
  std::vector<std::vector<double>> inputs(6);
  for (int i = 0; i < n; i++) {
    inputs[0].push_back(i);
    inputs[1].push_back(n - i);
    inputs[2].push_back(i < n / 2 ? i : n - i);
    inputs[3].push_back(i % 17);
    inputs[4].push_back(1.5);
    inputs[5].push_back((i * 7919) % 101 * 0.5);
  }
  SELBUF buf;
  for (size_t c = 0; c < inputs.size(); c++)
    for (int how = 0; how < 3; how++) {
      std::vector<Entry> all;
      std::vector<double> key = inputs[c];
      std::vector<int> id(n);
      std::iota(id.begin(), id.end(), 0);
      if (c == 5) std::reverse(id.begin(), id.end());
      for (int i = 0; i < n; i++) all.push_back({key[i], id[i]});
      if (how == 0) sel_sort<true>(key.data(), id.data(), n);
      else if (how == 1) sel_heapsort<true>(key.data(), id.data(), n);
      else {
        sel_reserve(&buf, n);
        sel_radix<true>(key.data(), id.data(), n, &buf);
      }
      const std::vector<Entry> want = reference<true>(all, n);
      bool same = true;
      for (int i = 0; i < n; i++) same = same && key[i] == want[i].key && id[i] == want[i].id;
      EXPECT_TRUE(same) << "input " << c << (how == 0 ? " sel_sort" : how == 1 ? " heapsort" : " radix");
    }
}

}  // namespace
