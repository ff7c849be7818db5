#pragma once

#include <cstdint>
#include <vector>

#include "host/png_image.h"
#include "pc/machine.h"

// The machine's screen as pictures: at the mode's own resolution, and scaled to
// a video frame's size.
namespace host {

// Whether text characters with the blink bit and the cursor show on a refresh:
// characters 16 refreshes on and 16 off, the cursor 8 and 8. Two refreshes of
// one text screen look alike only when both are in the same phase.
inline int TextBlinkPhase(std::uint64_t refresh) {
  return static_cast<int>(refresh / 8 % 4);
}

// The screen at its own resolution: 320x200 in mode 13h, 720x400 in text mode.
RgbImage ScreenImage(const pc::DisplayState& display, std::uint64_t refresh = 0);

// For each pixel of a width x height frame, the index of the source pixel of a
// source_width x source_height picture under its centre.
std::vector<std::uint32_t> CentreSampleMap(int source_width, int source_height, int width,
                                           int height);

// The image scaled to width x height, each pixel the colour of the source pixel
// under its centre.
RgbImage ScaleImage(const RgbImage& source, int width, int height);

}  // namespace host
