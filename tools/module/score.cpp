#include "score.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instruments.h"

// The tune: D minor, tempo 136 at speed 5, so a row lasts 91.8 ms, four rows
// make a beat and sixteen a bar. The bars begin on rows 1, 17, 33 and 49; row 0
// of each pattern is the last sixteenth of the bar before it, the pickup. Each
// of the song's eight positions plays a pattern of its own: an opening and its
// answer, a build and its lift, the theme, its answer, a breakdown and the
// last pass with the ending. Channel 1 plays the kick and the toms, 2 the
// snare and the hats, 3 the bass, 4 the lead, 5 a second voice on the lead's
// sample and the chord stabs on the bass's.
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
// tom, "S" snare, "H" closed hat, "O" open hat, "X" crash), or a note at its sounding pitch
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
  int note;            // S3M note: C-4 = 48
  const char* effect;  // the effect the sound always carries, or nullptr
};

// The drums, each a sample at a pitch: the toms are the kick played higher, the
// closed hat is the hat an octave up and cut after two ticks.
constexpr Sound kSounds[] = {
    {'K', kKick, kKickNote, nullptr},
    {'L', kKick, kKickNote + 7, nullptr},   // a fifth up
    {'M', kKick, kKickNote + 12, nullptr},  // an octave up
    {'T', kKick, kKickNote + 17, nullptr},
    {'S', kSnare, 60, nullptr},  // C-5
    {'H', kHat, 72, "SC2"},      // C-6, cut on the row's third tick
    {'h', kHat, 72, nullptr},    // C-6 left to ring out, for a cell with an effect of its own
    {'O', kHat, 60, nullptr},    // C-5: at its own rate it rings open
    {'X', kHat, 55, nullptr},    // G-4: lower and longer, a crash on a section's first hit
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
        if (sound.effect != nullptr) {
          if (cell.command != 0) throw std::invalid_argument("one effect a cell: " + token);
          ReadCell(std::string(":") + sound.effect, instrument, cell);
        }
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
constexpr int kSecondVoice = 4;

// The lead's sample started this far in (sample offset, 256 bytes a step) is
// past its pluck: the softer second voice.
constexpr int kSoftStart = 4;
constexpr int kSampleOffset = 15;   // O
constexpr int kTonePortamento = 7;  // G
constexpr int kArpeggio = 10;       // J

// A chord as the pitch classes (C = 0) it holds.
struct Chord {
  int root;
  bool major;
  bool Holds(int pitch_class) const {
    const int from_root = ((pitch_class - root) % 12 + 12) % 12;
    return from_root == 0 || from_root == 7 || from_root == (major ? 4 : 3);
  }
};
constexpr Chord kDm{2, false}, kGm{7, false}, kBb{10, true}, kA{9, true}, kC{0, true}, kF{5, true},
    kEb{3, true}, kG{7, true}, kAm{9, false};
// The chords of a pattern, one for each half bar (eight rows, from row 1).
using Chords = std::array<Chord, 8>;

// A chord a bar.
constexpr Chords Bars(Chord a, Chord b, Chord c, Chord d) {
  return {a, a, b, b, c, c, d, d};
}

int HalfBarOf(int row) {
  return row == 0 ? 0 : (row - 1) / 8;
}

int LeadPitch(const Cell& cell) {
  return cell.note - 48 + kLeadPitchAtC4;
}

// The instrument a channel plays just before `row` of the pattern, as its cells
// name it; 0 when the pattern has not named one yet.
int InstrumentBefore(const Pattern& p, int channel, int row) {
  int instrument = 0;
  for (int r = 0; r < row; ++r) {
    if (p[r][channel].note >= 0 && p[r][channel].instrument != 0) {
      instrument = p[r][channel].instrument;
    }
  }
  return instrument;
}

// A chord stab on the second voice, played on the bass's sample (a filtered
// pluck, a colour of its own beside the lead): the chord's root, given at its
// sounding pitch, with the tracker's arpeggio (J37 minor, J47 major) for `rows`
// rows, then silenced, so that it is a chord for as long as it sounds and no
// bare root rings after it.
void Stab(Pattern& p, int row, std::string_view root, bool major, int volume, int rows = 3) {
  const std::string arpeggio = major ? ":J47" : ":J37";
  ReadCell(std::string(root) + "@" + std::to_string(volume) + arpeggio, kBass,
           p[row][kSecondVoice]);
  // Its later rows softer, so that the cut after them does not click: five
  // sixths of its volume, then a half.
  for (int r = row + 1; r < row + rows && r < kRows; ++r) {
    const int later = r + 1 < row + rows ? volume * 5 / 6 : volume / 2;
    ReadCell("@" + std::to_string(later) + arpeggio, kBass, p[r][kSecondVoice]);
  }
  if (row + rows < kRows && p[row + rows][kSecondVoice].empty()) {
    p[row + rows][kSecondVoice].volume = 0;
  }
}

// The volume a channel plays at just before `row` of the pattern, as its cells
// set it (a note with an instrument takes the instrument's own); -1 when the
// pattern has not set it yet.
int VolumeBefore(const Pattern& p, int channel, int row) {
  int volume = -1;
  for (int r = 0; r < row; ++r) {
    const Cell& cell = p[r][channel];
    if (cell.volume >= 0) {
      volume = cell.volume;
    } else if (cell.note >= 0 && cell.instrument != 0) {
      volume = kDefaultVolume[cell.instrument - 1];
    }
  }
  return volume;
}

// The bass ducks under the kick: on each row from `from` to before `to` where
// the kick (not a tom) strikes, the bass is set to a little over half of
// `volume`, the next row to five sixths and the row after to `volume`, unless
// those rows set a volume of their own; the kick's low end stands clear and
// the bass swells after it.
void Pump(Pattern& p, int volume, int from = 0, int to = kRows) {
  for (int row = from; row < to; ++row) {
    const Cell& kick = p[row][kKicks];
    if (kick.note != kKickNote) continue;
    const int steps[] = {volume * 7 / 12, volume * 5 / 6, volume};
    for (int k = 0; k < 3 && row + k < kRows; ++k) {
      Cell& bass = p[row + k][kBassLine];
      // A note of its own volume after the kick's row keeps it, and ends the dip.
      if (k > 0 && bass.volume >= 0) break;
      if (bass.volume == 0) break;
      bass.volume = steps[k];
    }
  }
}

// A second voice under the lead: for each of the lead's notes from row `from`
// on, `delay` rows later, the highest tone of the half bar's chord below it
// whose pitch class no lead note sounds within four rows of it, so the two
// voices never meet in a unison or an octave (which would cancel each other's
// harmonics). Softer, and started past the pluck; `low` puts it an octave
// lower.
void VoiceBelow(Pattern& p, const Chords& chords, int delay, int volume, int from = 0,
                int to = kRows, bool soft = true, bool low = false) {
  for (int row = from; row + delay < to; ++row) {
    const Cell& lead = p[row][kLeadLine];
    if (lead.note < 0) continue;
    const int at = row + delay;
    Cell& cell = p[at][kSecondVoice];
    if (!cell.empty()) continue;
    std::vector<int> near;
    for (int r = std::max(0, at - 4); r <= std::min(kRows - 1, at + 4); ++r) {
      if (p[r][kLeadLine].note >= 0) near.push_back(LeadPitch(p[r][kLeadLine]) % 12);
    }
    const Chord chord = chords[HalfBarOf(at)];
    // Within the octave below; when every chord tone there sounds in the lead
    // nearby, only the lead's own pitch class is kept out.
    int pitch = LeadPitch(lead) - 1;
    while (pitch > LeadPitch(lead) - 12 &&
           (!chord.Holds(pitch % 12) ||
            std::find(near.begin(), near.end(), pitch % 12) != near.end())) {
      --pitch;
    }
    if (pitch == LeadPitch(lead) - 12) {
      pitch = LeadPitch(lead) - 1;
      while (!chord.Holds(pitch % 12) || pitch % 12 == LeadPitch(lead) % 12) --pitch;
    }
    // `low`: an octave further down, a part of its own under the lead.
    const int note = TrackerNote(low ? pitch - 12 : pitch, kLeadPitchAtC4);
    // A tone the voice still sounds is held, not struck again.
    int before = at - 1;
    while (before >= 0 && p[before][kSecondVoice].note < 0 && p[before][kSecondVoice].volume != 0) {
      --before;
    }
    if (before >= 0 && p[before][kSecondVoice].note == note &&
        p[before][kSecondVoice].command != kArpeggio) {
      continue;
    }
    cell.note = note;
    // After a stab (the bass's sample) the lead's sample is named again, with
    // the volume; otherwise a note keeps the channel's volume, named only
    // when it changes.
    if (InstrumentBefore(p, kSecondVoice, at) != kLead) {
      cell.instrument = kLead;
      cell.volume = volume;
    } else if (VolumeBefore(p, kSecondVoice, at) != volume) {
      cell.volume = volume;
    }
    if (soft) {
      cell.command = kSampleOffset;
      cell.info = kSoftStart;
    }
  }
  // The voice's notes sustain: one that is not a tone of the next half bar's
  // chord stops where that half bar begins, so that it never rubs against it.
  int sounding = -1;
  for (int row = 0; row < to; ++row) {
    Cell& cell = p[row][kSecondVoice];
    const bool half_start = row > from && row % 8 == 1;
    if (half_start && cell.empty() && sounding >= 0 &&
        !chords[HalfBarOf(row)].Holds(sounding % 12)) {
      cell.volume = 0;
    }
    if (cell.volume == 0 || cell.command == kArpeggio || cell.instrument == kBass) sounding = -1;
    if (cell.note >= 0 && cell.command != kArpeggio && cell.instrument != kBass) {
      sounding = LeadPitch(cell);
    }
  }
}

// The second voice plays the lead's notes from row `from` to before `to` an
// octave lower, past the pluck (or sliding with it), stopping where it stops.
void OctaveBelow(Pattern& p, int volume, int from, int to) {
  bool first = true;
  for (int row = from; row < to; ++row) {
    const Cell& lead = p[row][kLeadLine];
    Cell& cell = p[row][kSecondVoice];
    if (lead.volume == 0 && lead.note < 0) cell.volume = 0;
    if (lead.note < 0) continue;
    cell.note = lead.note - 12;
    // The first note names the sample and the volume; the others keep them.
    if (first) {
      cell.instrument = kLead;
      cell.volume = volume;
    }
    first = false;
    if (lead.command == kTonePortamento) {
      cell.command = lead.command;
      cell.info = lead.info;
    } else {
      cell.command = kSampleOffset;
      cell.info = kSoftStart;
    }
  }
  if (to < kRows && p[to][kSecondVoice].empty()) p[to][kSecondVoice].volume = 0;
}

// The row after the note on `row` of a channel ends: its next note, or a cut
// (volume 0), or the pattern's end.
int NoteEnd(const Pattern& p, int channel, int row) {
  int end = row + 1;
  while (end < kRows && p[end][channel].note < 0 && p[end][channel].volume != 0) ++end;
  return end;
}

// Long notes are shaped with the volume column: each note starting from row
// `from` to before `to` that sounds four rows or more falls (`step` < 0) or swells (`step` > 0) by
// `step` every two rows after its start, to at most `most` steps; the next note
// takes the line's own volume again.
void Shape(Pattern& p, int channel, int step, int most, int from = 0, int to = kRows) {
  int volume = -1;
  bool changed = false;
  for (int row = from; row < to; ++row) {
    Cell& cell = p[row][channel];
    if (cell.note < 0) continue;
    if (cell.volume >= 0) {
      volume = cell.volume;
    } else if (cell.instrument != 0) {
      volume = kDefaultVolume[cell.instrument - 1];
    } else if (volume < 0) {
      volume = VolumeBefore(p, channel, row);
    } else if (changed) {
      cell.volume = volume;
    }
    changed = false;
    if (volume <= 0 || cell.command == kArpeggio) continue;
    const int end = NoteEnd(p, channel, row);
    for (int k = 1; row + 2 * k < end && k <= most; ++k) {
      Cell& later = p[row + 2 * k][channel];
      if (later.volume >= 0) break;
      later.volume = std::clamp(volume + step * k, 1, 64);
      changed = true;
    }
  }
}

void Tempo(Pattern& p, int channel) {
  SetEffect(p, 0, channel, kSetSpeed, 5);
}

// The song's level for this pattern (global volume, 0..64), set on its first
// row in the first channel free for it: the form's dynamics, the last pass at
// full level.
void Level(Pattern& p, int global_volume) {
  for (Cell& cell : p[0]) {
    if (cell.command == 0) {
      cell.command = kSetGlobalVolume;
      cell.info = global_volume;
      return;
    }
  }
  throw std::logic_error("no channel free for the level");
}

constexpr int kVibrato = 8;       // H
constexpr int kVolumeSlide = 4;   // D
constexpr int kNoteDelay = 0xD0;  // S: SDx

// Vibrato on rows after a held note's first: speed 8, a whole cycle every
// two rows (eight ticks, 7 a second), over an even number of rows, so that the
// pitch swings evenly around the note and its mean stays on it; depth 3, or 2
// from C6 up.
void Vibrato(Pattern& p, int channel, int from, int to) {
  if ((to - from + 1) % 2 != 0) throw std::logic_error("vibrato over part of a cycle");
  // Shallower on notes from C6 up, where a deep swing folds the lead's top
  // harmonics back down.
  Cell held;
  for (int row = 0; row <= from; ++row) {
    if (p[row][channel].note >= 0) held = p[row][channel];
  }
  const int depth = held.note >= 0 && LeadPitch(held) >= 84 ? 2 : 3;
  for (int row = from; row <= to; ++row) SetEffect(p, row, channel, kVibrato, 0x80 | depth);
}

// Ends a channel's note early at each of the rows (volume 0): the line
// breathes at the end of a phrase.
void Rest(Pattern& p, int channel, std::initializer_list<int> rows) {
  for (int row : rows) {
    if (!p[row][channel].empty()) throw std::logic_error("no room for a rest");
    p[row][channel].volume = 0;
  }
}

// Slides the channels' volume down by `per_tick` each tick over the rows: the
// last chord's fade.
void FadeOut(Pattern& p, std::initializer_list<int> channels, int from, int to, int per_tick) {
  for (int channel : channels) {
    for (int row = from; row <= to; ++row) SetEffect(p, row, channel, kVolumeSlide, per_tick);
  }
}

// Moves a channel's notes four ticks into the row before theirs, where the
// opening's pulse falls (one tick ahead of the beat), so that they sound
// together with it; a note on row 1 is delayed four ticks in place, with the
// pulse's hit there.
void WithThePulse(Pattern& p, int channel) {
  for (int row = 1; row < kRows; ++row) {
    Cell& cell = p[row][channel];
    if (cell.note < 0 || cell.command != 0) continue;
    Cell& before = p[row - 1][channel];
    if (row > 1 && before.empty() && before.command == 0) {
      before = cell;
      before.command = kExtendedCommand;
      before.info = kNoteDelay | 4;
      cell = Cell{};
    } else if (row == 1) {
      cell.command = kExtendedCommand;
      cell.info = kNoteDelay | 4;
    }
  }
}

// Moves a channel's notes on rows 1 to 17 one row later, onto the sixteenths
// after the beats where the theme's stop-time hits fall, so that the hook and
// the bass of its first bar move with the hits; from the bar's second beat on
// (row 20) everything is on the beat again.
void PushFirstBar(Pattern& p, int channel) {
  for (int row = 17; row >= 1; --row) {
    Cell& cell = p[row][channel];
    if (cell.note < 0) continue;
    if (!p[row + 1][channel].empty()) throw std::logic_error("no room to push a note");
    p[row + 1][channel] = cell;
    cell = Cell{};
  }
}

// A note that keeps the channel's volume (no instrument named) after the
// channel was silenced with volume 0 would be silent: it takes the volume the
// channel had before the cut.
void RestoreAfterCuts(Pattern& p) {
  for (int channel = 0; channel < kChannels; ++channel) {
    int last = -1;
    bool cut = false;
    for (auto& row : p) {
      Cell& cell = row[channel];
      if (cell.note >= 0 && cell.instrument == 0 && cell.volume < 0 && cut) {
        if (last < 0) throw std::logic_error("a silenced channel's note has no volume");
        cell.volume = last;
      }
      if (cell.volume == 0) {
        cut = true;
      } else if (cell.volume > 0) {
        last = cell.volume;
        cut = false;
      } else if (cell.note >= 0 && cell.instrument != 0) {
        last = kDefaultVolume[cell.instrument - 1];
        cut = false;
      }
    }
  }
}

// The opening's pulse: the kick four ticks into the row before each beat (one
// tick ahead of it), which is where the new pictures show; a mid tom run at
// the end, and the kick again on the last sixteenth. The opening's row 0 is its own: the song's
// first hit.
constexpr std::string_view kPulse =
    ".     "
    "K:SD4 .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 "
    ".     .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 "
    ".     .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 .  .  .  K:SD4 "
    ".     .  .  K:SD4 .  .  .  K:SD4 .  .  .  M:SD4 .  .  K:SD4";

// Position 0, the opening: the pulse over a pedal D in the bass, the chords
// moving above it (Dm, Bb, Gm, then A); a soft pad, faded in from the first
// sample and swelling on each chord tone; hats on the offbeats from bar 2;
// the lead held back until bar 3, where it hints at the hook's rhythm (G G,
// F G, the leap to B flat), ending open on the dominant. Everything sounds
// with the pulse.
Pattern Opening() {
  Pattern p{};
  Track(p, kKicks, 0, kPulse);
  ReadCell("L:SD3", 0, p[0][kKicks]);
  // A faint tick of the hat on the beats for a bar, then the hat on the
  // offbeats.
  Track(p, kSnareAndHats, 0,
        ".  "
        ".  .  .  h@24:SD4 .  .  .  h@24:SD4 .  .  .  h@24:SD4 .  .  .  h@24:SD4 "
        ".  h@28:SD4 .  .  .  h@28:SD4 .  .  .  h@30:SD4 .  .  .  h@30:SD4 .  . "
        ".  h@30:SD4 .  .  .  h@30:SD4 .  .  .  h@32:SD4 .  .  .  h@32:SD4 .  . "
        ".  h@32:SD4 .  .  .  h@34:SD4 .  .  .  h@34:SD4 .  .  .  .  h@44:SD4");
  Track(p, kBassLine, kBass,
        ".  "
        "D2@48 .  .  .  D2-  .  .  .  D3-  .  .  A2-  .  .  .  D2- "
        "D2-   .  .  .  D2-  .  .  .  D3-  .  .  F2-  .  .  .  D2- "
        "D2-   .  .  .  D2-  .  .  .  D3-  .  .  G2-  .  .  .  D2- "
        "A2-   .  .  .  A2-  .  .  .  E3-  .  .  A2-  .  .  . ");
  // The hook's rhythm, held back to bar 3: two beats on one note, a pickup
  // into the third, a leap on the fourth.
  Track(p, kLeadLine, kLead,
        ".  "
        ".     .  .  .  .    .  .  .    .    .  .  .  .    .  .  . "
        ".     .  .  .  .    .  .  .    .    .  .  .  .    .  .  . "
        "G5@40 .  .  .  G5-  .  .  F5-  G5-  .  .  .  Bb5- .  .  A5- "
        "A5-   .  .  .  .    .  .  .    E5-  .  .  .  C#5- .  . ");
  Track(p, kSecondVoice, kLead,
        "A4@8:O04 "
        ".      .  .  .  .  .  .  .  .      .  .  .  .  .  .  . "
        "Bb4@14 .  .  .  .  .  .  .  D5@14  .  .  .  .  .  .  . "
        "D5@14  .  .  .  .  .  .  .  G4@14  .  .  .  .  .  .  . "
        "E5@14  .  .  .  .  .  .  .  C#5@14 .  .  .  .  .  .");
  SetEffect(p, 0, kSnareAndHats, kSetTempo, 136);
  Tempo(p, kBassLine);
  Level(p, 50);
  WithThePulse(p, kBassLine);
  WithThePulse(p, kLeadLine);
  WithThePulse(p, kSecondVoice);
  Shape(p, kLeadLine, -3, 4);
  // The pad fades in from the song's first sample, then swells on each tone.
  Shape(p, kSecondVoice, 2, 8, 0, 1);
  Shape(p, kSecondVoice, 3, 4, 1);
  return p;
}

// Position 1, the answer: a soft snare three ticks into the pickup row, then
// the same pulse with a snare on 2 and 4 and hats on the offbeats, a snare on
// its last sixteenth; the chords change on the half bar (Dm, C Am, Bb Gm) and
// end on C, the seventh degree, which leads back to D; the bass walks under
// them, holding its roots in the second half; the lead plays the hook's
// rhythm a step lower each bar (D, C, B flat), a rest at each phrase end,
// answered three rows later by the second voice.
Pattern Answer() {
  Pattern p{};
  Track(p, kKicks, 0, kPulse);
  Track(p, kSnareAndHats, 0,
        "S@50:SD3 "
        ".  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  h@30:SD4 .  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  "
        "h@30:SD4 "
        ".  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  h@30:SD4 .  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  "
        "h@30:SD4 "
        ".  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  h@30:SD4 .  h@24:SD4 .  S@46:SD4 .  h@24:SD4 .  "
        "h@30:SD4 "
        ".  h@24:SD4 .  S@46:SD4 .  h@26:SD4 .  h@30:SD4 .  h@28:SD4 .  S@50:SD4 .  .  S@54:SD4");
  Track(p, kBassLine, kBass,
        ".  "
        "D2@50 .  .  .  D3-  .  .  .  D2-  .  .  .  A2-  .  .  . "
        "C3-   .  .  .  G2-  .  .  .  A2-  .  .  .  E3-  .  .  . "
        "Bb2-  .  .  .  .    .  .  .  G2-  .  .  .  .    .  .  . "
        "C3-   .  .  .  .    .  .  .  C3-  .  .  .  A2-  .  C#3-");
  Track(p, kLeadLine, kLead,
        ".  "
        "D5@42 .  .  .  D5-  .  .  C5-  D5-  .  .  .  F5-  .  .  E5- "
        "C5-   .  .  .  C5-  .  .  Bb4- C5-  .  .  .  E5-  .  .  D5- "
        "Bb4-  .  .  .  Bb4- .  .  A4-  Bb4- .  .  .  D5-  .  .  F5- "
        "E5-   .  .  .  .    .  .  .    C5-  .  .  .  G4-  .  . ");
  VoiceBelow(p, {kDm, kDm, kC, kAm, kBb, kGm, kC, kC}, 3, 20, 0, kRows, false);
  Tempo(p, kBassLine);
  Level(p, 51);
  WithThePulse(p, kBassLine);
  WithThePulse(p, kLeadLine);
  WithThePulse(p, kSecondVoice);
  // The first of each repeated pair short, the verse's staccato; a rest at
  // each phrase end.
  Rest(p, kLeadLine, {3, 19, 30, 35, 46});
  Shape(p, kLeadLine, -3, 3);
  return p;
}

// Position 2, the build: the bass climbs a chord a bar, Dm F Gm A; a kick on
// every beat, where the Flashes are; hats on the sixteenths before the beats,
// a backbeat from bar 3 (a ghost snare before it); the lead in a long-short-
// long figure a bar at a time, each long note dying away, a second voice under
// it; a stab on each bar's downbeat.
Pattern BuildUp() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        ".  K  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  K:SD3");
  Track(p, kSnareAndHats, 0,
        ".   "
        ".  X@56 H@28 .  S@40 .  H@32 .  .  .  H@28 .  S@40 .  H@32 . "
        ".  .  H@30 .  S@42 .  H@34 .  .  .  H@30 .  S@44 .  H@34 . "
        "O@40 .  H@30 .  S@50 .  H@32 .  O@40 .  H@30 .  S@50 .  H@32 . "
        "O@40 .  H@30 .  S@52 .  H@32 .  O@40 .  H@30 .  S@54 .  S@56:SD3");
  Track(p, kBassLine, kBass,
        ".  "
        "D3@36 D2@54 .  .  D3-  .  .  .  D2-  .  .  .  D3-  .  .  . "
        "F2-   .  .  .  F3-  .  .  .  F2-  .  .  .  C3-  .  .  . "
        "G2-   .  .  .  G3-  .  .  .  G2-  .  .  .  D3-  .  .  . "
        "A2-   .  .  .  A3-  .  .  .  A2-  .  .  .  E3-  .  C#3-");
  Track(p, kLeadLine, kLead,
        ".   "
        ".     D5@48 .  E5-  F5-  .  .  .  .  .  .  .  A5-  .  .  . "
        "F5-   .  .  G5-  A5-  .  .  .  .  .  .  .  C6-  .  .  . "
        "G5-   .  .  A5-  Bb5- .  .  .  .  .  .  .  D6-  .  .  . "
        "E5-   .  .  F5-  E5-  .  .  .  C#5- .  .  .  .  .  .");
  Rest(p, kLeadLine, {31, 47});
  Stab(p, 2, "D4", false, 48);
  Stab(p, 17, "F4", true, 48);
  Stab(p, 33, "G4", false, 50);
  Stab(p, 49, "A4", true, 52);
  // Between the stabs the second voice sings with the lead, softly, a chord
  // tone and an octave below.
  VoiceBelow(p, Bars(kDm, kF, kGm, kA), 0, 24, 0, kRows, true, true);
  Shape(p, kLeadLine, -3, 4);
  Tempo(p, kKicks);
  Level(p, 53);
  return p;
}

