#pragma once

#include <array>
#include <cstdint>

#include "pc/dac.h"

// The VGA adapter apart from its DAC: the two modes the BIOS sets for us, their
// video memory, the text screen, and the retrace signal on port 3DAh.
namespace pc {

inline constexpr std::uint16_t kInputStatusPort = 0x3DA;
inline constexpr std::uint8_t kRetraceBit = 0x08;

inline constexpr std::uint8_t kModeText = 0x03;      // 80x25 colour text
inline constexpr std::uint8_t kModeGraphics = 0x13;  // 320x200, 256 colours

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;

// Both modes scan 449 lines at 31.4686 kHz: 70.086 frames a second, of which the
// vertical sync pulse takes 2 lines.
inline constexpr double kRefreshHz = 31'468.6 / 449.0;
inline constexpr std::uint64_t kFramePeriodNs = 14'268'184;  // 1e9 / kRefreshHz
inline constexpr std::uint64_t kRetraceNs = 63'555;          // 2 lines

// Whether the retrace bit is set at machine time t, and when it next changes.
inline bool InRetrace(std::uint64_t t_ns) {
  return t_ns % kFramePeriodNs < kRetraceNs;
}
std::uint64_t NextRetraceEdge(std::uint64_t t_ns);

// One cell of the text screen: character in the low byte, attribute in the high.
using TextCell = std::uint16_t;

struct Vga {
  std::uint8_t mode = kModeText;
  // On a cache line, as the frame buffers are: whole-frame writes go 32 bytes
  // at a time.
  alignas(64) std::array<std::uint8_t, kScreenBytes> video{};
  std::array<TextCell, kTextColumns * kTextRows> text{};
  int cursor_row = 0;
  int cursor_column = 0;
  // Attribute controller: which DAC entry each of the 16 text colours shows.
  std::array<std::uint8_t, 16> attribute_map{};
  Dac dac;
};

// The adapter's palettes as the BIOS loads them on a mode set.
const std::array<std::uint8_t, 768>& DefaultGraphicsPalette();
const std::array<std::uint8_t, 768>& DefaultTextPalette();
const std::array<std::uint8_t, 16>& DefaultAttributeMap();

// BIOS video service function 00h: clears the screen, homes the cursor and
// loads the mode's default palette. Only 03h and 13h are known; others are
// treated as 03h.
void VgaSetMode(Vga& vga, std::uint8_t mode);

}  // namespace pc
