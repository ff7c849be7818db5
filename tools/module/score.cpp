#include "score.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instruments.h"

// The tune: A minor, four bars of Am F C G to a pattern, tempo 136 at speed 5, so
// four rows make a beat and sixteen a bar. Channel 1 plays kick and snare, 2 the
// hats, 3 the bass, 4 the lead and 5 the lead's echo, three rows later and softer.
//
// A track is written as 64 cells, one per row: "." is an empty row, "K", "S" and
// "H" are kick, snare and hat, "A4" or "C#5" a note at its sounding pitch, and an
// optional "@NN" sets the volume.
namespace module {
namespace {

constexpr int kEchoDelayRows = 3;
constexpr int kEchoVolume = 36;

int MidiNote(std::string_view name) {
  static constexpr int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') {
    throw std::invalid_argument("bad note " + std::string(name));
  }
  int pitch = kPitchClass[name[0] - 'A'];
  std::size_t at = 1;
  if (name[at] == '#') {
    ++pitch;
    ++at;
  } else if (name[at] == 'b') {
    --pitch;
    ++at;
  }
  if (at + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) {
    throw std::invalid_argument("bad note " + std::string(name));
  }
  return (name[at] - '0' + 1) * 12 + pitch;
}

// The S3M note that makes an instrument sound at a MIDI pitch.
int TrackerNote(int midi, int pitch_at_c4) {
  const int note = 48 + midi - pitch_at_c4;
  if (note < 0 || note > 95) throw std::out_of_range("note out of the tracker's range");
  return note;
}

// Writes a track of 64 cells into one channel. `instrument` is the bass or the
// lead for a melodic track, 0 for a drum track.
void Track(Pattern& pattern, int channel, int instrument, std::string_view cells) {
  std::istringstream in{std::string(cells)};
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  if (tokens.size() != kRows) throw std::invalid_argument("a track needs 64 cells");
  for (int row = 0; row < kRows; ++row) {
    std::string token = tokens[row];
    if (token == ".") continue;
    Cell& cell = pattern[row][channel];
    if (const auto at = token.find('@'); at != std::string::npos) {
      cell.volume = std::stoi(token.substr(at + 1));
      token.resize(at);
    }
    if (token == "K") {
      cell.note = 48;
      cell.instrument = kKick;
    } else if (token == "S") {
      cell.note = 60;
      cell.instrument = kSnare;
    } else if (token == "H") {
      cell.note = 60;
      cell.instrument = kHat;
    } else {
      const int pitch = instrument == kBass ? kBassPitchAtC4 : kLeadPitchAtC4;
      cell.note = TrackerNote(MidiNote(token), pitch);
      cell.instrument = instrument;
    }
  }
}

// Repeats one channel's notes on another, kEchoDelayRows later and at
// kEchoVolume. Only the first echo note names the instrument and the volume;
// the others replay the channel's instrument at the volume it has. With `wrap`,
// echoes past the last row land at the pattern's start, for a pattern that
// follows itself or one ending the same way.
void Echo(Pattern& pattern, int from, int to, bool wrap) {
  std::array<int, kRows> notes;
  notes.fill(-1);
  for (int row = 0; row < kRows; ++row) {
    const int note = pattern[row][from].note;
    if (note < 0) continue;
    const int target = row + kEchoDelayRows;
    if (target < kRows) {
      notes[target] = note;
    } else if (wrap) {
      notes[target - kRows] = note;
    }
  }
  bool first = true;
  for (int row = 0; row < kRows; ++row) {
    if (notes[row] < 0) continue;
    Cell& cell = pattern[row][to];
    cell.note = notes[row];
    if (first) {
      cell.instrument = kLead;
      cell.volume = kEchoVolume;
      first = false;
    }
  }
}

void SetEffect(Pattern& pattern, int row, int channel, int command, int info) {
  pattern[row][channel].command = command;
  pattern[row][channel].info = info;
}

constexpr int kDrums = 0;
constexpr int kHats = 1;
constexpr int kBassLine = 2;
constexpr int kLeadLine = 3;
constexpr int kEcho = 4;

// The chords as a rising and falling arpeggio in a 3-3-2 rhythm.
constexpr std::string_view kArpeggio =
    "A4 .  .  C5 .  .  E5 .  A5 .  .  E5 .  .  C5 . "
    "A4 .  .  C5 .  .  F5 .  A5 .  .  F5 .  .  C5 . "
    "G4 .  .  C5 .  .  E5 .  G5 .  .  E5 .  .  C5 . "
    "G4 .  .  B4 .  .  D5 .  G5 .  .  D5 .  .  B4 . ";

Pattern Opening() {
  Pattern p{};
  Track(p, kDrums, 0,
        "K  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . ");
  Track(p, kBassLine, kBass,
        "A1@44 .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        "F1@44 .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        "C2@44 .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        "G1@44 .  .  .  .  .  .  .  .  .  .  .  .  .  .  . ");
  Track(p, kLeadLine, kLead, kArpeggio);
  Echo(p, kLeadLine, kEcho, false);
  SetEffect(p, 0, kDrums, kSetTempo, 136);
  SetEffect(p, 0, kLeadLine, kSetSpeed, 5);
  return p;
}

Pattern Build() {
  Pattern p{};
  Track(p, kDrums, 0,
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  S@34 . S@40 . S@46 S@52 S@58 S@64");
  Track(p, kHats, 0,
        ".  .  H  .  .  .  H  .  .  .  H  .  .  .  H  . "
        ".  .  H  .  .  .  H  .  .  .  H  .  .  .  H  . "
        ".  .  H  .  .  .  H  .  .  .  H  .  .  .  H  . "
        ".  .  H  .  .  .  H  .  .  .  H  .  .  .  H  . ");
  Track(p, kBassLine, kBass,
        "A1 .  .  A1 .  .  A2 .  A1 .  .  A1 .  .  A2 . "
        "F1 .  .  F1 .  .  F2 .  F1 .  .  F1 .  .  F2 . "
        "C2 .  .  C2 .  .  C3 .  C2 .  .  C2 .  .  C3 . "
        "G1 .  .  G1 .  .  G2 .  G1 .  .  G1 .  .  G2 . ");
  Track(p, kLeadLine, kLead, kArpeggio);
  Echo(p, kLeadLine, kEcho, true);
  SetEffect(p, 0, kDrums, kSetSpeed, 5);
  return p;
}

Pattern Theme() {
  Pattern p{};
  Track(p, kDrums, 0,
        "K  .  .  .  S  .  .  .  K  .  K  .  S  .  .  . "
        "K  .  .  .  S  .  .  .  K  .  K  .  S  .  .  . "
        "K  .  .  .  S  .  .  .  K  .  K  .  S  .  .  . "
        "K  .  .  .  S  .  .  .  K  .  K  .  S  S@36 S@46 S@58");
  Track(p, kHats, 0,
        ".  .  H  .  H  .  H  .  H  .  H  .  H  .  H  . "
        ".  .  H  .  H  .  H  .  H  .  H  .  H  .  H  . "
        ".  .  H  .  H  .  H  .  H  .  H  .  H  .  H  . "
        ".  .  H  .  H  .  H  .  H  .  H  .  H  .  H  . ");
  Track(p, kBassLine, kBass,
        "A1 .  .  A1 .  .  A2 .  A1 .  .  A1 .  .  A2 . "
        "F1 .  .  F1 .  .  F2 .  F1 .  .  F1 .  .  F2 . "
        "C2 .  .  C2 .  .  C3 .  C2 .  .  C2 .  .  C3 . "
        "G1 .  .  G1 .  .  G2 .  G1 .  .  G2 .  .  B1 . ");
  Track(p, kLeadLine, kLead,
        "E5 .  .  C5 .  .  A4 .  B4 .  C5 .  D5 .  .  . "
        "C5 .  .  A4 .  .  F4 .  G4 .  A4 .  C5 .  .  . "
        "E5 .  .  G5 .  .  E5 .  D5 .  C5 .  D5 .  E5 . "
        "D5 .  .  B4 .  .  G4 .  A4 .  B4 .  D5 .  .  . ");
  Echo(p, kLeadLine, kEcho, false);
  SetEffect(p, 0, kDrums, kSetSpeed, 5);
  return p;
}

Pattern Silence() {
  Pattern p{};
  SetEffect(p, 0, kDrums, kSetSpeed, 9);
  return p;
}

}  // namespace

std::array<Pattern, kPatterns> ComposePatterns() {
  return {Opening(), Build(), Theme(), Silence()};
}

}  // namespace module
