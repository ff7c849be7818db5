#include "pc/live_machine.h"

#include <algorithm>

namespace pc {

LiveMachine::LiveMachine(const MachineSettings& settings)
    : Machine(settings), start_(std::chrono::steady_clock::now()) {
  // The host's thread scans the display out while the program runs.
  ShareDisplay();
}

std::uint64_t LiveMachine::RealNs() const {
  std::lock_guard lock(clock_mutex_);
  const auto now = held_since_ ? *held_since_ : std::chrono::steady_clock::now();
  const auto elapsed = now - start_ - held_total_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void LiveMachine::HoldClock() {
  std::lock_guard lock(clock_mutex_);
  if (holds_++ == 0) held_since_ = std::chrono::steady_clock::now();
}

void LiveMachine::ReleaseClock() {
  {
    std::lock_guard lock(clock_mutex_);
    if (holds_ == 0 || --holds_ > 0) return;
    held_total_ += std::chrono::steady_clock::now() - *held_since_;
    held_since_.reset();
  }
  // The waits take their deadlines anew.
  InputArrived();
}

std::chrono::steady_clock::time_point LiveMachine::Deadline(std::uint64_t t_ns) const {
  std::lock_guard lock(clock_mutex_);
  // Woken by the release.
  if (held_since_) return std::chrono::steady_clock::now() + std::chrono::hours(1);
  return start_ + held_total_ + std::chrono::nanoseconds(t_ns);
}

void LiveMachine::CheckClock() {
  // Within the slack ahead, and the catch-up allowance behind, the clock keeps
  // its own pace, so that sleeps that end late (a busy host) do not add up: the
  // program runs without sleeping until it is back in step, and presents the
  // frames it owes. Only a longer stall is given up as lost time.
  const std::uint64_t real = RealNs();
  if (real > now_ns_ + kCatchUpNs) {
    now_ns_ = real;
  } else if (now_ns_ > real + kSlackNs) {
    SleepUntil(now_ns_);
  }
  Service();
}

void LiveMachine::AdvanceTo(std::uint64_t t_ns) {
  // The clock lands on t exactly, however late the sleep ends, so that a
  // retrace edge waited for is seen; the next look at the clock catches up.
  for (;;) {
    const std::uint64_t stop = std::min({t_ns, TimerDue(), next_key_ns_});
    if (stop > now_ns_) {
      SleepUntil(stop);
      now_ns_ = stop;
    }
    Service();
    if (now_ns_ >= t_ns) return;
  }
}

void LiveMachine::WaitForKey() {
  CheckClock();
  // Wakes for a key, an exit request, the timer or a scripted key, and at
  // least once a second.
  const std::uint64_t next_event = std::min({TimerDue(), next_key_ns_, now_ns_ + 1'000'000'000});
  SleepForInput(next_event);
  CheckClock();
}

void LiveMachine::InputArrived() {
  {
    std::lock_guard lock(wake_mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void LiveMachine::Service() {
  next_key_ns_ = DeliverScriptedKeys();
  RunDueTimer();
  HonourExitRequest();
  next_check_ns_ = std::min({now_ns_ + kSlackNs, next_key_ns_, TimerDue()});
}

void LiveMachine::SleepUntil(std::uint64_t t_ns) {
  std::unique_lock lock(wake_mutex_);
  while (RealNs() < t_ns) {
    wake_.wait_until(lock, Deadline(t_ns), [this] { return woken_; });
    if (woken_) {
      woken_ = false;
      lock.unlock();
      HonourExitRequest();
      lock.lock();
    }
  }
}

void LiveMachine::SleepForInput(std::uint64_t t_ns) {
  std::unique_lock lock(wake_mutex_);
  // The buffer itself is looked at too: a wake-up may have been taken by an
  // earlier sleep after the caller last looked at it.
  wake_.wait_until(lock, Deadline(t_ns), [this] {
    if (woken_) return true;
    std::lock_guard input(input_mutex_);
    return KeyboardWaiting(keyboard_);
  });
  woken_ = false;
}

}  // namespace pc