// Position 3, the build's lift: after the bass on the downbeat, the kick, the
// snare, the stab and the lead come in a sixteenth late; then snare on 2
// and 4 with open hats on 1 and 3, the bass galloping over Bb C Dm A (its
// octaves before the beats soft, so that the beats, where the Flashes are,
// stay the loudest), the lead in broken chords, stabs on 1 and 3, and a snare
// roll under a rising A major arpeggio, its last hit pushed three ticks
// against the theme's downbeat.
Pattern Lift() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        ".  K  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  K:SD3");
  Track(p, kSnareAndHats, 0,
        ".   "
        ".  S@54 .  .  S@56 .  H@34 .  O@44 .  H@34 .  S@56 .  H@34 . "
        "O@44 .  H@34 .  S@56 .  H@34 .  O@44 .  H@34 .  S@56 .  H@34 . "
        "O@44 .  H@34 .  S@56 .  H@34 .  O@44 .  H@34 .  S@56 .  S@26 H@34 "
        "O@44 .  S@30 .  S@42 .  S@40 .  S@44 S@46 S@48 S@52 S@56 S@60 S@64:SD3");
  Track(p, kBassLine, kBass,
        ".  "
        "Bb3@30 Bb2@50 .  Bb3@30 Bb2@50 .  .  Bb3@30 Bb2@50 .  .  Bb3@30 Bb2@50 .  .  C3@30 "
        "C3@50  .  .  C4@30 C3@50 .  .  C4@30 C3@50 .  .  C4@30 C3@50 .  .  D3@30 "
        "D2@50  .  .  D3@30 D2@50 .  .  D3@30 D2@50 .  .  D3@30 D2@50 .  .  D3@30 "
        "A2@50  .  .  A3@30 A2@50 .  .  A3@30 A2@50 .  .  E3@30 A2@50 .  . ");
  Track(p, kLeadLine, kLead,
        ".   "
        ".  D5@42 @0 Bb4@30 .  @0 F4@36 .  D5@42 .  @0 Bb4@30 .  @0 F4@36 . "
        "E5@42 .  @0 C5@30  .  @0 G4@36 .  E5@42 .  @0 C5@30  .  @0 G4@36 . "
        "F5@42 .  @0 D5@30  .  @0 A4@36 .  F5@42 .  @0 D5@30  .  @0 A4@36 . "
        "A4@42 .  C#5- .  E5- .  G5- .  A5- .  C#6- .  E6- .  .");
  const char* roots[] = {"Bb4", "C5", "D5", "A4"};
  for (int bar = 0; bar < 4; ++bar) {
    const bool major = bar != 2;
    // The first a sixteenth late, with the snare.
    Stab(p, bar == 0 ? 2 : 1 + 16 * bar, roots[bar], major, 40);
    if (bar < 3) Stab(p, 9 + 16 * bar, roots[bar], major, 36);
  }
  Tempo(p, kKicks);
  Level(p, 55);
  return p;
}

