/*
 * Decodes a PNG through libpng's simplified API, header first and pixels second, filling in the
 * dimensions only when both steps succeed.
 */
#include "support/png_read.h"

#include <png.h>

namespace png_read {

host::RgbImage Read(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  host::RgbImage out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // PNG_IMAGE_SIZE depends on the format, so this comes first.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    out.rgb.clear();
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

}  // namespace png_read
