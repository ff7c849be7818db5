#pragma once

#include <cstdint>

#include "pc/machine.h"

namespace timing {

inline constexpr std::uint8_t kEscape = 27;

// Waits ticks of the BIOS timer (about 18.2 a second), polling once per display
// frame; an Escape read from the keyboard ends it at once and any other
// character is dropped. Every call that meets no waiting Escape lasts at least
// one display frame.
void WaitTicks(pc::Machine& pc, std::int32_t ticks);

}  // namespace timing
