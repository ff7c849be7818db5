#include "score.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instruments.h"

// The tune: D minor, tempo 136 at speed 5, so a row lasts 91.8 ms, four rows
// make a beat and sixteen a bar. The bars begin on rows 1, 17, 33 and 49; row 0
// of each pattern is the last sixteenth of the bar before it, the pickup. The
// chords are Dm Dm Bb A in the opening (pattern 0) and Dm Gm Bb A in the build
// (pattern 1) and the theme (pattern 2). Channel 1 plays the kick and the toms,
// 2 the snare and the hats, 3 the bass, 4 the lead, 5 the lead's echo and the
// chord stabs.
//
// Where the accents fall, and why: the show acts on fixed rows of each pattern,
// and what a viewer sees follows that row by a fixed time (measured from a
// recording of the show with tools/sync):
//  - in the opening a new picture shows 1.35 to 1.66 rows after each of rows
//    3, 7, 11, ..., 59 (after the fade of its Relight): the accents sit on
//    rows 4, 8, ..., 60, four ticks late, so one tick ahead of the beat; and on
//    row 0 (the first picture), row 1 (the picture after row 0's Relight) and
//    row 63 (after row 62's);
//  - in the build a Flash turns the screen white 1.7 to 2.0 rows after each of
//    rows 3, 7, ..., 59: the accents are the beats, rows 5, 9, ..., 61, and
//    row 2 for the Flash after row 0, and for the one after row 61 the snare
//    roll's last and loudest note, with a kick, three ticks into row 63;
//  - in the theme the Flashes of rows 4, 8, 12 and 16 land on rows 6, 10, 14
//    and 18, a sixteenth after the beat: bar 1 answers each beat's kick with a
//    snare and a chord stab on those offbeats. From row 19 on the Flashes are
//    pushed a row earlier and land on the beats, rows 21, 25, ..., 61: there
//    the snare snaps onto beats 2 and 4, the kick takes 1 and 3, and the drums
//    carry every beat. Row 2 takes the Flash after row 0.
// On the rows half a beat after those accents the tune keeps to softer notes
// (ghost hats, bass notes that stay clear of the eighth-note offbeats), so
// that what the viewer sees is accented and the rest is not.
//
// A track is 64 cells, one per row, written as the pickup and then one line a
// bar. A cell is "." for an empty row; a sound ("K" kick, "L" low tom, "M" mid
// tom, "S" snare, "H" closed hat, "O" open hat), or a note at its sounding pitch
// ("A4", "C#5") on the track's instrument, or nothing; then "@NN" to set the
// volume, and any number of ":XYY" effects, the letter of an S3M command and
// two hex digits of its value ("SD4" delays the note by four ticks, "J37"
// arpeggiates a minor chord, "O08" starts the sample 2048 bytes in).
namespace module {
namespace {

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

struct Sound {
  char name;
  int instrument;
  int note;  // S3M note: C-4 = 48
};

// The drums, each a sample at a pitch: the toms are the kick played higher.
constexpr Sound kSounds[] = {
    {'K', kKick, 60},   // C-5
    {'L', kKick, 65},   // F-5
    {'M', kKick, 70},   // A#5
    {'S', kSnare, 60},  // C-5
    {'H', kHat, 72},    // C-6: the hat played an octave up is short and closed
    {'O', kHat, 60},    // C-5: at its own rate it rings open
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw std::invalid_argument(std::string("bad hex digit ") + c);
}

// Reads one cell. `instrument` is the one a note name plays.
void ReadCell(std::string token, int instrument, Cell& cell) {
  std::vector<std::string> effects;
  for (std::size_t colon; (colon = token.rfind(':')) != std::string::npos;) {
    effects.push_back(token.substr(colon + 1));
    token.resize(colon);
  }
  if (effects.size() > 1) throw std::invalid_argument("one effect a cell: " + token);
  for (const std::string& effect : effects) {
    if (effect.size() != 3 || effect[0] < 'A' || effect[0] > 'Z') {
      throw std::invalid_argument("bad effect " + effect);
    }
    cell.command = effect[0] - 'A' + 1;
    cell.info = HexDigit(effect[1]) * 16 + HexDigit(effect[2]);
  }
  if (const auto at = token.find('@'); at != std::string::npos) {
    cell.volume = std::stoi(token.substr(at + 1));
    token.resize(at);
  }
  if (token.empty()) return;
  // A trailing "-" replays the channel's instrument at the volume it has: one
  // byte less than naming the instrument again, which resets the volume.
  const bool keep = token.back() == '-';
  if (keep) token.pop_back();
  if (token.size() == 1) {
    for (const Sound& sound : kSounds) {
      if (sound.name == token[0]) {
        cell.note = sound.note;
        cell.instrument = keep ? 0 : sound.instrument;
        return;
      }
    }
    throw std::invalid_argument("unknown sound " + token);
  }
  const int pitch = instrument == kBass ? kBassPitchAtC4 : kLeadPitchAtC4;
  cell.note = TrackerNote(MidiNote(token), pitch);
  cell.instrument = keep ? 0 : instrument;
}

// Writes a track of 64 cells into one channel.
void Track(Pattern& pattern, int channel, int instrument, std::string_view cells) {
  std::istringstream in{std::string(cells)};
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  if (tokens.size() != kRows) {
    throw std::invalid_argument("a track needs 64 cells, not " + std::to_string(tokens.size()));
  }
  for (int row = 0; row < kRows; ++row) {
    if (tokens[row] != ".") ReadCell(tokens[row], instrument, pattern[row][channel]);
  }
}

void SetEffect(Pattern& pattern, int row, int channel, int command, int info) {
  Cell& cell = pattern[row][channel];
  if (cell.command != 0) throw std::logic_error("two effects in one cell");
  cell.command = command;
  cell.info = info;
}

constexpr int kKicks = 0;
constexpr int kSnareAndHats = 1;
constexpr int kBassLine = 2;
constexpr int kLeadLine = 3;
constexpr int kEcho = 4;

// The opening: a pulse of kick and low tom one tick ahead of each beat, the
// bass on the roots, and the theme's first phrase answered by its echo, which
// starts the lead's sample past its pluck for a softer second voice. It ends
// on A with a tom run into the repeat, or into the build.
Pattern Opening() {
  Pattern p{};
  Track(p, kKicks, 0,
        "K:SD3 "
        "K:SD4 .  .  L:SD4 .  .  .  K:SD4 .  .  .  L:SD4 .  .  .  K:SD4 "
        ".     .  .  L:SD4 .  .  .  K:SD4 .  .  .  L:SD4 .  .  .  K:SD4 "
        ".     .  .  L:SD4 .  .  .  K:SD4 .  .  .  L:SD4 .  .  .  K:SD4 "
        ".     .  .  L:SD4 .  .  .  K:SD4 .  .  .  M:SD4 .  .  M:SD4");
  Track(p, kBassLine, kBass,
        ".  "
        "D2@60 .  .  .  .  .  .  .  D3-  .  .  A2-  .  .  .  . "
        "D2-   .  .  .  .  .  .  .  F2-  .  .  D3-  .  .  .  . "
        "Bb2-  .  .  .  .  .  .  .  F3-  .  .  Bb2- .  .  .  . "
        "A2-   .  .  .  .  .  .  .  E3-  .  .  A2-  .  .  . ");
  Track(p, kLeadLine, kLead,
        ".  "
        "D5@48 .  .  .  F5- .  .  .  A5-  .  .  .  .  .  .  . "
        "G5-   .  .  .  F5- .  .  E5- D5- .  .  .  .  .  .  . "
        "F5-   .  .  .  D5- .  .  .  Bb4- .  .  .  .  .  .  . "
        "C#5-  .  .  .  E5- .  .  .  A4-  .  .  .  .  .  . ");
  Track(p, kEcho, kLead,
        "A4@28:O06 "
        ".  .  .  D5@32:O06  .  .  .  F5-:O06  .  .  .  A5-:O06  .  .  .  . "
        ".  .  .  G5-:O06    .  .  .  .        .  .  .  D5-:O06  .  .  .  . "
        ".  .  .  F5-:O06    .  .  .  .        .  .  .  Bb4-:O06 .  .  .  . "
        ".  .  .  C#5-:O06   .  .  .  .        .  .  .  A4-:O06  .  .  . ");
  SetEffect(p, 0, kSnareAndHats, kSetTempo, 136);
  SetEffect(p, 0, kLeadLine, kSetSpeed, 5);
  return p;
}

// The build: a kick on every beat, hats that come in, the bass moving to a
// gallop, the lead in broken chords, a snare roll in the last bar whose last
// note comes a little late, pushed against the next downbeat.
Pattern Build() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        "K  K  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  K@40  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  K:SD3");
  Track(p, kSnareAndHats, 0,
        ".  "
        ".  H@40 .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        "H- .  .  .  H- .  .  .  H- .  .  .  H- .  .  . "
        "O@36 .  .  .  S  .  .  .  O@36 .  .  .  S  .  .  . "
        "O@36 .  S@30 .  S@36 .  S@40 .  S@44 S@46 S@48 S@52 S@56 S@60 S@64:SD3");
  Track(p, kBassLine, kBass,
        ".  "
        "D2@56 .  .  .  .  .  .  .  D3-  .  .  .  .  .  .  . "
        "G2-   .  .  G3- .  .  .  G2- .  .  .  G3- .  .  .  . "
        "Bb2-  .  .  Bb3- Bb2- .  .  Bb3- Bb2- .  .  F3- Bb2- .  .  C3- "
        "A2-   .  .  A3-  A2-  .  .  A3-  A2-  .  .  E3- A2-  .  .");
  Track(p, kLeadLine, kLead,
        ".  "
        "D5@34 .  .  A4-  .  .  F4-  .  D5-  .  .  A4-  .  .  F4-  . "
        "D5-   .  .  Bb4- .  .  G4-  .  D5-  .  .  Bb4- .  .  G4-  . "
        "F5-   .  .  D5-  .  .  Bb4- .  F5-  .  .  D5-  .  .  Bb4- . "
        "E5-   .  .  C#5- .  .  A4-  .  E5-  .  .  C#5- .  .  A4-");
  Track(p, kEcho, kLead,
        ".  "
        ".  D4@30:J37 .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        "A3@36:J47 .  .  .  .  .  .  .  .  .  .  .  .  .  .");
  SetEffect(p, 0, kKicks, kSetSpeed, 5);
  return p;
}

// The theme, heard four times: bar 1 answers each beat with a snare and a
// chord stab a sixteenth later; from the second beat of bar 2 the stabs and
// the snare fall on the beat. The hook climbs to B flat in bar 2 and comes down to A, held
// with vibrato over bar 4, and a tom fill leads back to the start or, the
// last time, into the silence.
Pattern Theme() {
  Pattern p{};
  Track(p, kKicks, 0,
        "M "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  .  .  .  K@44  K  .  .  .  .  .  .  K@44 "
        "K  .  .  .  .  .  .  K@44  K  .  .  .  .  .  .  K@44 "
        "K  .  .  .  .  .  .  K@44  K  .  L  .  .  M  L  ");
  Track(p, kSnareAndHats, 0,
        ".  "
        ".  S  H@30 .  .  S  H@30 .  .  S  H@30 .  .  S  H@30 . "
        ".  S  .  H@34 S  .  .  H@34 O@48 .  .  H@34 S  .  .  H@34 "
        "O@48 .  .  H@34 S  .  .  H@34 O@48 .  .  H@34 S  .  .  H@34 "
        "O@48 .  .  H@34 S  .  .  H@34 O@48 .  .  .  S  .  .");
  Track(p, kBassLine, kBass,
        ".  "
        "D2@60 .  .  .  .  .  D3-  .  .  .  D2-  .  .  .  D3-  . "
        "G2-   .  .  G3-  G2-  .  .  G3-  G2-  .  .  G3-  G2-  .  .  D3- "
        "Bb2-  .  .  Bb3- Bb2- .  .  Bb3- Bb2- .  .  F3-  Bb2- .  .  C3- "
        "A2-   .  .  A3-  A2-  .  .  A3-  A2-  .  .  E3-  A2-  .  .");
  Track(p, kLeadLine, kLead,
        ".  "
        "D5@52 .  .  F5-  .  .  A5-  .  .  .  G5-  .  F5-  .  E5-  . "
        "D5-   .  .  G5-  .  .  Bb5- .  .  .  A5-  .  G5-  .  F5-  . "
        "F5-   .  .  D5-  .  .  Bb4- .  C5-  .  D5-  .  F5-  .  .   E5- "
        "E5-:H24 :H24 :H24 :H24 C#5- .  .  .  A4-  .  .  .  .  .  .");
  Track(p, kEcho, kLead,
        ".  "
        ".  D4@44:J37  .  .  .  D4-:J37  .  .  .  D4-:J37  .  .  .  D4-:J37  .  . "
        ".  G3-:J37    .  .  G3-:J37 .  .  .  G3-:J37  .  .  .  G3-:J37   .  .  . "
        "Bb3-:J47      .  .  .  .    .  .  .  .   .  .  .  .  .  .  . "
        "A3-:J47       .  .  .  .    .  .  .  .   .  .  .  .  .  .");
  SetEffect(p, 0, kSnareAndHats, kSetSpeed, 5);
  return p;
}

Pattern Silence() {
  Pattern p{};
  SetEffect(p, 0, kKicks, kSetSpeed, 9);
  return p;
}

}  // namespace

std::array<Pattern, kPatterns> ComposePatterns() {
  return {Opening(), Build(), Theme(), Silence()};
}

}  // namespace module
