/*
 * Jumps a virtual clock from event to event, handling scripted keys, the timer and a scripted exit
 * at each stop.
 */
#include "pc/sim_machine.h"

#include <algorithm>

namespace pc {

SimMachine::SimMachine(const MachineSettings& settings) : Machine(settings) {}

void SimMachine::ScriptExit(std::uint64_t time_ns, int code) {
  exit_at_ns_ = time_ns;
  exit_code_ = code;
  next_check_ns_ = std::min(next_check_ns_, time_ns);
}

void SimMachine::CheckClock() {
  if (now_ns_ >= exit_at_ns_) {
    exit_at_ns_ = ~0ull;
    RequestExit(exit_code_);
  }
  next_key_ns_ = DeliverScriptedKeys();
  RunDueTimer();
  // Set before HonourExitRequest, which may end the program and not return here.
  next_check_ns_ = std::min({next_key_ns_, TimerDue(), exit_at_ns_});
  HonourExitRequest();
}

void SimMachine::AdvanceTo(std::uint64_t t_ns) {
  for (;;) {
    const std::uint64_t event = std::min({next_key_ns_, TimerDue(), exit_at_ns_});
    if (event > t_ns) break;
    // An event may already be past; max keeps the clock from running backwards.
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
