#include "web/browser_machine.h"

#include <emscripten.h>

#include <algorithm>

#include "pc/memory_disk.h"

namespace web {

BrowserMachine::BrowserMachine(const pc::MachineSettings& settings) : pc::LiveMachine(settings) {
  // The page has no disk of its own: the program's scratch file lives in memory.
  SetFiles(std::make_unique<pc::MemoryDisk>());
}

void BrowserMachine::Yield(std::uint64_t until_ns) {
  const std::uint64_t now = RealNs();
  const double wait_ms = until_ns > now ? static_cast<double>(until_ns - now) / 1e6 : 0;
  // Whole milliseconds, rounded down: the page's timers end late rather than
  // early. A wait of 0 still gives the page its turn.
  emscripten_sleep(static_cast<unsigned>(std::max(wait_ms, 0.0)));
}

void BrowserMachine::SleepUntil(std::uint64_t t_ns) {
  while (RealNs() < t_ns) {
    Yield(t_ns);
    HonourExitRequest();
  }
}

void BrowserMachine::SleepForInput(std::uint64_t t_ns) {
  for (;;) {
    {
      std::lock_guard input(input_mutex_);
      if (pc::KeyboardWaiting(keyboard_)) return;
    }
    if (ExitWasRequested() || RealNs() >= t_ns) return;
    Yield(t_ns);
  }
}

}  // namespace web
