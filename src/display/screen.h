#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

// The visible mode 13h screen, the off-screen frames and the DAC primitives.
namespace display {

inline constexpr int kFrameBufferBytes = 65535;

// An off-screen frame from the heap: 65535 bytes, the first 64000
// (pc::kScreenBytes) the 320x200 pixels in the screen's layout.
using FrameBuffer = std::uint8_t*;

// 256 entries of (red, green, blue), each 0..63 in one byte.
using Palette = std::array<std::uint8_t, 768>;

// Sets bytes 0 .. count-1 of the buffer to 0.
void ClearFrame(FrameBuffer buffer, std::uint16_t count);
// Copies the work buffer's 64000 pixel bytes to the screen, with no retrace wait.
void PresentFrame(pc::Machine& pc, FrameBuffer work);
// Ends at the end of a vertical retrace, not at its start: called inside one, it
// returns when that one ends; called outside one, it waits through the next.
void WaitRetrace(pc::Machine& pc);
// Sets one DAC entry with interrupts masked; they are enabled afterwards.
void SetColour(pc::Machine& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue);
// Sets DAC entries 0 .. count-1 from count (red, green, blue) triples.
void UploadPalette(pc::Machine& pc, const std::uint8_t* entries, int count);
void ClearPalette(pc::Machine& pc);
void ReadPalette(pc::Machine& pc, Palette& palette);

}  // namespace display
