#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The tune's five instruments, synthesised as 8-bit unsigned samples for a C4
// rate of 8363 Hz.
namespace module {

inline constexpr int kSlotCount = 9;
inline constexpr int kC4RateHz = 8363;

// Instrument slots, numbered from 1 as the patterns name them.
inline constexpr int kKick = 2;
inline constexpr int kSnare = 3;
inline constexpr int kHat = 4;
inline constexpr int kBass = 7;
inline constexpr int kLead = 9;

// The pitch, as a MIDI note number, that the bass and the lead sound at when
// played at C-4 (their sample rate is then 8363 Hz): whole cycles of 64 and 32
// samples, 1.9 cents under C3 and C4, so that their loops join seamlessly and
// the lead's notes are written at the pitch they sound.
inline constexpr int kBassPitchAtC4 = 48;  // C3, 64 samples a cycle
inline constexpr int kLeadPitchAtC4 = 60;  // C4, 32 samples a cycle

// Each slot's default volume, the one a note that names the instrument takes.
inline constexpr std::array<int, kSlotCount> kDefaultVolume = {0, 60, 64, 28, 0, 0, 64, 0, 64};

// The note the kick is written for: G-4, a sample rate of 12530 Hz.
inline constexpr int kKickNote = 55;

struct Instrument {
  std::string name;                  // up to 27 characters
  std::string file_name;             // up to 12 characters
  int volume = 0;                    // default volume, 0..64
  std::vector<std::uint8_t> sample;  // unsigned: 128 is silence; empty for an empty slot
  // A sustain loop over [loop_begin, loop_end), which is the sample's end; 0, 0
  // for none.
  std::size_t loop_begin = 0;
  std::size_t loop_end = 0;
};

// Slots 1..9 at indices 0..8.
std::array<Instrument, kSlotCount> MakeInstruments();

}  // namespace module
