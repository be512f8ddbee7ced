/*
 * Classifies a path by the mode that stat reports, without opening it, and turns the kind into
 * message text. A failed stat gives the same kind as a regular file, so the refusal is empty for
 * both.
 */
#include "util/infile.h"

#include <sys/stat.h>

INKIND inf_kind(const char *path) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0) return INK_FILE;
  if (S_ISDIR(st.st_mode)) return INK_DIR;
  if (S_ISFIFO(st.st_mode)) return INK_FIFO;
  if (S_ISCHR(st.st_mode)) return INK_CHAR;
  if (S_ISBLK(st.st_mode)) return INK_BLOCK;
  if (S_ISSOCK(st.st_mode)) return INK_SOCKET;
  return INK_FILE;
}

const char *inf_kind_name(INKIND kind) {
  switch (kind) {
    case INK_FILE: break;
    case INK_DIR: return "a directory";
    case INK_FIFO: return "a FIFO (named pipe)";
    case INK_CHAR: return "a character device";
    case INK_BLOCK: return "a block device";
    case INK_SOCKET: return "a socket";
  }
  return "a regular file";
}

std::string inf_refusal(const char *path) {
  const INKIND kind = inf_kind(path);
  if (kind == INK_FILE) return "";
  if (kind == INK_DIR) return "it is a directory";
  return std::string("it is ") + inf_kind_name(kind) + ", not a regular file";
}

bool inf_same(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Equal text matches even when no such file exists, where stat would fail.
  if (a == b) return true;
  // Inode numbers are unique only within one device, so both must agree.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
