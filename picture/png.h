// PNG files of images: 8-bit RGB, no interlacing, written whole or not at
// all.  The bytes depend only on the image (no time or text chunks, fixed
// compression settings), so writing the same picture again gives the same
// file.
#pragma once

#include <cstdio>
#include <string>

#include "picture/image.h"
#include "util/outfile.h"

// Writes img to path through util/outfile.h (a temporary file renamed over
// path once complete, a device or FIFO written directly).  0, or -1 with
// errno set (EINVAL for an image without pixels or too large for the
// format); path is then untouched and no temporary file is left.
int pngw_write(const IMAGE *img, const std::string &path);

// Writes img as a PNG file to the stream: 0, or -1 with errno set (EINVAL
// as above, or when libpng gave up without a failed write).
int pngw_put(FILE *fp, const IMAGE *img);

// Writes img into f, opened with outf_open, and commits it.  0, or -1 with
// errno set (EINVAL as above); f is then abandoned: its target is untouched
// and no temporary file is left, and outf_message says why.  So a caller
// that opened the file itself knows whether the file could not be created
// or not be written.
int pngw_commit(const IMAGE *img, OUTFILE *f);
