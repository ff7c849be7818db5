#include "pc/vga.h"

namespace pc {
namespace {

// The 256-colour palette: 16 text colours, 16 greys, then three rings of 24 hues
// (full, half and low saturation) at each of three intensities, then 8 blacks.
// Colour 31 is white and colour 92 a pale yellow (63, 63, 45).
std::array<std::uint8_t, 768> MakeGraphicsPalette() {
  std::array<std::uint8_t, 768> rgb{};
  const auto& text = DefaultTextPalette();
  const auto& map = DefaultAttributeMap();
  int entry = 0;
  auto put = [&](int r, int g, int b) {
    rgb[entry * 3] = static_cast<std::uint8_t>(r);
    rgb[entry * 3 + 1] = static_cast<std::uint8_t>(g);
    rgb[entry * 3 + 2] = static_cast<std::uint8_t>(b);
    ++entry;
  };
  for (int colour = 0; colour < 16; ++colour) {
    const std::uint8_t* c = &text[map[colour] * 3];
    put(c[0], c[1], c[2]);
  }
  for (int grey : {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63}) {
    put(grey, grey, grey);
  }
  // Each ring walks blue, magenta, red, yellow, green, cyan and back, raising or
  // lowering one component at a time through the ring's five levels.
  const int rings[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  for (const auto& level : rings) {
    int r = 0, g = 0, b = 4;  // indices into level
    for (int step = 0; step < 24; ++step) {
      put(level[r], level[g], level[b]);
      const int leg = step / 4;  // which component moves on this leg of the ring
      switch (leg) {
        case 0:
          ++r;
          break;
        case 1:
          --b;
          break;
        case 2:
          ++g;
          break;
        case 3:
          --r;
          break;
        case 4:
          ++b;
          break;
        case 5:
          --g;
          break;
      }
    }
  }
  while (entry < 256) put(0, 0, 0);
  return rgb;
}

// The text palette: the 64 colours of the EGA, each component from two bits
// (a high bit worth 42 and a low bit worth 21); the rest black.
std::array<std::uint8_t, 768> MakeTextPalette() {
  std::array<std::uint8_t, 768> rgb{};
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int high_bit, int low_bit) {
      return static_cast<std::uint8_t>(((i >> high_bit) & 1) * 42 + ((i >> low_bit) & 1) * 21);
    };
    rgb[i * 3] = level(2, 5);
    rgb[i * 3 + 1] = level(1, 4);
    rgb[i * 3 + 2] = level(0, 3);
  }
  return rgb;
}

}  // namespace

std::uint64_t NextRetraceEdge(std::uint64_t t_ns) {
  const std::uint64_t frame_start = t_ns - t_ns % kFramePeriodNs;
  if (t_ns - frame_start < kRetraceNs) return frame_start + kRetraceNs;
  return frame_start + kFramePeriodNs;
}

const std::array<std::uint8_t, 768>& DefaultTextPalette() {
  static const auto palette = MakeTextPalette();
  return palette;
}

const std::array<std::uint8_t, 16>& DefaultAttributeMap() {
  static const std::array<std::uint8_t, 16> map = {0,  1,  2,  3,  4,  5,  20, 7,
                                                   56, 57, 58, 59, 60, 61, 62, 63};
  return map;
}

const std::array<std::uint8_t, 768>& DefaultGraphicsPalette() {
  static const auto palette = MakeGraphicsPalette();
  return palette;
}

void VgaSetMode(Vga& vga, std::uint8_t mode) {
  vga.cursor_row = 0;
  vga.cursor_column = 0;
  vga.attribute_map = DefaultAttributeMap();
  if (mode == kModeGraphics) {
    vga.mode = kModeGraphics;
    vga.video.fill(0);
    DacLoad(vga.dac, DefaultGraphicsPalette());
  } else {
    vga.mode = kModeText;
    vga.text.fill(static_cast<TextCell>(' ' | 0x07 << 8));
    DacLoad(vga.dac, DefaultTextPalette());
  }
}

}  // namespace pc
