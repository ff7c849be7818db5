#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "pc/machine.h"

namespace support {

// A PC whose clock is the host's steady clock, for the Live tests of what must
// keep pace in real time. The clock moves when the program looks at it (the
// tick count, a port) and waits sleep.
class RealClockMachine final : public pc::Machine {
 public:
  RealClockMachine() : pc::Machine(Settings()), start_(std::chrono::steady_clock::now()) {}
  void SetFiles(std::unique_ptr<pc::DosFiles> files) { files_ = std::move(files); }

 protected:
  void CheckClock() override {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    const auto ns = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
    if (ns > now_ns_) now_ns_ = ns;
    DeliverScriptedKeys();
    RunDueTimer();
    next_check_ns_ = now_ns_;
    HonourExitRequest();
  }
  void AdvanceTo(std::uint64_t t_ns) override {
    std::this_thread::sleep_until(start_ + std::chrono::nanoseconds(t_ns));
    CheckClock();
  }
  void WaitForKey() override { throw std::logic_error("no keyboard on this machine"); }

 private:
  static pc::MachineSettings Settings() {
    pc::MachineSettings settings;
    settings.port_cost_ns = 0;
    return settings;
  }
  std::chrono::steady_clock::time_point start_;
};

}  // namespace support
