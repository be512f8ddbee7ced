// libpng reports errors by a long jump back into the function that set it
// up, so that function keeps only plain values that need no destructor.
#include "picture/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>

#include "util/outfile.h"

static_assert(sizeof(IMGRGB) == 3, "rows are handed to libpng as they are stored");

namespace {

[[noreturn]] void on_error(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void on_warning(png_structp, png_const_charp) {}

// 0, or -1 when libpng gave up (errno is then whatever the failing call
// left, 0 when libpng itself refused).
int write_stream(FILE *fp, const IMAGE *img) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return -1;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return -1;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return -1;
  }
  png_init_io(png, fp);
  png_set_compression_level(png, 6);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_window_bits(png, 15);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img->width), static_cast<png_uint_32>(img->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (int y = 0; y < img->height; y++)
    png_write_row(png, reinterpret_cast<png_const_bytep>(img->pix.data() + static_cast<size_t>(y) * img->width));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 0;
}

// Whether the format takes the image at all.
bool writable(const IMAGE *img) {
  return img->width > 0 && img->height > 0 && img->width <= PNG_USER_WIDTH_MAX && img->height <= PNG_USER_HEIGHT_MAX;
}

}  // namespace

int pngw_put(FILE *fp, const IMAGE *img) {
  if (!writable(img)) {
    errno = EINVAL;
    return -1;
  }
  errno = 0;
  if (write_stream(fp, img) < 0) {
    if (!errno) errno = EINVAL;
    return -1;
  }
  return 0;
}

int pngw_commit(const IMAGE *img, OUTFILE *f) {
  // The failed write's own reason when there was one (a failure kept
  // first wins); the commit then abandons the file and keeps the reason.
  if (pngw_put(f->fp, img) < 0) outf_fail(f, errno);
  return outf_commit(f);
}

int pngw_write(const IMAGE *img, const std::string &path) {
  if (!writable(img)) {
    errno = EINVAL;
    return -1;  // before the output is touched
  }
  OUTFILE f;
  OUTFILE_GUARD guard{&f};
  if (outf_open(&f, path) < 0) return -1;
  return pngw_commit(img, &f);
}
