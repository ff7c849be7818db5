#pragma once

#include "pc/live_machine.h"

// The live machine in a web page. The page has one thread, which must not
// block: the program yields to the page's event loop at its waits instead
// (emscripten_sleep, through Asyncify), and the page draws, takes keys and
// plays sound in between. Its clock and costs are the live machine's.
namespace web {

class BrowserMachine final : public pc::LiveMachine {
 public:
  explicit BrowserMachine(const pc::MachineSettings& settings);

 protected:
  void SleepUntil(std::uint64_t t_ns) override;
  void SleepForInput(std::uint64_t t_ns) override;

 private:
  // Yields to the page until real time reaches until_ns.
  void Yield(std::uint64_t until_ns);
};

}  // namespace web
