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

// The one set of fade tables, for the whole run. StepFade reads start and target
// as its caller filled them; FlashPalette fills both itself.
extern FadeTables FadeState;

// 63 passes over colours 1..254, with no wait, each moving every component that
// differs from the target's one step toward it. Target components are 0..63.
void FadeTowardColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
// 63 passes over colours 1..254, each lowering every non-zero component by one
// and followed by a retrace wait, then one more wait: 64 display frames.
void FadeToBlack();
// steps + 1 palettes from FadeState.start to FadeState.target, one uploaded
// right after each of steps + 1 retrace waits. steps is 1..255.
void StepFade(std::uint8_t steps);
// The palette on the screen goes flat at level in one step and comes back to
// itself in steps steps: steps + 3 display frames. level is 0..63.
void FlashPalette(std::uint8_t steps, std::uint8_t level);

}  // namespace display
