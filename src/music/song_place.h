#pragma once

#include <cstdint>

namespace music {

// Where the song is: the index in the order list of the pattern now playing,
// and the row of that pattern most recently started.
struct SongPlace {
  std::uint16_t position = 0;
  std::uint16_t row = 0;
  bool operator==(const SongPlace&) const = default;
};

}  // namespace music
