#pragma once

#include <array>
#include <cstdint>

// The bump-light effect: the picture in the SourceBuffer read as a height map,
// lit by light spots whose glow the slopes displace.
namespace effect {

struct LightPosition {
  std::int16_t x;
  std::int16_t y;
};

// The colours of brightness 0..127, in the palette's entry layout.
using LightRamp = std::array<std::uint8_t, 128 * 3>;
// 256 positions on an ellipse round the screen centre, counter-clockwise on the
// screen from the top.
using LightPath = std::array<LightPosition, 256>;

// The largest offset along either axis at which a light still reaches a pixel.
inline constexpr int kLightReach = 90;

void BuildLightRamp(LightRamp& ramp);
void BuildLightPath(LightPath& path);

// Adds one light at (x, y) into work, lit from the height map in source. Work
// pixel (r-1, c-1) takes the light of source pixel (r, c), for r 1..198 and c
// 1..318: work rows 198-199 and columns 318-319 are never written.
void RenderLight(std::int16_t x, std::int16_t y, const std::uint8_t* source, std::uint8_t* work);

// RenderLight's bytes, many pixels at a time, in the widest vector code the
// processor supports (chosen once, at the first call).
void RenderLightFast(std::int16_t x, std::int16_t y, const std::uint8_t* source,
                     std::uint8_t* work);
// Both lights of a frame in one pass over the picture: the same bytes as
// RenderLight(a) followed by RenderLight(b), since saturating adds of
// non-negative values give min(255, w + va + vb) in either form.
void RenderLightPair(LightPosition a, LightPosition b, const std::uint8_t* source,
                     std::uint8_t* work);

// Nearest integer, a half going to the even neighbour. A value within 1e-9 of
// a half counts as that half: 63 sin 30 degrees is 31.5 exactly, though a
// double's sine lands just below it.
double RoundHalfEven(double value);

}  // namespace effect
