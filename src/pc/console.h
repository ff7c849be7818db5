#pragma once

#include <cstdint>
#include <string_view>

#include "pc/vga.h"

// The runtime's console: writes straight onto the text screen at the cursor in
// its current text attribute, not to a redirectable standard output.
namespace pc {

struct Console {
  std::uint8_t attribute = 0x07;
  // A DOS error code that every operation reports instead of doing its work,
  // for tests of the failure path; 0 in normal use.
  int fail_with = 0;
};

// Takes the attribute found on the screen at the cursor, without its blink bit;
// 7 where no text screen is shown.
void ConsoleSetUp(Console& console, const Vga& vga);
// The operations return a DOS error code, 0 on success.
int ConsoleClear(Console& console, Vga& vga);
int ConsoleWriteLine(Console& console, Vga& vga, std::string_view text);

}  // namespace pc