// The theme's bar 1 on every pass, stop-time: five hits of kick, snare and a
// minor chord stab, each a sixteenth after the beat (rows 2, 6, 10, 14 and 18,
// where the Flashes of that bar land), with the hook's notes, over a closed
// hat that stays on the beat, so that the hits read as pushed against it; a
// mid tom on row 19 leads the band back onto the beat.
void HookHits(Pattern& p, int stab_volume, int snare_volume, bool crash = false,
              bool trade = false) {
  for (int row : {2, 6, 10, 14, 18}) {
    // The fifth hit, on the G minor bar, a little softer: it meets the bar's
    // first notes.
    const char* root = row == 18 ? "G4" : "D4";
    Stab(p, row, root, false, row == 18 ? stab_volume - 8 : stab_volume);
    // `trade`: the kick takes the first and third hits with an open hat, the
    // snare the second and fourth, both the fifth.
    const bool kick = !trade || row == 2 || row == 10 || row == 18;
    const bool snare = !trade || row == 6 || row == 14 || row == 18;
    if (kick) ReadCell("K", 0, p[row][kKicks]);
    ReadCell((snare ? "S@" : "O@") + std::to_string(snare_volume), 0, p[row][kSnareAndHats]);
  }
  // The first hit with a crash in place of the snare.
  if (crash) ReadCell("X@64", 0, p[2][kSnareAndHats]);
  for (int row : {1, 5, 9, 13, 17}) ReadCell("H@36", 0, p[row][kSnareAndHats]);
  ReadCell("M@44", 0, p[19][kKicks]);
}

