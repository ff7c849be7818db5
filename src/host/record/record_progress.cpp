#include "host/record/record_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace host {

std::string ProgressLine(double machine_s, double real_s, double expected_seconds, bool last) {
  const double speed = real_s > 0 ? machine_s / real_s : 0;
  char line[160];
  if (last) {
    std::snprintf(line, sizeof line, "recorded %.1f s of the show in %.1f s, %.0fx real time",
                  machine_s, real_s, speed);
  } else if (expected_seconds > 0) {
    const double part = std::min(1.0, machine_s / expected_seconds);
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(part * kWidth);
    std::string bar(filled, '#');
    bar.resize(kWidth, '-');
    std::snprintf(line, sizeof line, "recording [%s] %3.0f%%  %.1f s of %.1f s, %.0fx", bar.c_str(),
                  part * 100, machine_s, expected_seconds, speed);
  } else {
    std::snprintf(line, sizeof line, "recording %.1f s of the show, %.0fx real time", machine_s,
                  speed);
  }
  // Back to the line's start, and cleared after the text: a shorter line
  // leaves nothing of a longer one before it.
  return std::string("\r") + line + "\x1b[K" + (last ? "\n" : "");
}

void ProgressBar::Update(std::uint64_t machine_ns, bool last) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && now - shown_at_ < std::chrono::milliseconds(100)) return;
  shown_at_ = now;
  const double real_s = std::chrono::duration<double>(now - start_).count();
  const std::string line =
      ProgressLine(static_cast<double>(machine_ns) / 1e9, real_s, expected_seconds_, last);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace host
