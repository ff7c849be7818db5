/*
 * Turns a display state into pixels, as RGB or as palette indices, and resamples finished pictures
 * to another size. Graphics mode looks each video byte up in the DAC palette; text mode goes
 * through one shared routine that yields colour numbers 0 to 15, which the RGB path then colours
 * and the indexed path keeps, so the two agree pixel for pixel. No state is held here: the refresh
 * count passed in decides the blink, and a picture passed by reference is resized to fit and
 * overwritten.
 */
#include "host/core/screen_pixels.h"

#include "host/core/vga_font.h"

// The screen drawn as pixels, with no PNG library, so that the web page draws
// through it too.
namespace host {
namespace {

// Pixels already in the buffer are not cleared, so the caller must write every one. Passing the
// same image again at the same size needs no new allocation.
void Resize(RgbImage& image, int width, int height) {
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
}

// The text cursor's lines in its cell, as the BIOS sets them for mode 3.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

}  // namespace

void DrawGraphics(const pc::DisplayState& display, RgbImage& image) {
  Resize(image, pc::kScreenWidth, pc::kScreenHeight);
  const RgbPalette palette = DacPalette(display);
  // The cast relies on Rgb8 being three bytes without padding, in the channel order the image
  // stores.
  auto* out = reinterpret_cast<Rgb8*>(image.rgb.data());
  for (int i = 0; i < pc::kScreenBytes; ++i) out[i] = palette[display.video[i]];
}

RgbImage GraphicsImage(const pc::DisplayState& display) {
  RgbImage image;
  DrawGraphics(display, image);
  return image;
}

namespace {

// Text mode's pixels as the text colours 0..15 that they show.
void DrawTextColours(const pc::DisplayState& display, std::uint64_t refresh,
                     std::vector<std::uint8_t>& pixels) {
  pixels.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
  // Refresh 20 hides blinking characters (20 / 16 = 1, odd) but shows the cursor (20 / 8 = 2,
  // even).
  const bool characters_shown = refresh / 16 % 2 == 0;
  const bool cursor_shown = refresh / 8 % 2 == 0;
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
      const std::uint8_t character = cell & 0xFF;
      const std::uint8_t attribute = cell >> 8;
      const std::uint8_t foreground = attribute & 0x0F;
      // Only three bits, because bit 7 is the blink: attribute 0x9E is foreground 14 on background
      // 1, blinking.
      const std::uint8_t background = (attribute >> 4) & 0x07;
      const bool visible = characters_shown || !(attribute & 0x80);
      const bool line_drawing = character >= 0xC0 && character <= 0xDF;
      const bool cursor_here =
          cursor_shown && row == display.cursor_row && column == display.cursor_column;
      for (int line = 0; line < kCellHeight; ++line) {
        // A hidden character has no bits set, so its cell is all background, yet the cursor can
        // still be drawn over it.
        std::uint16_t bits = visible ? kVgaFont[character * kCellHeight + line] : 0;
        // Widens the font's 8 bits to the cell's 9, the new lowest bit being the ninth column.
        // 0x81 becomes 0x103 for a line-drawing character, whose strokes then join the next cell,
        // and 0x102 for another.
        bits = static_cast<std::uint16_t>(bits << 1 | (line_drawing ? bits & 1 : 0));
        // Done after the widening, so that the cursor covers the ninth column too; it takes the
        // cell's foreground colour.
        if (cursor_here && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0x1FF;
        std::uint8_t* out =
            &pixels[(static_cast<std::size_t>(row) * kCellHeight + line) * kTextWidth +
                    column * kCellWidth];
        for (int x = 0; x < kCellWidth; ++x) {
          // The leftmost pixel is bit 8 and the rightmost bit 0.
          out[x] = bits >> (kCellWidth - 1 - x) & 1 ? foreground : background;
        }
      }
    }
  }
}

}  // namespace

void DrawText(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  Resize(image, kTextWidth, kTextHeight);
  std::vector<std::uint8_t> colours;
  DrawTextColours(display, refresh, colours);
  Rgb8 palette[16];
  for (int c = 0; c < 16; ++c) palette[c] = TextColour(display, c);
  auto* out = reinterpret_cast<Rgb8*>(image.rgb.data());
  for (std::size_t i = 0; i < colours.size(); ++i) out[i] = palette[colours[i]];
}

RgbImage TextImage(const pc::DisplayState& display, std::uint64_t refresh) {
  RgbImage image;
  DrawText(display, refresh, image);
  return image;
}

void DrawIndexed(const pc::DisplayState& display, std::uint64_t refresh, IndexedImage& image) {
  if (display.mode == pc::kModeGraphics) {
    image.width = pc::kScreenWidth;
    image.height = pc::kScreenHeight;
    image.colours = 256;
    image.palette = DacPalette(display);
    image.pixels.assign(display.video.begin(), display.video.end());
  } else {
    image.width = kTextWidth;
    image.height = kTextHeight;
    image.colours = 16;
    // Entries from 16 up keep whatever the image held before; colours tells readers where to stop.
    for (int c = 0; c < 16; ++c) image.palette[c] = TextColour(display, c);
    DrawTextColours(display, refresh, image.pixels);
  }
}

void DrawScreen(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  if (display.mode == pc::kModeGraphics) {
    DrawGraphics(display, image);
  } else {
    DrawText(display, refresh, image);
  }
}

RgbImage ScreenImage(const pc::DisplayState& display, std::uint64_t refresh) {
  if (display.mode == pc::kModeGraphics) return GraphicsImage(display);
  return TextImage(display, refresh);
}

std::vector<std::uint32_t> CentreSampleMap(int source_width, int source_height, int width,
                                           int height) {
  std::vector<std::uint32_t> map(static_cast<std::size_t>(width) * height);
  std::vector<std::uint32_t> columns(width);
  // The centre of output pixel x lies at (x + 1/2) * source_width / width in
  // source pixels; the pixel under it is that position rounded down.
  for (int x = 0; x < width; ++x) {
    // Doubling both sides keeps the half pixel in whole numbers. From 320 to 4 columns, x = 0
    // gives 320 / 8 = 40 and x = 3 gives 2240 / 8 = 280; the result stays below source_width.
    columns[x] = static_cast<std::uint32_t>((2ll * x + 1) * source_width / (2ll * width));
  }
  for (int y = 0; y < height; ++y) {
    // Already multiplied by the source width, so adding a column gives a pixel index.
    const auto row =
        static_cast<std::uint32_t>((2ll * y + 1) * source_height / (2ll * height)) * source_width;
    for (int x = 0; x < width; ++x) map[static_cast<std::size_t>(y) * width + x] = row + columns[x];
  }
  return map;
}

RgbImage ScaleImage(const RgbImage& source, int width, int height) {
  RgbImage image{width, height, {}};
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  const auto map = CentreSampleMap(source.width, source.height, width, height);
  for (std::size_t i = 0; i < map.size(); ++i) {
    // The map counts pixels, hence the 3 to reach bytes.
    const std::uint8_t* in = &source.rgb[map[i] * 3];
    image.rgb[i * 3] = in[0];
    image.rgb[i * 3 + 1] = in[1];
    image.rgb[i * 3 + 2] = in[2];
  }
  return image;
}

}  // namespace host
