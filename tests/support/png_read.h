#pragma once

#include <string>

#include "host/core/screen_pixels.h"

namespace png_read {

// Reads a PNG as 8-bit RGB; an empty image when it cannot.
host::RgbImage Read(const std::string& path);

}  // namespace png_read
