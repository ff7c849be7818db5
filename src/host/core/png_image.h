#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/core/screen_pixels.h"

// PNG files of the screen's pictures, for screenshots and recordings.
namespace host {

// Writes the image as an 8-bit RGB PNG; false with a message in error on failure.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);
// The same into a file already open for writing, which stays open; name is for
// the messages.
bool WritePng(std::FILE* file, const std::string& name, const RgbImage& image, std::string& error);

// The image as a paletted PNG in memory (4 bits a pixel for up to 16 colours,
// else 8), compressed at zlib's fastest level: decoded, its pixels are the
// palette's colours exactly; its pixel aspect (pHYs) is the one that shows it
// at 4:3. False only when out of memory.
bool EncodePng(const IndexedImage& image, std::vector<std::uint8_t>& bytes);

}  // namespace host
