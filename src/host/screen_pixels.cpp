/*
 * Renders the display state into RGB bytes, by video byte in graphics mode and by character cell
 * in text mode. DrawScreen picks the path from the mode; each drawing function first sizes the
 * caller's image, then overwrites all of it, so one image can serve frame after frame.
 * GraphicsImage and TextImage do the same into a new image.
 */
#include "host/png_image.h"

#include "host/vga_font.h"

// The screen drawn as pixels: the part of png_image.h that needs no PNG library,
// so that the web page draws through it too.
namespace host {
namespace {

// When the size is unchanged the old bytes stay, so whoever calls this must write every pixel.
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
  std::array<std::uint8_t, 768> colours;
  // The whole palette is converted once, leaving only a table lookup for each pixel.
  for (int i = 0; i < 768; ++i) colours[i] = Expand6To8(display.dac[i]);
  std::uint8_t* out = image.rgb.data();
  for (int i = 0; i < pc::kScreenBytes; ++i, out += 3) {
    const std::uint8_t* entry = &colours[display.video[i] * 3];
    out[0] = entry[0];
    out[1] = entry[1];
    out[2] = entry[2];
  }
}

RgbImage GraphicsImage(const pc::DisplayState& display) {
  RgbImage image;
  DrawGraphics(display, image);
  return image;
}

// Two lookups: the attribute map turns one of 16 text colours into a palette entry, whose three
// components are then widened to 8 bits.
Rgb8 TextColour(const pc::DisplayState& display, int colour) {
  const std::uint8_t* entry = &display.dac[display.attribute_map[colour & 0x0F] * 3];
  return {Expand6To8(entry[0]), Expand6To8(entry[1]), Expand6To8(entry[2])};
}

void DrawText(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  Resize(image, kTextWidth, kTextHeight);
  // The two rates give four phases over 32 refreshes: both shown at 0 to 7, only characters at 8
  // to 15, only the cursor at 16 to 23, neither at 24 to 31.
  const bool characters_shown = refresh / 16 % 2 == 0;
  const bool cursor_shown = refresh / 8 % 2 == 0;
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
      const std::uint8_t character = cell & 0xFF;
      const std::uint8_t attribute = cell >> 8;
      const Rgb8 foreground = TextColour(display, attribute & 0x0F);
      // Bit 7 means blinking, so the background has three bits: attribute 0x9F is colour 15 on
      // colour 1, blinking.
      const Rgb8 background = TextColour(display, (attribute >> 4) & 0x07);
      const bool visible = characters_shown || !(attribute & 0x80);
      const bool line_drawing = character >= 0xC0 && character <= 0xDF;
      const bool cursor_here =
          cursor_shown && row == display.cursor_row && column == display.cursor_column;
      for (int line = 0; line < kCellHeight; ++line) {
        std::uint16_t bits = visible ? kVgaFont[character * kCellHeight + line] : 0;
        // The shift frees bit 0 for a ninth column. Line-drawing characters repeat their eighth
        // there, so that horizontal lines meet the next cell: 0xFF becomes 0x1FF, but 0x1FE for
        // other characters.
        bits = static_cast<std::uint16_t>(bits << 1 | (line_drawing ? bits & 1 : 0));
        // Coming after the blink test, this shows the cursor even over a character that is blinked
        // off.
        if (cursor_here && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0x1FF;
        std::uint8_t* out =
            &image.rgb[((static_cast<std::size_t>(row) * kCellHeight + line) * kTextWidth +
                        column * kCellWidth) *
                       3];
        for (int x = 0; x < kCellWidth; ++x, out += 3) {
          const Rgb8& c = bits >> (kCellWidth - 1 - x) & 1 ? foreground : background;
          out[0] = c.r;
          out[1] = c.g;
          out[2] = c.b;
        }
      }
    }
  }
}

RgbImage TextImage(const pc::DisplayState& display, std::uint64_t refresh) {
  RgbImage image;
  DrawText(display, refresh, image);
  return image;
}

void DrawScreen(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  if (display.mode == pc::kModeGraphics) {
    DrawGraphics(display, image);
  } else {
    DrawText(display, refresh, image);
  }
}

}  // namespace host
