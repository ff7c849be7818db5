#include "web/browser_machine.h"

#include <emscripten.h>

#include <algorithm>

#include "pc/memory_disk.h"

// Gives the page its turn for about ms milliseconds. A chain of short timers
// is held to 4 ms each by the browser, so a wait shorter than 5 ms goes by
// messages the page sends itself, which come back as soon as the page has done
// what it had to do; a longer one by a timer 1 ms short of it, the rest by
// messages as the caller looks at the clock again.
EM_JS(void, YieldToPage, (double ms), {
  Asyncify.handleSleep(function(wake_up) {
    if (ms >= 5) {
      setTimeout(wake_up, Math.floor(ms) - 1);
      return;
    }
    if (!Module.reliefYield) {
      Module.reliefYield = {channel : new MessageChannel(), wake_up : null};
      Module.reliefYield.channel.port1.onmessage = function() {
        Module.reliefYield.wake_up();
      };
    }
    Module.reliefYield.wake_up = wake_up;
    Module.reliefYield.channel.port2.postMessage(0);
  });
});

namespace web {

BrowserMachine::BrowserMachine(const pc::MachineSettings& settings) : pc::LiveMachine(settings) {
  // The page has no disk of its own: the program's scratch file lives in memory.
  SetFiles(std::make_unique<pc::MemoryDisk>());
}

void BrowserMachine::Yield(std::uint64_t until_ns) {
  if (idle_) idle_();
  const std::uint64_t now = RealNs();
  double wait_ms = until_ns > now ? static_cast<double>(until_ns - now) / 1e6 : 0;
  // The audio device's next block is mixed on time too.
  if (next_due_ms_) wait_ms = std::min(wait_ms, next_due_ms_() - emscripten_get_now());
  YieldToPage(std::max(wait_ms, 0.0));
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
