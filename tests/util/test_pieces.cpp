// Reading the rest of a file in pieces: where pieces begin and end, what is
// taken and where the reading stops, what is not read in pieces at all,
// and the workers' stores.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "util/pieces.h"
#include "util/pool.h"

namespace {

POOL *four() {
  static POOL *pool = pool_create(4);
  return pool;
}

PCS_SEPS line_feeds() {
  PCS_SEPS seps{};
  seps['\n'] = true;
  return seps;
}

// A file holding text; closed when it goes.
struct File {
  FILE *f;
  explicit File(const std::string &text) : f(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  }
  ~File() { std::fclose(f); }
  int fd() const { return fileno(f); }
};

// Keeps every piece's bytes, and takes them in order up to the first that
// holds `refuse` (when it is not empty).
struct Recorder final : PCS_READER {
  std::string refuse;
  bool refuse_empty = false;
  std::vector<std::string> window;
  std::string taken;  // the bytes of the pieces taken, in order
  std::vector<size_t> sizes;  // of the pieces taken
  int windows = 0;
  bool beside_ran = false;

  void begin(size_t pieces) override {
    window.assign(pieces, {});
    windows++;
  }
  void read(size_t k, const char *data, size_t len, int) override { window[k].assign(data, len); }
  size_t take(size_t pieces) override {
    for (size_t k = 0; k < pieces; k++) {
      if (!refuse.empty() && window[k].find(refuse) != std::string::npos) return k;
      if (refuse_empty && window[k].empty()) return k;
      taken += window[k];
      sizes.push_back(window[k].size());
    }
    return pieces;
  }
  void beside(const std::function<bool()> &) override { beside_ran = true; }
};

TEST(Pieces, CutBehindSeparatorsAndTakenInOrder) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i * 7919 % 1000) + (i % 7 ? "\n" : " and more\n");
  text += "no line feed at the end";
  File file(text);
  for (size_t size : {1, 7, 64, 4096}) {
    for (off_t from : {off_t{0}, off_t{5}}) {
      Recorder rd;
      const off_t to = pcs_read(file.fd(), from, PIECES{four(), size}, line_feeds(), rd);
      EXPECT_EQ(to, static_cast<off_t>(text.size())) << size;
      EXPECT_EQ(rd.taken, text.substr(static_cast<size_t>(from))) << size;
      EXPECT_TRUE(rd.beside_ran);
      // Every piece ends behind a line feed, or at the end.
      size_t at = static_cast<size_t>(from);
      for (size_t i = 0; i < rd.sizes.size(); i++) {
        at += rd.sizes[i];
        if (rd.sizes[i] && at < text.size()) {
          EXPECT_EQ(text[at - 1], '\n') << size << " piece " << i;
        }
      }
      if (size == 1) {
        EXPECT_GT(rd.windows, 1);
      }
    }
  }
  EXPECT_EQ(lseek(file.fd(), 0, SEEK_CUR), static_cast<off_t>(text.size()));  // the descriptor's position is its own
}

TEST(Pieces, ARefusedPieceEndsTheReadingAtItsStart) {
  std::string text;
  for (int i = 0; i < 500; i++) text += (i == 321 ? "bad " : "good ") + std::to_string(i) + "\n";
  File file(text);
  for (size_t size : {1, 10, 100}) {
    Recorder rd;
    rd.refuse = "bad";
    const off_t to = pcs_read(file.fd(), 0, PIECES{four(), size}, line_feeds(), rd);
    const size_t bad = text.find("bad");
    ASSERT_LE(static_cast<size_t>(to), bad) << size;
    EXPECT_EQ(rd.taken, text.substr(0, static_cast<size_t>(to))) << size;
    EXPECT_TRUE(to == 0 || text[static_cast<size_t>(to) - 1] == '\n');
    EXPECT_LT(bad - static_cast<size_t>(to), size + 16) << size;  // the piece holding it begins there
  }
}

TEST(Pieces, ALongLineIsOnePiece) {
  const std::string text = "a\n" + std::string(100000, 'x') + "\nb\nc\n";
  File file(text);
  Recorder rd;
  EXPECT_EQ(pcs_read(file.fd(), 0, PIECES{four(), 100}, line_feeds(), rd), static_cast<off_t>(text.size()));
  EXPECT_EQ(rd.taken, text);
  size_t longest = 0;
  for (size_t s : rd.sizes) longest = std::max(longest, s);
  EXPECT_GE(longest, 100001u);
  // The pieces inside a line are empty, and stand where the next one
  // begins (here in the same window of 64 pieces).
  std::string more = "a\n" + std::string(3000, 'x') + "\n";
  for (int i = 0; i < 100; i++) more += "line " + std::to_string(i) + "\n";
  File short_line(more);
  Recorder empty;
  empty.refuse_empty = true;
  EXPECT_EQ(pcs_read(short_line.fd(), 0, PIECES{four(), 100}, line_feeds(), empty), 3003);
  EXPECT_EQ(empty.taken, more.substr(0, 3003));
}

TEST(Pieces, NothingInPiecesWhereTheyCannotBe) {
  const std::string text(10000, 'y');
  File file(text + "\n");
  Recorder rd;
  // A single thread, a rest of less than two pieces, no pool.
  POOL *one = pool_create(1);
  EXPECT_EQ(pcs_read(file.fd(), 0, PIECES{one, 10}, line_feeds(), rd), 0);
  pool_delete(one);
  EXPECT_EQ(pcs_read(file.fd(), 9000, PIECES{four(), 1000}, line_feeds(), rd), 9000);
  EXPECT_EQ(pcs_read(file.fd(), 0, PIECES{}, line_feeds(), rd), 0);
  // A pipe is no regular file.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "a\nb\n", 4), 4);
  EXPECT_EQ(pcs_read(p[0], 0, PIECES{four(), 1}, line_feeds(), rd), 0);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(rd.windows, 0);
}

TEST(Pieces, StoresGrowKeepAndGiveBack) {
  PCS_STORE<int> s;
  for (int i = 0; i < 100000; i++) s.push_back(i);
  ASSERT_EQ(s.size(), 100000u);
  bool same = true;
  for (int i = 0; i < 100000; i++) same = same && s.data()[i] == i;
  EXPECT_TRUE(same);
  const int *pages = s.data();
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  s.push_back(7);
  EXPECT_EQ(s.data(), pages);  // the pages stay for the next use
  PCS_STORE<int> moved(std::move(s));
  EXPECT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved.data()[0], 7);
  EXPECT_EQ(s.data(), nullptr);
  moved.resize(3);
  EXPECT_EQ(moved.size(), 3u);
  moved.release();
  EXPECT_EQ(moved.data(), nullptr);
  EXPECT_EQ(moved.size(), 0u);
}

TEST(Pieces, CutInMemory) {
  const std::string t = "ab\ncd\n\nef";
  const PCS_SEPS seps = line_feeds();
  EXPECT_EQ(pcs_cut(t.data(), t.size(), 1, seps), 3u);
  EXPECT_EQ(pcs_cut(t.data(), t.size(), 3, seps), 3u);
  EXPECT_EQ(pcs_cut(t.data(), t.size(), 4, seps), 6u);
  EXPECT_EQ(pcs_cut(t.data(), t.size(), 7, seps), 7u);
  EXPECT_EQ(pcs_cut(t.data(), t.size(), 8, seps), t.size());
}

}  // namespace
