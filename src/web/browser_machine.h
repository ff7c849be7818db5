#pragma once

#include <functional>

#include "pc/live_machine.h"

// The live machine in a web page. The page has one thread, which must not
// block: the program yields to the page's event loop at its waits instead
// (emscripten_sleep, through Asyncify), and the page draws, takes keys and
// plays sound in between. Its clock and costs are the live machine's.
namespace web {

class BrowserMachine final : public pc::LiveMachine {
 public:
  explicit BrowserMachine(const pc::MachineSettings& settings);
  // Runs at every wake-up within a wait: the audio device's pump; next_due_ms
  // gives when it next has work, on the page's clock (emscripten_get_now()).
  void SetIdleHandler(std::function<void()> idle, std::function<double()> next_due_ms) {
    idle_ = std::move(idle);
    next_due_ms_ = std::move(next_due_ms);
  }

 protected:
  void SleepUntil(std::uint64_t t_ns) override;
  void SleepForInput(std::uint64_t t_ns) override;

 private:
  // Yields to the page until real time reaches until_ns or the idle handler
  // has work, whichever comes first.
  void Yield(std::uint64_t until_ns);

  std::function<void()> idle_;
  std::function<double()> next_due_ms_;
};

}  // namespace web
