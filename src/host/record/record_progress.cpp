/*
 * Formats one status line into a fixed buffer and rewrites it in place on standard error: the
 * leading carriage return goes back to the line's start, and only the last call adds a newline.
 * Speed is machine time divided by host time since the bar was constructed.
 */
#include "host/record/record_progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace host {

void ProgressBar::Update(std::uint64_t machine_ns, bool last) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // The last call passes the throttle, so the closing figures appear even within 100 ms of a
  // redraw.
  if (!last && now - shown_at_ < std::chrono::milliseconds(100)) return;
  shown_at_ = now;
  const double machine_s = static_cast<double>(machine_ns) / 1e9;
  const double real_s = std::chrono::duration<double>(now - start_).count();
  const double speed = real_s > 0 ? machine_s / real_s : 0;
  char line[160];
  if (last) {
    // The closing escape erases what a longer bar line left to the right.
    std::snprintf(line, sizeof line,
                  "\rrecorded %.1f s of the show in %.1f s, %.0fx real time\x1b[K", machine_s,
                  real_s, speed);
  } else if (expected_seconds_ > 0) {
    // A show may outrun its estimate: 66 s of 60 s is capped at 1.0, so filled never exceeds 30
    // and the resize only pads. Half way gives 15 marks and 15 dashes.
    const double part = std::min(1.0, machine_s / expected_seconds_);
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(part * kWidth);
    std::string bar(filled, '#');
    bar.resize(kWidth, '-');
    std::snprintf(line, sizeof line, "\rrecording [%s] %3.0f%%  %.1f s of %.1f s, %.0fx",
                  bar.c_str(), part * 100, machine_s, expected_seconds_, speed);
  } else {
    std::snprintf(line, sizeof line, "\rrecording %.1f s of the show, %.0fx real time", machine_s,
                  speed);
  }
  std::fputs(line, stderr);
  if (last) std::fputs("\n", stderr);
  std::fflush(stderr);
}

}  // namespace host
