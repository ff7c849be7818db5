#pragma once

#include <cstdint>
#include <vector>

#include "host/core/colour.h"
#include "pc/machine.h"

// The machine's screen as the display shows it, as pixels: at the mode's own
// resolution, and scaled to a video frame's size. The window, the terminal view,
// the recorder, screenshots and the web page all draw through these.
namespace host {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// A picture as palette indices: mode 13h's pixel values with the DAC's 256
// colours, or text mode's pixels as the text colours 0..15 with their 16.
struct IndexedImage {
  int width = 0;
  int height = 0;
  int colours = 0;  // entries of the palette in use
  RgbPalette palette{};
  std::vector<std::uint8_t> pixels;  // width * height indices
};

// Text mode 3 is 80x25 cells of 9x16 pixels.
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kTextWidth = pc::kTextColumns * kCellWidth;  // 720
inline constexpr int kTextHeight = pc::kTextRows * kCellHeight;   // 400

// Mode 13h as its 320x200 pixels through the DAC.
RgbImage GraphicsImage(const pc::DisplayState& display);
void DrawGraphics(const pc::DisplayState& display, RgbImage& image);

// Text mode 3 as its 720x400 pixels: each cell's character in the PC font, its
// colours through the attribute map and the DAC. Attribute bit 7 blinks the
// character, and the cursor (an underline on lines 13-14 of its cell) blinks,
// both counted in display refreshes since the start: characters 16 shown and 16
// hidden, the cursor 8 and 8. In the 9th column the line-drawing characters
// C0h-DFh repeat their 8th; the others show the background.
RgbImage TextImage(const pc::DisplayState& display, std::uint64_t refresh = 0);
void DrawText(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image);

// Whichever of the two the display shows.
void DrawScreen(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image);

// The same pictures as palette indices: the pixels of each are the colours of
// the RGB picture exactly.
void DrawIndexed(const pc::DisplayState& display, std::uint64_t refresh, IndexedImage& image);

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