// The theme's bass in its first bar: a short octave on each beat, under the
// closed hat, and the root with each hit a sixteenth later, so that the band
// stabs together and the beat is still marked. `root` and `octave` are the
// chord's root low and an octave up; the fifth hit is the next bar's.
std::string HitBass(std::string_view root, std::string_view octave, std::string_view next_root,
                    std::string_view next_octave, int volume) {
  const std::string v = "@" + std::to_string(volume);
  const std::string soft = "@" + std::to_string(volume * 2 / 3);
  std::string bar;
  for (int beat = 0; beat < 4; ++beat) {
    bar += std::string(octave) + soft + " " + std::string(root) + v + " .  .  ";
  }
  return bar + std::string(next_octave) + soft + " " + std::string(next_root) + v + " ";
}

// The hook: two beats on one note, a sixteenth's pickup from below into the
// third, a leap on the fourth; the same rhythm a bar later on the next chord,
// then falling over B flat and C, and on the dominant, ending on a held E.
// Over the stop-time its notes fall with the hits.
constexpr std::string_view kHook =
    ".  "
    "A5@48 .  .  .  A5-  .  .  G5-  A5-  .  .  .  D6-  .  .  . "
    "Bb5-  .  .  .  Bb5- .  .  A5-  Bb5- .  .  .  D6-  .  .  C6- "
    "D6-   .  .  .  C6-  .  .  Bb5- G5-  .  .  .  E5-  .  .  G5- "
    "A5-   .  .  .  A5-  .  .  G5-  E5-  .  .  .  .    .  . ";

