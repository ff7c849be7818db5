#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pc/machine.h"

namespace pc {

// A PC on the host's monotonic clock. The machine clock starts at 0 when the
// machine is made and keeps within kSlackNs of real time: when the program
// spends less real time than its port and frame costs the machine sleeps until
// real time catches up, and when it spends more the clock moves on to real time.
// The waits (retrace, keys) sleep rather than spin. The program runs on its own
// thread; the host's thread may press keys, request an exit, pause the machine
// and copy the display at any time.
class LiveMachine final : public Machine {
 public:
  explicit LiveMachine(const MachineSettings& settings = {});
  // The DOS file service: the current directory unless the host hands in another.
  void SetFiles(std::unique_ptr<DosFiles> files) { files_ = std::move(files); }
  // Nanoseconds of real time the machine has run since it was made: the time
  // it was paused is left out, and while it is paused this stands still.
  std::uint64_t RealNs() const;

  // Stops the machine's clock, or starts it again; from the host's thread. The
  // program stops at its next cost or wait (within kSlackNs of machine time)
  // and sleeps until the machine is resumed or asked to end; its timer and its
  // scripted keys wait with it. The time paused is not time the machine owes:
  // on resuming, the program goes on at its pace from where it stopped.
  void SetPaused(bool paused);
  bool paused() const { return frozen_real_ns_.load() >= 0; }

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

 private:
  // Delivers due keys, runs the due timer, honours an exit request and sets
  // when the clock is next looked at.
  void Service();
  // Sleeps until real time reaches t_ns, ending the program if an exit is
  // requested meanwhile.
  void SleepUntil(std::uint64_t t_ns);
  // Sleeps until real time reaches t_ns or input arrives, or the machine is
  // paused.
  void SleepForInput(std::uint64_t t_ns);
  // With wake_mutex_ held: sleeps while the machine is paused, ending the
  // program if an exit is requested meanwhile.
  void HoldWhilePaused(std::unique_lock<std::mutex>& lock);
  // The steady clock's time at which RealNs() reaches t_ns, if the machine
  // is not paused before.
  std::chrono::steady_clock::time_point RealTimePoint(std::uint64_t t_ns) const;

  // The steady clock's reading, in nanoseconds, at which RealNs() was 0: moved
  // on by the length of each pause when it ends.
  std::atomic<std::int64_t> epoch_ns_;
  // RealNs() while the machine is paused; -1 while it runs. Written only by
  // the thread that pauses, before epoch_ns_ when pausing and after it when
  // resuming, so that a reader on another thread sees one of the two readings.
  std::atomic<std::int64_t> frozen_real_ns_{-1};
  bool paused_ = false;  // under wake_mutex_
  std::uint64_t next_key_ns_ = ~0ull;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
};

}  // namespace pc
