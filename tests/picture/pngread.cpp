/*
 * Reads the header first, sizes the image from it, then has libpng convert the pixels to RGB
 * straight into the image's own buffer.
 */
#include "pngread.h"

#include <png.h>

bool read_png(const std::string &path, IMAGE *img) {
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&pi, path.c_str())) return false;
  pi.format = PNG_FORMAT_RGB;
  if (img_init(img, static_cast<int>(pi.width), static_cast<int>(pi.height), IMG_BLACK) < 0) {
    png_image_free(&pi);
    return false;
  }
  // A row stride of 0 means rows packed without padding.
  bool ok = png_image_finish_read(&pi, nullptr, img->pix.data(), 0, nullptr) != 0;
  png_image_free(&pi);
  return ok;
}