// Position 4, the theme: the hook over the stop-time hits, then a kick on
// every beat, snare on 2 and 4, open hats on 1 and 3, closed hats on the
// offbeats, stabs on the beats over Gm, Bb C and A, each held on as a pad in
// bars 3 and 4, the bass galloping and ducking under the kicks; the leaps
// sliding in, vibrato on the held notes; a tom fill leads on.
Pattern ThemeFirst() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  L  .  .  M  L  ");
  Track(p, kSnareAndHats, 0,
        ".   "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  S  .  H@24 .  O@44 .  H@24 .  S  .  H@24 . "
        "O@44 .  H@24 .  S  .  H@24 .  O@44 .  H@24 .  S  .  H@24 . "
        "O@44 .  H@30 .  S  .  H@30 .  O@44 .  H@30 .  S  .  .");
  Track(p, kBassLine, kBass,
        ".  " + HitBass("D2", "D3", "G2", "G3", 50) +
            ".  G3-  G2-  .  .  G3-  G2-  .  .  G3-  G2-  .  .  D3- "
            "Bb2-  .  .  Bb3- Bb2- .  .  F3-  C3-  .  .  C4-  C3-  .  .  G2- "
            "A2-   .  .  A3-  A2-  .  .  A3-  A2-  .  .  E3-  A2-  .  . ");
  Track(p, kLeadLine, kLead, kHook);
  Rest(p, kLeadLine, {31});
  PushFirstBar(p, kLeadLine);
  HookHits(p, 50, 54, true);
  for (int row : {21, 25, 29}) Stab(p, row, "G4", false, 48);
  Stab(p, 33, "Bb4", true, 48);
  Stab(p, 41, "C5", true, 48);
  for (int row : {49, 57}) Stab(p, row, "A4", true, 48);
  // After each stab of bars 3 and 4 the chord holds on as a soft pad (the
  // lead's sample past its pluck), so that B flat, C and A are heard.
  ReadCell("F5@30:O04", kLead, p[36][kSecondVoice]);
  ReadCell("C5@30:O04", kLead, p[44][kSecondVoice]);
  ReadCell("C#5@30:O04", kLead, p[52][kSecondVoice]);
  ReadCell("C#5@30:O04", kLead, p[60][kSecondVoice]);
  // The leaps of bars 2 and 3 slide in.
  SetEffect(p, 29, kLeadLine, kTonePortamento, 0x30);
  SetEffect(p, 41, kLeadLine, kTonePortamento, 0x30);
  Pump(p, 50, 19);
  Vibrato(p, kLeadLine, 15, 16);
  Vibrato(p, kLeadLine, 50, 51);
  Vibrato(p, kLeadLine, 58, 63);
  Shape(p, kLeadLine, -3, 3);
  Tempo(p, kSnareAndHats);
  Level(p, 64);
  return p;
}

