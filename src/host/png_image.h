#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/machine.h"

// Pictures of the machine's screen, and PNG files of them.
namespace host {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// A 6-bit DAC component as 8 bits: the top bits repeated into the low two.
inline std::uint8_t Expand6To8(std::uint8_t v) {
  return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

// Mode 13h as its 320x200 pixels through the DAC.
RgbImage GraphicsImage(const pc::DisplayState& display);

// Writes the image as an 8-bit RGB PNG; false with a message in error on failure.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);
// The same into a file already open for writing, which stays open; name is for
// the messages.
bool WritePng(std::FILE* file, const std::string& name, const RgbImage& image, std::string& error);

}  // namespace host
