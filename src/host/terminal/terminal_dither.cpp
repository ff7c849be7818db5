#include "host/terminal/terminal_dither.h"

#include <algorithm>
#include <array>

namespace host {
namespace {

constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// Thresholds 0..15 of a 4x4 Bayer pattern, each used once every 4x4 cells.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Chooses between the levels below and above v: the upper where v is past the
// threshold's share of the way, in 32nds (threshold 2t + 1 of 32 for t 0..15).
template <std::size_t N>
int Mix(const std::array<int, N>& levels, int v, int threshold) {
  std::size_t upper = 1;
  while (upper + 1 < N && levels[upper] < v) ++upper;
  const int lo = levels[upper - 1], hi = levels[upper];
  if (v <= lo) return static_cast<int>(upper - 1);
  if (v >= hi) return static_cast<int>(upper);
  return 32 * (v - lo) > (2 * threshold + 1) * (hi - lo) ? static_cast<int>(upper)
                                                         : static_cast<int>(upper - 1);
}

// Every grey the palette has, dark to light, and its index: the cube's six
// (black, white and four between) and the ramp's 24.
struct Grey {
  int level;
  int index;
};
constexpr std::array<Grey, 30> Greys() {
  std::array<Grey, 30> greys{};
  std::size_t n = 0;
  int cube = 0, ramp = 0;
  while (cube < 6 || ramp < 24) {
    const int cube_level = cube < 6 ? kCubeLevels[cube] : 1000;
    const int ramp_level = ramp < 24 ? 8 + 10 * ramp : 1000;
    if (cube_level < ramp_level) {
      greys[n++] = {cube_level, 16 + 43 * cube};
      ++cube;
    } else {
      greys[n++] = {ramp_level, 232 + ramp};
      ++ramp;
    }
  }
  return greys;
}
constexpr std::array<Grey, 30> kGreys = Greys();
constexpr std::array<int, 30> GreyLevels() {
  std::array<int, 30> levels{};
  for (std::size_t i = 0; i < kGreys.size(); ++i) levels[i] = kGreys[i].level;
  return levels;
}
constexpr std::array<int, 30> kGreyLevels = GreyLevels();

// Greys to the eye: the channels within a few steps of the ramp of each other.
constexpr int kGreyChroma = 6;

}  // namespace

int DitheredXterm256Index(const TermColour& c, int x, int y) {
  const int threshold = kBayer[y & 3][x & 3];
  const int most = std::max({c.r, c.g, c.b});
  const int least = std::min({c.r, c.g, c.b});
  if (most - least <= kGreyChroma) {
    const int grey = (c.r + c.g + c.b + 1) / 3;
    return kGreys[Mix(kGreyLevels, grey, threshold)].index;
  }
  const int r = Mix(kCubeLevels, c.r, threshold);
  const int g = Mix(kCubeLevels, c.g, threshold);
  const int b = Mix(kCubeLevels, c.b, threshold);
  return 16 + 36 * r + 6 * g + b;
}

TermColour Ansi16Colour(int index) {
  // Black, red, green, brown, blue, magenta, cyan, grey, then each bright.
  static constexpr TermColour kColours[16] = {
      {0, 0, 0},     {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
      {0, 0, 170},   {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
      {85, 85, 85},  {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
      {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
  };
  return kColours[index & 15];
}

namespace {

int NearestAnsi16(int r, int g, int b) {
  int best = 0;
  long best_distance = -1;
  for (int i = 0; i < 16; ++i) {
    const TermColour p = Ansi16Colour(i);
    const long distance =
        long(p.r - r) * (p.r - r) + long(p.g - g) * (p.g - g) + long(p.b - b) * (p.b - b);
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

}  // namespace

int Ansi16Index(const TermColour& c) {
  return NearestAnsi16(c.r, c.g, c.b);
}

int DitheredAnsi16Index(const TermColour& c, int x, int y) {
  // The palette's levels are 85 apart: the offset spans one step.
  const int offset = (2 * kBayer[y & 3][x & 3] + 1 - 16) * 85 / 32;
  return NearestAnsi16(c.r + offset, c.g + offset, c.b + offset);
}

}  // namespace host