// Position 5, the theme again: the hook answered from the top, D D, C D, the
// leap down to A, over the bass's D held under the hits; then the long-short-
// long figure of the build, G A B flat to the top D; a faster turn in bar 3; bar 4
// holds E flat (the Neapolitan) instead of the dominant, a deceptive turn into
// the breakdown, where the beat halves; the hits traded between kick and
// snare; after them a broken beat, a second voice an octave under the lead, the bass bouncing on
// sixteenths.
Pattern ThemeSecond() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  .  .  .  .  K  .  .  K@44  .  K@46  .  . "
        "K  K@44  .  .  .  .  .  .  K  .  .  K@44  .  K@46  .  . "
        "K  .  .  .  .  .  .  .  K  .  .  .  .  .  M  ");
  Track(p, kSnareAndHats, 0,
        ".   "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  S  .  .  H@30 O@40 S@30 .  H@30 S  S@28 .  H@30 "
        "O@40 S@28 .  H@30 S  S@30 .  H@30 O@40 S@28 .  H@30 S  S@28 .  H@30 "
        "O@40 .  H@30 .  S@50 .  H@30 .  O@44 .  H@30 .  S@50 S@34 S@44");
  Track(p, kBassLine, kBass,
        ".   "
        "D2@50 .  .  .  .  .  .  .  .  .  .  .  .  .  .  D3- "
        "G2-   .  .  G2-  G2-  G3-  .  G2-  G2-  G3-  .  G2-  G2-  G3-  .  D3- "
        "Bb2-  Bb3- .  Bb2- Bb2- Bb3- .  F3-  C3-  C4-  .  C3-  C3-  C4-  .  Bb2- "
        "Eb2-  Eb3- .  Eb2- Eb2- Eb3- .  Eb2- Eb2- Eb3- .  Bb2- Eb2- Eb3- .");
  Track(p, kLeadLine, kLead,
        ".   "
        "D6@46 .  .  .  D6-  .  .  C6-  D6-  .  .  .  A5-  .  .  . "
        "G5-   .  .  A5-  Bb5- .  .  .  D6-  .  .  .  C6-  .  Bb5- A5- "
        "Bb5-  .  .  A5-  F5-  .  D5-  .  E5-  .  .  .  G5-  .  E5-  . "
        "Eb5-  .  .  .  Eb5- .  .  D5-  Eb5- .  .  .  G5-  .  F5-");
  PushFirstBar(p, kLeadLine);
  HookHits(p, 50, 54, false, true);
  // Ghost snares lead into the third and fifth hits.
  for (int row : {8, 16}) ReadCell("S@26", 0, p[row][kSnareAndHats]);
  // The hook's first note short, then the leap of bar 2 sliding in.
  Rest(p, kLeadLine, {4});
  SetEffect(p, 25, kLeadLine, kTonePortamento, 0x30);
  VoiceBelow(p, {kDm, kDm, kGm, kGm, kBb, kC, kEb, kEb}, 0, 32, 21, 49, true, true);
  Pump(p, 50, 19);
  // Bar 4 holds E flat (the Neapolitan): no dominant, a turn into the
  // breakdown's B flat.
  ReadCell("Bb3@28:O04", kLead, p[49][kSecondVoice]);
  Vibrato(p, kLeadLine, 15, 16);
  Vibrato(p, kLeadLine, 22, 23);
  Vibrato(p, kLeadLine, 26, 27);
  Vibrato(p, kLeadLine, 50, 51);
  Vibrato(p, kLeadLine, 58, 59);
  Shape(p, kLeadLine, -3, 3);
  Tempo(p, kSnareAndHats);
  Level(p, 60);
  return p;
}

