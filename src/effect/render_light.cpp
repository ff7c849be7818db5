#include <cstdlib>

#include "effect/bump_light.h"

namespace effect {

// The reference renderer: one pixel at a time, as the effect is defined. Any
// faster renderer must give the same bytes.
void RenderLight(std::int16_t x, std::int16_t y, const std::uint8_t* source, std::uint8_t* work) {
  constexpr int kWidth = 320;
  for (int r = 1; r <= 198; ++r) {
    const std::uint8_t* s = source + r * kWidth;
    std::uint8_t* w = work + (r - 1) * kWidth - 1;
    const auto dy_base = static_cast<std::int16_t>(r - 1 - y);
    for (int c = 1; c <= 318; ++c) {
      const int gx = s[c + 1] - s[c - 1];
      const int gy = s[c + kWidth] - s[c - kWidth];
      const auto dx = static_cast<std::int16_t>(gx - (c + 1 - x));
      const auto dy = static_cast<std::int16_t>(gy - dy_base);
      const int ax = std::abs(dx);
      const int ay = std::abs(dy);
      if (ax > kLightReach || ay > kLightReach) continue;
      const unsigned v = (static_cast<unsigned>(kLightReach - ax) * (kLightReach - ay)) >> 6;
      const unsigned sum = w[c] + v;
      w[c] = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
    }
  }
}

}  // namespace effect
