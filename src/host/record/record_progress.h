#pragma once

#include <chrono>
#include <cstdint>

// The recorder's progress bar on standard error: how far the show has come and
// how many times real time it records, redrawn at most ten times a second.
namespace host {

class ProgressBar {
 public:
  ProgressBar(bool shown, double expected_seconds)
      : shown_(shown), expected_seconds_(expected_seconds) {}
  // The machine's clock has reached machine_ns; the last call ends the line
  // with the recording's figures.
  void Update(std::uint64_t machine_ns, bool last = false);

 private:
  bool shown_;
  double expected_seconds_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_at_{};
};

}  // namespace host
