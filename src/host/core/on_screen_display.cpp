/*
 * Decides which lines of text a view shows and paints them into an RGB image. OnScreenDisplay
 * keeps the pause and the latest message with its deadline; Lines and WarningLines give the text,
 * and DrawOnScreen draws it in two boxes. DrawTextBox cuts lines with FitLine, decodes them to one
 * element per character, so that each takes one cell, and finds the glyphs through Cp437CodeFor.
 * It darkens the image in place, so drawing twice on the same image darkens it twice.
 */
#include "host/core/on_screen_display.h"

#include <algorithm>

#include "host/core/vga_font.h"

namespace host {

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<std::string>& FlashWarningLines() {
  static const std::vector<std::string> lines = {
      "PHOTOSENSITIVITY WARNING",
      "",
      "The whole screen flashes white up to",
      "four times a second, and fades to",
      "black about three times a second.",
      "",
      "relief --gentle plays a softer show.",
  };
  return lines;
}

std::vector<std::string> WarningLines(bool gentle, std::uint64_t show_ns) {
  if (gentle || show_ns >= kWarningNs) return {};
  return FlashWarningLines();
}

void OnScreenDisplay::Show(std::string message, std::uint64_t now_ns) {
  message_ = std::move(message);
  // A message shown at 1 s goes at 3.5 s. The end is exclusive, and the text stays stored after
  // it, just not listed.
  message_until_ns_ = now_ns + kMessageNs;
}

std::vector<std::string> OnScreenDisplay::Lines(std::uint64_t now_ns) const {
  std::vector<std::string> lines;
  if (paused_) lines.emplace_back("paused");
  // The message "paused" is left out during a pause, or the word would stand there twice; another,
  // such as "muted", goes below it.
  if (!message_.empty() && now_ns < message_until_ns_ && !(paused_ && message_ == "paused")) {
    lines.push_back(message_);
  }
  return lines;
}

// The lead byte tells the length and the others carry six bits each: E9h becomes C3h A9h.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length; 0 marks a byte that cannot start a character.
    int length = byte < 0x80         ? 1
                 : (byte >> 5) == 6  ? 2
                 : (byte >> 4) == 14 ? 3
                 : (byte >> 3) == 30 ? 4
                                     : 0;
    char32_t c = length == 1   ? byte
                 : length == 2 ? byte & 0x1F
                 : length == 3 ? byte & 0x0F
                               : byte & 7;
    bool whole = length > 0 && i + length <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    // Only one byte is passed over, so that a good character after a broken one still decodes: E9h
    // 41h gives the characters E9h and 'A'.
    if (!whole) {
      out += static_cast<char32_t>(byte);
      ++i;
      continue;
    }
    out += c;
    i += length;
  }
  return out;
}

std::uint8_t Cp437CodeFor(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  // Starts at 1, so code 0 is never given.
  for (int code = 1; code < 256; ++code) {
    if (kCodePage437[code] == c) return static_cast<std::uint8_t>(code);
  }
  return '?';
}

std::string FitLine(std::string_view line, int columns) {
  const std::u32string characters = DecodeUtf8(line);
  if (static_cast<int>(characters.size()) <= columns) return std::string(line);
  // No room for the dots and a character as well: dots alone, and an empty line for 0 or fewer
  // columns.
  if (columns <= 3) return std::string(static_cast<std::size_t>(std::max(columns, 0)), '.');
  std::string out = "...";
  // Counts characters, not bytes, so none is split: "screenshot.png" in 10 columns keeps its last
  // 7 and gives "...hot.png".
  for (std::size_t i = characters.size() - static_cast<std::size_t>(columns - 3);
       i < characters.size(); ++i) {
    AppendUtf8(out, characters[i]);
  }
  return out;
}

void DrawTextBox(RgbImage& image, const std::vector<std::string>& lines, TextBoxPlace place) {
  if (lines.empty() || image.width <= 0 || image.height <= 0) return;
  // Mode 13h's picture takes the BIOS's 8x8 cells; text mode's, its own 8x16.
  const int cell_height = image.height <= 200 ? 8 : 16;
  const int rows_per_line = 16 / cell_height;
  const int pad_x = 4 * (cell_height / 8), pad_y = 2 * (cell_height / 8);
  const int margin = pad_x;
  // 320 pixels give (320 - 8 - 8) / 8 = 38 columns, 720 give (720 - 16 - 16) / 8 = 86; a tiny
  // image still gets one.
  const int columns = std::max(1, (image.width - 2 * margin - 2 * pad_x) / 8);
  std::vector<std::u32string> text;
  int widest = 0;
  for (const std::string& line : lines) {
    text.push_back(DecodeUtf8(FitLine(line, columns)));
    widest = std::max(widest, static_cast<int>(text.back().size()));
  }
  const int box_width = std::min(image.width, widest * 8 + 2 * pad_x);
  const int box_height =
      std::min(image.height, static_cast<int>(text.size()) * cell_height + 2 * pad_y);
  const int left = place == TextBoxPlace::kCentre ? (image.width - box_width) / 2 : margin;
  const int top = place == TextBoxPlace::kCentre ? (image.height - box_height) / 2 : margin;
  auto pixel = [&](int x, int y) {
    return &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  };
  // The picture shows through a quarter of its light, so that the box reads on
  // white as on black.
  for (int y = std::max(top, 0); y < std::min(top + box_height, image.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(left + box_width, image.width); ++x) {
      std::uint8_t* p = pixel(x, y);
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] / 4);
    }
  }
  for (std::size_t row = 0; row < text.size(); ++row) {
    for (std::size_t column = 0; column < text[row].size(); ++column) {
      const std::uint8_t* glyph = &kVgaFont[Cp437CodeFor(text[row][column]) * 16];
      const int x0 = left + pad_x + static_cast<int>(column) * 8;
      const int y0 = top + pad_y + static_cast<int>(row) * cell_height;
      for (int gy = 0; gy < cell_height; ++gy) {
        std::uint8_t bits = 0;
        // The font has 16 rows a glyph. In 8-pixel cells two rows merge into one by OR, so that a
        // stroke one row high is not lost.
        for (int k = 0; k < rows_per_line; ++k) bits |= glyph[gy * rows_per_line + k];
        const int y = y0 + gy;
        if (y < 0 || y >= image.height) continue;
        for (int gx = 0; gx < 8; ++gx) {
          const int x = x0 + gx;
          // Bit 80h is the leftmost pixel. The bounds are tested for each pixel because the text
          // can be larger than a box cut to the image.
          if (!(bits & (0x80 >> gx)) || x < 0 || x >= image.width) continue;
          std::uint8_t* p = pixel(x, y);
          p[0] = p[1] = p[2] = 255;
        }
      }
    }
  }
}

// The status comes last, so it lies on top where the boxes meet. An empty list draws no box.
void DrawOnScreen(RgbImage& image, const OnScreenLines& lines) {
  DrawTextBox(image, lines.warning, TextBoxPlace::kCentre);
  DrawTextBox(image, lines.status, TextBoxPlace::kTopLeft);
}

}  // namespace host
