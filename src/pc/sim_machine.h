#pragma once

#include <stdexcept>

#include "pc/machine.h"
#include "pc/memory_disk.h"

namespace pc {

// A PC on a virtual clock: deterministic, with no window and no real time. Costs
// and waits move the clock; scripted keys arrive at their machine times.
class SimMachine final : public Machine {
 public:
  explicit SimMachine(const MachineSettings& settings = {});
  // Moves the clock on to t as if the program did nothing meanwhile.
  void Idle(std::uint64_t t_ns) { WaitUntil(t_ns); }
  // An exit request that arrives when the machine clock reaches time_ns, as the
  // window's close or a signal would at that moment of the program.
  void ScriptExit(std::uint64_t time_ns, int code);

 protected:
  void CheckClock() override;
  void AdvanceTo(std::uint64_t t_ns) override;
  void WaitForKey() override;

 private:
  std::uint64_t next_key_ns_ = ~0ull;
  std::uint64_t exit_at_ns_ = ~0ull;
  int exit_code_ = 0;
};

// DOS function 08h with no key waiting and none scripted would wait forever.
struct NoKeyEver : std::logic_error {
  NoKeyEver() : std::logic_error("the program waits for a key that will never come") {}
};

}  // namespace pc
