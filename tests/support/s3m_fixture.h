#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Small S3M modules built in code for the tests of the sound kit and the music
// stages.
namespace support {

// A module with the song layout of the intro's tune: initial speed 4 and tempo
// 129; the order list 0, 0, 1, 1, 2, 2, 2, 2, 3 (nine positions, then the end
// marker); pattern 0 sets tempo 136 and speed 5 on its first row, patterns 1
// and 2 speed 5, pattern 3 speed 9 and holds no notes; no jumps, breaks or
// delays. Two short 8-bit samples in slots 1 and 3, slot 2 empty; the last
// sample ends at the last byte.
std::vector<std::uint8_t> SongFixture();

// The same header and patterns with a given order list (255 ends it) and given
// speed on each pattern's first row.
struct FixtureLayout {
  std::vector<std::uint8_t> orders;
  std::vector<std::uint8_t> pattern_speeds;
  int tempo = 136;
  int sample_bytes = 1500;
};
std::vector<std::uint8_t> BuildS3m(const FixtureLayout& layout);

// The intro's tune when assets/module.s3m is built in, else SongFixture().
std::span<const std::uint8_t> TheTune();

}  // namespace support