// Position 6, the breakdown: new chords, B flat, E flat, G major, A; after the
// hits (a soft kick, a snare and a short chord, over the bass and hats on
// the beat) the drums drop to
// a kick on the beats, open hats on 2 and 4 and a half-time snare;
// the bass holds the roots and slides from E flat up to G into bar 3 (tone
// portamento); the lead takes the hook apart, its rhythm alone and a long
// note, a step higher each bar over the new chords (F F, E flat D; G G, A B
// flat; B B, C D; C sharp C sharp, D E), each long note with vibrato,
// answered three rows later by the second voice; bar 4 an accented snare roll
// and a tom run into the last pass.
Pattern ThemeThird() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".  "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  K@52  .  .  .  K@52  .  .  .  K@52  .  .  . "
        "K@52  .  .  .  K@52  .  .  .  K@52  .  .  .  K@52  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  L  .  T  M  L  ");
  Track(p, kSnareAndHats, 0,
        ".  "
        "H@36 .  .  .  H@36 .  .  .  H@36 .  .  .  H@36 .  .  . "
        "H@36 .  .  .  O@36 .  .  H@26 S@48 .  .  .  O@36 .  .  H@26 "
        "O@40 .  .  .  O@36 .  .  H@26 S@48 .  .  .  O@36 .  .  H@26 "
        "S@42 .  S@28 .  S@46 .  S@32 .  S@52 S@36 S@42 S@46 S@60 S@50 S@64");
  Track(p, kBassLine, kBass,
        ".  "
        "Bb2@52 .  .  .  .  .  .  .  Bb2- .  .  .  .  .  .  . "
        "Eb2-   .  .  .  .  .  .  .  Eb2- .  .  .  .  .  G2-:G20  :G00 "
        "G2-    .  .  .  .  .  .  .  G2-  .  .  .  .  .  .  . "
        "A2-    .  .  A3-  A2-  .  .  A3-  A2-  .  .  E3-  A2-  .  . ");
  Track(p, kLeadLine, kLead,
        ".  "
        "F5@42 .  .  .  F5-  .  .  Eb5- D5-  .  .  .  .  .  .  . "
        "G5-   .  .  .  G5-  .  .  A5-  Bb5- .  .  .  .  .  .  . "
        "B5-   .  .  .  B5-  .  .  C6-  D6-  .  .  .  .  .  .  . "
        "C#6-  .  .  .  C#6- .  .  D6-  E6-  .  .  .  .  .  . ");
  PushFirstBar(p, kLeadLine);
  // The hits thinned to the snare under the lead, over the bass and the hats
  // on the beat; the chord only where it changes, on the fifth.
  // Each a soft kick and a short B flat chord, so that the Flashes land.
  for (int row : {2, 6, 10, 14}) {
    ReadCell("S@40", 0, p[row][kSnareAndHats]);
    ReadCell("K@34", 0, p[row][kKicks]);
    Stab(p, row, "Bb4", true, 40);
  }
  ReadCell("S@48", 0, p[18][kSnareAndHats]);
  Stab(p, 18, "Eb5", true, 34);
  VoiceBelow(p, Bars(kBb, kEb, kG, kA), 3, 24, 17);
  // The held roots die away a little, so that the bass breathes with the lead.
  Shape(p, kBassLine, -4, 3);
  Vibrato(p, kLeadLine, 11, 16);
  Vibrato(p, kLeadLine, 26, 31);
  Vibrato(p, kLeadLine, 42, 47);
  Vibrato(p, kLeadLine, 58, 63);
  Tempo(p, kSnareAndHats);
  Level(p, 54);
  return p;
}

