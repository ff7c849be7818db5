#include <cmath>
#include <numbers>

#include "effect/bump_light.h"

namespace effect {

double RoundHalfEven(double value) {
  const double floor = std::floor(value);
  const double fraction = value - floor;
  if (std::abs(fraction - 0.5) < 1e-9) return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
  return std::round(value);
}

// Black through dark and mid blue to a pale, nearly white colour: blue is full
// at 90 and eases back to 50, green climbs evenly, red comes in late.
void BuildLightRamp(LightRamp& ramp) {
  for (int i = 0; i < 128; ++i) {
    ramp[i * 3] = static_cast<std::uint8_t>((i * i) >> 8);
    ramp[i * 3 + 1] = static_cast<std::uint8_t>(i >> 1);
    ramp[i * 3 + 2] =
        static_cast<std::uint8_t>(RoundHalfEven(63.0 * std::sin(i * std::numbers::pi / 180.0)));
  }
}

void BuildLightPath(LightPath& path) {
  for (int i = 0; i < 256; ++i) {
    const double theta = i * std::numbers::pi / 128.0;
    path[i].x = static_cast<std::int16_t>(RoundHalfEven(160.0 - 80.0 * std::sin(theta)));
    path[i].y = static_cast<std::int16_t>(RoundHalfEven(100.0 - 50.0 * std::cos(theta)));
  }
}

}  // namespace effect
