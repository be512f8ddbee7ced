// PNG files: decoded again they are the image, written again they are the
// same bytes, and a failed write leaves neither the target nor a temporary.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture/png.h"
#include "pngread.h"
#include "tests/support/files.h"
#include "tests/support/tempdir.h"

namespace {

// Noise (which compresses badly) over part of the image, runs of a
// colour elsewhere, as a map with markers has.
IMAGE picture(int w, int h, unsigned seed) {
  IMAGE img;
  img_init(&img, w, h, IMGRGB{250, 240, 230});
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (x < w / 3 || (x + y) % 7 == 0)
        img.pix[static_cast<size_t>(y) * w + x] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                                                   static_cast<uint8_t>(rng())};
  return img;
}

TEST(Png, DecodesToTheImageAndRewritesTheSameBytes) {
  TempDir d("ms-png");
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 2}, {1, 40}, {257, 31}};
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    IMAGE img = picture(w, h, static_cast<unsigned>(w * 1000 + h));
    std::string a = d.at("a.png"), b = d.at("b.png");
    ASSERT_EQ(pngw_write(&img, a), 0);
    IMAGE back;
    ASSERT_TRUE(read_png(a, &back));
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
    EXPECT_TRUE(back.pix == img.pix);
    ASSERT_EQ(pngw_write(&img, b), 0);
    EXPECT_TRUE(read_file(a) == read_file(b)) << "the rewritten file differs";
    // Replacing an existing file.
    IMAGE other = picture(w, h, 7);
    ASSERT_EQ(pngw_write(&other, a), 0);
    ASSERT_TRUE(read_png(a, &back));
    EXPECT_TRUE(back.pix == other.pix);
    EXPECT_EQ(d.files().size(), 2u);
  }
  // No chunk but the image's own: header, data, end.
  std::string bytes = read_file(d.at("b.png"));
  for (const char *chunk : {"tIME", "tEXt", "zTXt", "iTXt", "gAMA", "sRGB", "pHYs"})
    EXPECT_EQ(bytes.find(chunk), std::string::npos) << chunk;
}

TEST(Png, FailuresLeaveNoFile) {
  TempDir d("ms-png");
  IMAGE img = picture(64, 64, 1);
  // A directory that does not exist, a target that is a directory.
  errno = 0;
  EXPECT_EQ(pngw_write(&img, d.at("missing/map.png")), -1);
  EXPECT_EQ(errno, ENOENT);
  mkdir(d.at("dir").c_str(), 0777);
  EXPECT_EQ(pngw_write(&img, d.at("dir")), -1);
  EXPECT_EQ(d.files().size(), 1u);  // just the directory
  rmdir(d.at("dir").c_str());
  // Nothing to write.
  IMAGE empty;
  img_init(&empty, 0, 5, IMG_WHITE);
  errno = 0;
  EXPECT_EQ(pngw_write(&empty, d.at("empty.png")), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(d.files().size(), 0u);
  // The disk fills up while writing: a file size limit makes the writes
  // fail with EFBIG (the signal it would raise is ignored meanwhile).
  IMAGE big = picture(400, 400, 2);
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 10000;
  auto *prev = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  errno = 0;
  int r = pngw_write(&big, d.at("big.png"));
  int e = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, prev);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(e, EFBIG);
  EXPECT_EQ(d.files().size(), 0u);
  // An old file of the name stays as it was.
  std::string keep = d.at("keep.png");
  ASSERT_EQ(pngw_write(&img, keep), 0);
  std::string before = read_file(keep);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  prev = std::signal(SIGXFSZ, SIG_IGN);
  EXPECT_EQ(pngw_write(&big, keep), -1);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, prev);
  EXPECT_TRUE(read_file(keep) == before) << "the old file was changed";
  EXPECT_EQ(d.files().size(), 1u);

  // Into a file the caller opened: the same bytes; a failure abandons it.
  OUTFILE f;
  ASSERT_EQ(outf_open(&f, d.at("own.png")), 0);
  ASSERT_EQ(pngw_commit(&img, &f), 0);
  EXPECT_TRUE(read_file(d.at("own.png")) == before);
  ASSERT_EQ(outf_open(&f, d.at("none.png")), 0);
  errno = 0;
  EXPECT_EQ(pngw_commit(&empty, &f), -1);
  EXPECT_EQ(errno, EINVAL);
  ASSERT_EQ(outf_open(&f, keep), 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  prev = std::signal(SIGXFSZ, SIG_IGN);
  errno = 0;
  r = pngw_commit(&big, &f);
  e = errno;
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, prev);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(e, EFBIG);
  EXPECT_EQ(outf_reason(&f), std::strerror(EFBIG));  // kept for the caller's message
  EXPECT_TRUE(read_file(keep) == before);
  EXPECT_EQ(d.files().size(), 2u);  // keep.png and own.png
}

}  // namespace