// Position 7, the last pass and the end: everything at its loudest, the hook
// at the top, D D, C D, up to F with a slide, answered falling from D to G;
// bar 3 climbs over B flat to the top G as the chord turns to E flat, the
// Neapolitan's colour once more, held with vibrato; in bar 4 the dominant
// falls E C sharp A and resolves up to D on its third beat, row 57 (kick, open
// hat, the bass's D, the lead's D and an arpeggio of A, D and F sharp under
// it), held, and struck once more with the last hit on row 61, fading out
// over its three rows before the kit stops.
Pattern ThemeLast() {
  Pattern p{};
  Track(p, kKicks, 0,
        ".   "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K  .  .  . "
        "K  .  .  .  K  .  .  .  K  .  .  .  K@56 .  .");
  Track(p, kSnareAndHats, 0,
        ".   "
        ".  .  .  .  .  .  .  .  .  .  .  .  .  .  .  . "
        ".  .  .  .  S@62 .  H@34 .  O@50 .  H@34 .  S@62 .  H@34 . "
        "O@50 .  H@34 .  S@62 .  H@34 .  O@50 .  H@34 .  S@62 .  H@34 . "
        "O@54 .  H@34 .  S@50 .  .  .  O@58 .  .  .  S@56 .  .");
  Track(p, kBassLine, kBass,
        ".   " + HitBass("D2", "D3", "G2", "G3", 60) +
            ".  G3-  G2-  .  .  G3-  G2-  .  .  G3-  G2-  .  .  D3- "
            "Bb2-  .  .  Bb3- Bb2- .  .  F3-  Eb2- .  .  Eb3- Eb2- .  .  Bb2- "
            "A2-   .  .  A3-  A2-  .  .  A3-  D2@56 .  .  .  D2@56 .  .");
  Track(p, kLeadLine, kLead,
        ".  "
        "D6@56 .  .  .  D6-  .  .  C6-  D6-  .  .  .  F6-:G60 .  .  E6- "
        "Bb5-  .  .  .  Bb5- .  .  A5-  Bb5- .  .  .  D6-  .  .  C6- "
        "Bb5-  .  .  .  D6-  .  .  F6-  G6-  .  .  .  .  .  .  F6- "
        "E6-   .  .  .  C#6- .  .  A5-  D6@48 .  .  .  D6@48 .  .");
  PushFirstBar(p, kLeadLine);
  HookHits(p, 34, 50, true);
  // Every hit of the last pass with an open hat.
  for (int row : {6, 10, 14, 18}) ReadCell("O@46", 0, p[row][kSnareAndHats]);
  // The second voice doubles the lead an octave down, and the hats run on
  // every sixteenth of bars 3 and 4: the climax's own colour.
  OctaveBelow(p, 46, 21, 57);
  for (int row : {3, 7, 11, 15}) ReadCell("H@24", 0, p[row][kSnareAndHats]);
  for (int row = 21; row < 57; ++row) {
    if (p[row][kSnareAndHats].empty()) ReadCell("H@30", 0, p[row][kSnareAndHats]);
  }
  Pump(p, 60, 19, 57);
  Vibrato(p, kLeadLine, 26, 27);
  Vibrato(p, kLeadLine, 42, 47);
  Shape(p, kLeadLine, -3, 2, 19, 57);
  // The last chord: D major, the lead's D over an arpeggio of A, D and F
  // sharp on the lead's sample (J59), held with a gentle fall, struck again
  // on row 61 and faded out over its three rows: the arpeggio in the volume
  // column, the bass and the lead by sliding.
  const int volumes[] = {40, 40, 38, 36, 40, 18, 0};
  for (int row = 57; row < kRows; ++row) {
    const std::string note = row == 57 || row == 61 ? "A4" : "";
    ReadCell(note + "@" + std::to_string(volumes[row - 57]) + ":J59", kLead, p[row][kSecondVoice]);
  }
  FadeOut(p, {kLeadLine, kBassLine}, 58, 60, 1);
  FadeOut(p, {kLeadLine}, 61, 63, 5);
  FadeOut(p, {kBassLine}, 61, 63, 6);
  Tempo(p, kSnareAndHats);
  Level(p, 64);
  return p;
}

Pattern Silence() {
  Pattern p{};
  SetEffect(p, 0, kKicks, kSetSpeed, 9);
  return p;
}

}  // namespace

std::array<Pattern, kPatterns> ComposePatterns() {
  std::array<Pattern, kPatterns> patterns = {Opening(),    Answer(),     BuildUp(),
                                             Lift(),       ThemeFirst(), ThemeSecond(),
                                             ThemeThird(), ThemeLast(),  Silence()};
  for (Pattern& p : patterns) RestoreAfterCuts(p);
  return patterns;
}

}  // namespace module
