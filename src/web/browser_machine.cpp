#include "web/browser_machine.h"

#include <emscripten.h>

#include <algorithm>

#include "pc/memory_disk.h"
#include "web/web_audio_device.h"

namespace web {
namespace {

// The longest one yield lasts, so that the audio device is pumped often
// enough whatever the wait.
constexpr std::uint64_t kLongestYieldNs = 4'000'000;

}  // namespace

BrowserMachine::BrowserMachine(const pc::MachineSettings& settings) : pc::LiveMachine(settings) {
  // The page has no disk of its own: the program's scratch file lives in memory.
  SetFiles(std::make_unique<pc::MemoryDisk>());
}

void BrowserMachine::Yield(std::uint64_t until_ns) {
  if (idle_) idle_();
  const std::uint64_t now = RealNs();
  const std::uint64_t wait = until_ns > now ? std::min(until_ns - now, kLongestYieldNs) : 0;
  // Whole milliseconds, rounded down: a wait ends in time and looks at the
  // clock again; a wait of 0 still gives the page its turn.
  emscripten_sleep(static_cast<unsigned>(wait / 1'000'000));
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
