// Texts shortened to fit: every line too long is cut in its middle, never
// inside a UTF-8 character, and the others are kept as they are.
#include <gtest/gtest.h>

#include <string>

#include "util/text.h"

namespace {

TEST(Text, ShortenLinesCutsEachLongLineInItsMiddle) {
  const std::string long_name = "/home/" + std::string(4990, 'x') + "/a.cls";  // 5002 bytes
  struct Case {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"", 10, ""},
      {"0123456789", 10, "0123456789"},               // exactly max: kept
      {"0123456789A", 10, "012...789A"},              // one over: 3 + "..." + 4
      {"short\n0123456789AB\n", 10, "short\n012...89AB\n"},  // only the long line, line feeds kept
      {"\n\n", 5, "\n\n"},
      {"abcdefgh", 5, "a...h"},
      // "é" is two bytes (C3 A9): the head stops before it, the tail after.
      {"ab\xc3\xa9" "defgh\xc3\xa9z", 9, "ab...\xc3\xa9z"},
      {"ab\xc3\xa9" "defgh\xc3\xa9yz", 9, "ab...yz"},
      {"cannot open file:\n" + long_name, 100,
       "cannot open file:\n/home/" + std::string(42, 'x') + "..." + std::string(43, 'x') + "/a.cls"},
  };
  for (const Case &c : cases) {
    const std::string got = shorten_lines(c.text, c.max);
    EXPECT_EQ(got, c.want) << c.text.substr(0, 40);
    size_t at = 0;
    for (size_t end; (end = got.find('\n', at)) != std::string::npos || at <= got.size(); at = end + 1) {
      if (end == std::string::npos) end = got.size();
      EXPECT_LE(end - at, c.max);
      if (end == got.size()) break;
    }
  }
}

}  // namespace
