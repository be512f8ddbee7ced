// The files the programs read as input: description files and data tables
// are read whole, from regular files or from the standard input.  Any
// other kind of file is refused before it is opened: opening a FIFO waits
// for a writer that may never come, a device such as /dev/zero never ends,
// and a directory only gives a read error (or nothing) long after the
// user could have been told.
#pragma once

#include <string>

// What a path names, following symbolic links.
enum INKIND {
  INK_FILE = 0,  // a regular file, or nothing that can be examined (the
                 // open that follows says why it fails)
  INK_DIR,       // a directory
  INK_FIFO,      // a FIFO (named pipe), such as the /dev/fd/N of <(command)
  INK_CHAR,      // a character device (/dev/zero, a terminal)
  INK_BLOCK,     // a block device
  INK_SOCKET,    // a socket
};

// The kind of the file at path (INK_FILE for an empty path).
INKIND inf_kind(const char *path);

// The kind in words, for messages: "a directory", "a FIFO (named pipe)",
// "a character device", "a block device", "a socket"; "a regular file"
// for INK_FILE.
const char *inf_kind_name(INKIND kind);

// Why path cannot be read as an input file: empty when it may be opened
// (inf_kind INK_FILE), else "it is a directory", or "it is " plus the
// kind's name plus ", not a regular file".
std::string inf_refusal(const char *path);

// Whether the two paths name the same file: the same text, or the same
// existing file under two names (hard links, symbolic links, "./" and
// the like).
bool inf_same(const std::string &a, const std::string &b);
