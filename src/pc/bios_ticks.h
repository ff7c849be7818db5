#pragma once

#include <cstdint>

// The BIOS tick count at 0040:006Ch: ticks of the system timer (1,193,182 Hz
// divided by 65536, about 18.2065 a second) since midnight. At midnight the BIOS
// sets it back to 0; a day holds 1,573,040 ticks.
namespace pc {

inline constexpr std::uint64_t kTimerInputHz = 1'193'182;
inline constexpr std::uint64_t kTimerDivisor = 65'536;
inline constexpr std::uint32_t kTicksPerDay = 0x1800B0;
// The first time after a midnight at which the count is back at 0: 1,573,040
// tick periods, a little short of 86,400 s.
inline constexpr std::uint64_t kBiosDayNs = 86'399'853'031'642ull;

// The count at a time given in nanoseconds since a midnight. The BIOS counts
// its day in ticks, so its midnight comes every 1,573,040 ticks.
inline std::uint32_t TicksAtTimeOfDay(std::uint64_t ns_since_midnight) {
  const auto ticks = static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns_since_midnight) *
                                                kTimerInputHz / (kTimerDivisor * 1'000'000'000ull));
  return static_cast<std::uint32_t>(ticks % kTicksPerDay);
}

// Nanoseconds from one tick to the next: 54.925 ms.
inline constexpr double kTickPeriodNs = 1e9 * kTimerDivisor / kTimerInputHz;

}  // namespace pc
