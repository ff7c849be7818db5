#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "pc/machine.h"

namespace pc {

// A PC on the host's monotonic clock. The machine clock starts at 0 when the
// machine is made and keeps within kSlackNs of real time: when the program
// spends less real time than its port and frame costs the machine sleeps until
// real time catches up, and when it spends more the clock moves on to real time.
// The waits (retrace, keys) sleep rather than spin. The program runs on its own
// thread; the host's thread may press keys, request an exit and copy the
// display at any time.
class LiveMachine : public Machine {
 public:
  explicit LiveMachine(const MachineSettings& settings = {});
  // Nanoseconds of real time since the machine was made, less the time its clock
  // was held.
  std::uint64_t RealNs() const;
  // Holds nest: the user's pause and a suspended job each hold the clock, and
  // it runs again once every hold is released.
  void HoldClock() override;
  void ReleaseClock() override;

  // How far the machine may run ahead of real time before it sleeps, and how
  // often at least it looks at the clock.
  static constexpr std::uint64_t kSlackNs = 1'000'000;
  // How far the machine may fall behind real time and still catch up.
  static constexpr std::uint64_t kCatchUpNs = 100'000'000;

 protected:
  void CheckClock() override;
  void AdvanceTo(std::uint64_t t_ns) override;
  void WaitForKey() override;
  void InputArrived() override;

  // The machine's two ways of waiting in real time; a host whose thread may not
  // block (the web page's) waits its own way.
  // Sleeps until real time reaches t_ns, ending the program if an exit is
  // requested meanwhile.
  virtual void SleepUntil(std::uint64_t t_ns);
  // Sleeps until real time reaches t_ns or input arrives.
  virtual void SleepForInput(std::uint64_t t_ns);

 private:
  // Delivers due keys, runs the due timer, honours an exit request and sets
  // when the clock is next looked at.
  void Service();

  // When real time t_ns of the machine is on the host's clock; never while the
  // clock is held.
  std::chrono::steady_clock::time_point Deadline(std::uint64_t t_ns) const;

  std::chrono::steady_clock::time_point start_;
  mutable std::mutex clock_mutex_;
  std::chrono::nanoseconds held_total_{0};
  std::optional<std::chrono::steady_clock::time_point> held_since_;
  int holds_ = 0;
  std::uint64_t next_key_ns_ = ~0ull;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace pc
