#include "pc/sim_machine.h"

#include <algorithm>

namespace pc {

SimMachine::SimMachine(const MachineSettings& settings) : Machine(settings) {
  files_ = std::make_unique<MemoryDisk>();
}

void SimMachine::CheckClock() {
  next_key_ns_ = DeliverScriptedKeys();
  RunDueTimer();
  next_check_ns_ = std::min(next_key_ns_, TimerDue());
  HonourExitRequest();
}

void SimMachine::AdvanceTo(std::uint64_t t_ns) {
  for (;;) {
    const std::uint64_t event = std::min(next_key_ns_, TimerDue());
    if (event > t_ns) break;
    now_ns_ = std::max(now_ns_, event);
    CheckClock();
  }
  now_ns_ = std::max(now_ns_, t_ns);
  CheckClock();
}

void SimMachine::WaitForKey() {
  CheckClock();
  if (next_key_ns_ == ~0ull) throw NoKeyEver();
  AdvanceTo(next_key_ns_);
}

}  // namespace pc
