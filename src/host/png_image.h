#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/colour.h"
#include "pc/machine.h"

// Pictures of the machine's screen as the display shows them, and PNG files of
// them. The window, the recorder and screenshots all draw through these.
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
  Palette palette{};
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

// Writes the image as an 8-bit RGB PNG; false with a message in error on failure.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);
// The same into a file already open for writing, which stays open; name is for
// the messages.
bool WritePng(std::FILE* file, const std::string& name, const RgbImage& image, std::string& error);

// The image as a paletted PNG in memory (4 bits a pixel for up to 16 colours,
// else 8), compressed at zlib's fastest level: decoded, its pixels are the
// palette's colours exactly. False only when out of memory.
bool EncodePng(const IndexedImage& image, std::vector<std::uint8_t>& bytes);

}  // namespace host
