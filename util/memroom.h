// How much memory one more large block can take: what is left of the
// address-space limit (ulimit -v) and, under no limit, the machine's
// physical memory.  A block larger than this is refused before it is
// allocated, with its size in the message, rather than failing (or being
// paged for minutes) halfway through the work that fills it.
#pragma once

#include <cstddef>

// Bytes: the smaller of the physical memory and, when the process has an
// address-space limit, that limit less the address space in use now.  0
// when the limit is used up; a huge number when neither can be learnt.
// Any thread.
double mem_room();

// A size in bytes for messages: "512 bytes", "12.3 MB", "1.2 GB" (C
// notation, powers of 1024).
void mem_size_text(double bytes, char *out, size_t size);
