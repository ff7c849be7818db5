/*
 * Writes character cells straight into the VGA's text memory and moves its cursor, which NewLine
 * keeps on the screen by scrolling.
 */
#include "pc/console.h"

#include <algorithm>

namespace pc {
namespace {

// The character is the low byte, the attribute the high one: 'A' with 0x07 gives 0x0741. The
// unsigned cast keeps characters from 0x80 up from spilling into the attribute.
TextCell Cell(char c, std::uint8_t attribute) {
  return static_cast<TextCell>(static_cast<std::uint8_t>(c) | attribute << 8);
}

void NewLine(const Console& console, Vga& vga) {
  vga.cursor_column = 0;
  if (++vga.cursor_row < kTextRows) return;
  vga.cursor_row = kTextRows - 1;
  std::copy(vga.text.begin() + kTextColumns, vga.text.end(), vga.text.begin());
  std::fill(vga.text.end() - kTextColumns, vga.text.end(), Cell(' ', console.attribute));
}

}  // namespace

void ConsoleSetUp(Console& console, const Vga& vga) {
  console.attribute = 0x07;
  if (vga.mode != kModeText) return;
  const TextCell cell = vga.text[vga.cursor_row * kTextColumns + vga.cursor_column];
  // The mask drops the top bit: 0x9F becomes 0x1F.
  console.attribute = static_cast<std::uint8_t>((cell >> 8) & 0x7F);
}

int ConsoleClear(Console& console, Vga& vga) {
  if (console.fail_with) return console.fail_with;
  vga.text.fill(Cell(' ', console.attribute));
  vga.cursor_row = 0;
  vga.cursor_column = 0;
  return 0;
}

int ConsoleWriteLine(Console& console, Vga& vga, std::string_view text) {
  if (console.fail_with) return console.fail_with;
  for (char c : text) {
    vga.text[vga.cursor_row * kTextColumns + vga.cursor_column] = Cell(c, console.attribute);
    // A text exactly one row wide wraps here and again at the end, leaving an empty row.
    if (++vga.cursor_column == kTextColumns) NewLine(console, vga);
  }
  NewLine(console, vga);
  return 0;
}

}  // namespace pc
