#include "timing/tick_wait.h"

#include "display/screen.h"
#include "pc/bios_ticks.h"

namespace timing {

// The BIOS sets the count back to 0 at midnight, so the wait counts the ticks
// that have passed since the call rather than comparing the count with a
// deadline: a wait across midnight still ends after its number of ticks.
void WaitTicks(pc::Machine& pc, std::int32_t ticks) {
  std::uint32_t last = pc.TickCount();
  std::int64_t elapsed = 0;
  for (;;) {
    if (pc.KeyWaiting() && pc.ReadCharacter() == kEscape) return;
    display::WaitRetrace(pc);
    const std::uint32_t now = pc.TickCount();
    elapsed += now >= last ? now - last : now + pc::kTicksPerDay - last;
    last = now;
    if (elapsed >= ticks) return;
  }
}

}  // namespace timing
