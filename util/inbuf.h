// Where a block-buffered reader stands in its input: the table reader and
// the scanner both take their bytes from a stream (`file`) in blocks kept
// in `buf`, and hand them out from `next` up to `end`.  These helpers
// attach bytes in memory instead of a stream, and tell and move the
// position in the stream, for reading the rest of a file in pieces
// (util/pieces.h).
#pragma once

#include <cstddef>
#include <cstdio>

#include <sys/types.h>

// Makes r read len bytes at data in place: no stream, the bytes as the
// valid part of the buffer.  The reader only reads through next, so the
// bytes are never written.
template <class R>
void inbuf_attach(R *r, const char *data, size_t len) {
  r->file = nullptr;
  r->next = reinterpret_cast<unsigned char *>(const_cast<char *>(data));
  r->end = r->next + len;
}

// The offset in the stream of the next byte r hands out; -1 without a
// stream or when the stream cannot tell.
template <class R>
off_t inbuf_tell(const R *r) {
  if (!r->file) return -1;
  const off_t at = ftello(r->file);
  return at < 0 ? -1 : at - static_cast<off_t>(r->end - r->next);
}

// Moves the stream to offset and drops what the buffer holds; false
// without a stream or when it cannot be moved.
template <class R>
bool inbuf_seek(R *r, off_t offset) {
  if (!r->file || fseeko(r->file, offset, SEEK_SET) != 0) return false;
  r->next = r->end = r->buf;
  return true;
}
