#pragma once

#include <array>

// The tune's patterns as cells: what each of the five channels does on each
// of the 64 rows.
namespace module {

inline constexpr int kChannels = 5;
inline constexpr int kRows = 64;
// One pattern for each of song positions 0..7, then the silent one.
inline constexpr int kPatterns = 9;

// S3M effect commands used by the tune, as stored in a pattern (A = 1). The
// score names the others by their letters.
inline constexpr int kSetSpeed = 1;          // A
inline constexpr int kSetTempo = 20;         // T
inline constexpr int kSetGlobalVolume = 22;  // V
inline constexpr int kExtendedCommand = 19;  // S

struct Cell {
  int note = -1;       // S3M note: octave * 12 + semitone, C-4 = 48; -1 for none
  int instrument = 0;  // 1..9; 0 for none (a note then replays the channel's last)
  int volume = -1;     // 0..64; -1 for none (a note with an instrument takes its default)
  int command = 0;     // 0 for none
  int info = 0;

  bool empty() const { return note < 0 && volume < 0 && command == 0; }
};

using Pattern = std::array<std::array<Cell, kChannels>, kRows>;

// Patterns 0 and 1 open, 2 and 3 build, 4 to 7 play the theme four times and
// end it, 8 is silent.
std::array<Pattern, kPatterns> ComposePatterns();

}  // namespace module
