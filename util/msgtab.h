// Message tables: every module keeps its message formats in an array indexed
// by the negated result code.  A format that begins with '#' is printed
// behind a position prefix (file and line, or file, record and field); the
// '#' itself is never printed.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>

struct MsgText {
  const char *fmt;  // the format without its '#', or null when there is none
  bool positioned;  // the format asked for the position prefix
};

// The message for `code` (0 or negative) in `tab`, or {null, false} when the
// code lies outside the table or its entry is empty.
constexpr MsgText msg_lookup(std::span<const char *const> tab, int code) {
  if (code > 0 || static_cast<size_t>(-static_cast<long>(code)) >= tab.size()) return {nullptr, false};
  const char *f = tab[static_cast<size_t>(-static_cast<long>(code))];
  if (!f) return {nullptr, false};
  if (f[0] == '#') return {f + 1, true};
  return {f, false};
}

// One message of a table: the code and its format.
struct MsgDef {
  int code;         // 0 or negative
  const char *fmt;
};

// The table of N entries holding each format at its negated code; the
// entries no definition names stay empty.  Built at compile time, where a
// code outside the table does not compile.
template <size_t N>
constexpr std::array<const char *, N> msg_table(std::initializer_list<MsgDef> defs) {
  std::array<const char *, N> tab{};
  for (const MsgDef &d : defs) tab.at(static_cast<size_t>(-d.code)) = d.fmt;
  return tab;
}
