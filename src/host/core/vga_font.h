#pragma once

#include <array>
#include <cstdint>

namespace host {

// The PC's character set (code page 437) at 8x16 pixels: 16 bytes a glyph, top
// line first, the leftmost pixel in the high bit.
extern const std::array<std::uint8_t, 256 * 16> kVgaFont;
// The Unicode character that each code of the PC's character set shows; code 0
// shows as a space.
extern const std::array<char16_t, 256> kCodePage437;

}  // namespace host
