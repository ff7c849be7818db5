#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

// The one colour type of the host: 8-bit RGB, as the window, the terminal, the
// recorder and screenshots show the machine's 6-bit DAC colours.
namespace host {

struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};
static_assert(sizeof(Rgb8) == 3, "rows of Rgb8 are packed RGB bytes");

// Up to 256 colours, as the DAC's entries or the sixteen text colours.
using RgbPalette = std::array<Rgb8, 256>;

// A 6-bit DAC component as 8 bits: the top bits repeated into the low two.
inline std::uint8_t Expand6To8(std::uint8_t v) {
  return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

// DAC entry `entry` as 8-bit colour.
inline Rgb8 DacColour(const pc::DisplayState& display, int entry) {
  const std::uint8_t* rgb = &display.dac[entry * 3];
  return {Expand6To8(rgb[0]), Expand6To8(rgb[1]), Expand6To8(rgb[2])};
}

// All 256 DAC entries, the colours of mode 13h's pixel values.
inline RgbPalette DacPalette(const pc::DisplayState& display) {
  RgbPalette palette;
  for (int e = 0; e < 256; ++e) palette[e] = DacColour(display, e);
  return palette;
}

// The colour that text colour 0..15 shows: through the attribute map to a DAC
// entry.
inline Rgb8 TextColour(const pc::DisplayState& display, int colour) {
  return DacColour(display, display.attribute_map[colour & 0x0F]);
}

}  // namespace host
