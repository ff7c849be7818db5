/*
 * Writes the text screen as lines of UTF-8: row_end finds where each row's text stops, the blank
 * rows at the bottom are dropped, and colour sequences go out only where the attribute changes
 * along a row.
 */
#include "host/text_output.h"

#include "host/png_image.h"
#include "host/terminal_render.h"

namespace host {
namespace {

bool IsBlank(std::uint8_t character) {
  return character == ' ' || character == 0 || character == 0xFF;
}

void AppendColour(std::string& out, int layer, const Rgb8& c) {
  out += "\x1b[" + std::to_string(layer) + ";2;" + std::to_string(c.r) + ";" + std::to_string(c.g) +
         ";" + std::to_string(c.b) + "m";
}

}  // namespace

std::string TextScreenForTerminal(const pc::DisplayState& display, bool colour) {
  auto cell = [&](int row, int column) { return display.text[row * pc::kTextColumns + column]; };
  // Gives 0 for a blank row, whatever its colours. Such a row between others still yields an empty
  // line.
  auto row_end = [&](int row) {
    int end = pc::kTextColumns;
    while (end > 0 && IsBlank(cell(row, end - 1) & 0xFF)) --end;
    return end;
  };
  int rows = pc::kTextRows;
  while (rows > 0 && row_end(rows - 1) == 0) --rows;

  std::string out;
  for (int row = 0; row < rows; ++row) {
    const int end = row_end(row);
    // No attribute equals -1, so the first cell of a row sets its colours again after the last
    // row's reset.
    int attribute = -1;
    for (int column = 0; column < end; ++column) {
      const pc::TextCell c = cell(row, column);
      if (colour && (c >> 8) != attribute) {
        attribute = c >> 8;
        AppendColour(out, 38, TextColour(display, attribute & 0x0F));
        const Rgb8 background = TextColour(display, (attribute >> 4) & 0x07);
        // Compares the colour itself, not its number, since the DAC can make any number black. The
        // 49 is needed to undo an earlier run's background.
        if (background == Rgb8{0, 0, 0}) {
          out += "\x1b[49m";
        } else {
          AppendColour(out, 48, background);
        }
      }
      AppendUtf8(out, Cp437ToUnicode(c & 0xFF));
    }
    if (colour && end > 0) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

}  // namespace host
