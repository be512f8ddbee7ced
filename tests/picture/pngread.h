// Decoding PNG files back into images for the tests, with libpng.
#pragma once

#include <string>

#include "picture/image.h"

// Reads the PNG at path as 8-bit RGB.  False when it is missing or not a
// PNG libpng can read.
bool read_png(const std::string &path, IMAGE *img);
