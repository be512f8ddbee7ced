// Bounded text copies into fixed-size buffers, and texts shortened to fit.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// Copies at most size - 1 characters of src into dst (size bytes, size > 0,
// asserted) and terminates it; a null src gives an empty text.  dst and src
// may overlap.
inline void copy_bounded(char *dst, size_t size, const char *src) {
  assert(size > 0);
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

// text with every line (between line feeds) longer than max bytes
// shortened in its middle: its first and last bytes kept around "...", the
// line then at most max bytes long (max >= 5, asserted).  A UTF-8 sequence
// is never split: a cut moves to the nearest character boundary inside the
// kept part.  Lines of at most max bytes are kept as they are.
inline std::string shorten_lines(std::string_view text, size_t max) {
  assert(max >= 5);
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  std::string out;
  out.reserve(text.size() < max ? text.size() : max);
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (line.size() <= max) {
      out += line;
    } else {
      size_t head = (max - 3) / 2, tail = line.size() - (max - 3 - head);
      while (head > 0 && continuation(line[head])) head--;
      while (tail < line.size() && continuation(line[tail])) tail++;
      out.append(line.substr(0, head)).append("...").append(line.substr(tail));
    }
    if (end == text.size()) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}
