#pragma once

#include <array>
#include <cstdint>

#include "display/screen.h"

// Palette fades and flashes: colours change over time, pixels stay as they are.
// The pass fades work straight on the DAC; the stepped fade moves the whole
// palette from a start to a target palette, one upload per display frame.
namespace display {

// The tables of the stepped fade, indexed by component j = 0..767 (entry j div 3,
// red, green, blue). Components of start and target are 0..63, which keeps every
// delta within 16 bits.
struct FadeTables {
  Palette start{};
  Palette target{};
  Palette output{};
  // The change per step times 256 (8.8 fixed point).
  std::array<std::int16_t, 768> delta{};
};

// 63 passes over colours 1..254, with no wait, each moving every component that
// differs from the target's one step toward it. Target components are 0..63.
void FadeTowardColour(pc::Machine& pc, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// FadeTowardColour that takes each component only reach/256 of the way from
// its value at the call to the target's (rounded toward its own), in the same
// passes, accesses and times. reach is 0..256.
void FadeTowardColour(pc::Machine& pc, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                      int reach);
// 63 passes over colours 1..254, each lowering every non-zero component by one
// and followed by a retrace wait, then one more wait: 64 display frames.
void FadeToBlack(pc::Machine& pc);
// steps + 1 palettes from fade.start to fade.target, one uploaded right after
// each of steps + 1 retrace waits; start and target are read as the caller
// filled them. steps is 1..255.
void StepFade(pc::Machine& pc, FadeTables& fade, std::uint8_t steps);
// The palette on the screen goes flat at level in one step and comes back to
// itself in steps steps: steps + 3 display frames. level is 0..63. Fills the
// fade tables' start and target itself.
void FlashPalette(pc::Machine& pc, FadeTables& fade, std::uint8_t steps, std::uint8_t level);

// The whole way to the flash's level, as FlashPalette goes.
inline constexpr int kFlashFullReach = 256;

// FlashPalette with its peak reach/256 of the way from each component of the
// palette on the screen to level (rounded toward the palette's own), in the
// same frames and port accesses: kFlashFullReach is FlashPalette, 0 a flash
// that keeps its time and shows the palette unchanged. reach is 0..256.
void FlashPalette(pc::Machine& pc, FadeTables& fade, std::uint8_t steps, std::uint8_t level,
                  int reach);

}  // namespace display
