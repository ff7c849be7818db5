// The page's player in its audio thread: the kit's player as a WebAssembly
// module of its own (no imports of the page's program, no runtime), which the
// page's AudioWorklet instantiates. The worklet hands it the module file once,
// then asks for one block of frames after another, at the audio context's own
// rate, and the player fills two float channels.
//
// It renders the song a few seconds ahead of the output and tells the page of
// each row as soon as it is rendered, by the context frame it will be played
// at: the page then knows the rows to be heard for seconds ahead, so that a
// page thread that was blocked for a while reads the row being heard as soon
// as it runs again, without waiting for the messages that piled up. The
// listener's pause holds the output (the rows ahead are played later, by the
// pause's length, and told again); volume and mute act on the output at once.
//
// The worklet's thread is the only caller: nothing here is shared.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "kit/player.h"
#include "kit/sound_device.h"

namespace {

// Frames in the largest block asked for: an AudioWorklet asks for 128, a
// ScriptProcessor for up to 16384.
constexpr int kMaxBlockFrames = 16384;
// How far ahead of the output the song is rendered.
constexpr int kLeadSeconds = 4;
// Rows rendered ahead at most: the kit's row clock keeps 256.
constexpr std::size_t kMaxRowsAhead = 128;
// Frames rendered ahead in one block, beyond the block itself, as a multiple
// of the block: the lead grows at three times the output's pace, so that no
// block costs the audio thread much more than the ones before.
constexpr int kAheadPerBlock = 3;
// The longest tick at the highest rate libxmp mixes at: 2.5 / 32 s.
constexpr int kMaxRateHz = 49'170;
constexpr int kLongestTickFrames = kMaxRateHz * 5 / 64 + 64;

struct RowStart {
  double frame = 0;
  std::uint16_t position = 0;
  std::uint16_t row = 0;
};

enum class BlockEvent { kNone = 0, kPaused = 1, kResumed = 2 };

struct WorkletPlayer {
  kit::Player player;
  kit::OutputControls controls;
  std::vector<std::uint8_t> file;
  int rate_hz = 0;
  // Playing from the start until the output has played the song's last frame.
  bool playing = false;
  // The player has nothing more to render.
  bool song_done = false;
  // The song rendered ahead: frame n of the song at ring[n % ring_frames].
  std::vector<std::int16_t> ring;
  std::uint64_t ring_frames = 0;
  std::uint64_t rendered = 0;
  std::uint64_t played = 0;
  // The rows rendered and not yet played, with the context frames they will
  // be played at.
  std::deque<RowStart> ahead;
  // The output held by the listener's pause, since the context frame paused_at.
  bool output_paused = false;
  double paused_at = 0;
  // What the last block has to tell the page: the rows it reports and the
  // pause's start or end.
  std::vector<RowStart> reported;
  BlockEvent event = BlockEvent::kNone;
  double event_frame = 0;
  std::vector<float> left = std::vector<float>(kMaxBlockFrames);
  std::vector<float> right = std::vector<float>(kMaxBlockFrames);
  // Every frame the player rendered since the start, before the volume, when
  // asked for: the page's tests compare it with the native recording.
  bool capture = false;
  std::vector<std::int16_t> captured;
};

WorkletPlayer& State() {
  static WorkletPlayer state;
  return state;
}

void Reset(WorkletPlayer& s) {
  s.playing = false;
  s.song_done = false;
  s.rendered = 0;
  s.played = 0;
  s.ahead.clear();
  s.output_paused = false;
  s.reported.clear();
  s.event = BlockEvent::kNone;
}

// Renders ticks into the ring until it holds at least frames beyond what is
// played, and then on towards the lead as far as this block may. first is
// the context frame of the next frame to play.
void RenderAhead(WorkletPlayer& s, int frames, double first) {
  const std::uint64_t lead = static_cast<std::uint64_t>(s.rate_hz) * kLeadSeconds;
  const std::uint64_t most =
      s.played +
      std::max<std::uint64_t>(
          frames, std::min<std::uint64_t>(lead, s.rendered - s.played + kAheadPerBlock * frames));
  while (!s.song_done) {
    const std::uint64_t queued = s.rendered - s.played;
    if (queued >= static_cast<std::uint64_t>(frames) &&
        (s.rendered >= most || s.ahead.size() >= kMaxRowsAhead)) {
      break;
    }
    const std::uint64_t rows_before = s.player.rows_started();
    const auto tick = s.player.RenderTick(0);
    if (!tick || tick->empty()) {
      s.song_done = true;
      break;
    }
    if (s.player.rows_started() != rows_before) {
      const kit::SongPlace place = s.player.PlaceHeardBy(0);
      const RowStart row{first + static_cast<double>(queued), place.position, place.row};
      s.ahead.push_back(row);
      s.reported.push_back(row);
    }
    if (s.capture) s.captured.insert(s.captured.end(), tick->begin(), tick->end());
    const std::uint64_t tick_frames = tick->size() / kit::kChannelsOut;
    for (std::uint64_t i = 0; i < tick_frames; ++i) {
      const std::uint64_t at = (s.rendered + i) % s.ring_frames * kit::kChannelsOut;
      s.ring[at] = (*tick)[i * kit::kChannelsOut];
      s.ring[at + 1] = (*tick)[i * kit::kChannelsOut + 1];
    }
    s.rendered += tick_frames;
  }
}

// Plays up to frames of the ring into the channels, at the volume; gives how
// many.
int PlayFromRing(WorkletPlayer& s, int frames) {
  const int n = static_cast<int>(std::min<std::uint64_t>(frames, s.rendered - s.played));
  const std::uint32_t gain = s.controls.gain_q16();
  for (int i = 0; i < n; ++i) {
    const std::uint64_t at = (s.played + i) % s.ring_frames * kit::kChannelsOut;
    std::int16_t frame[kit::kChannelsOut] = {s.ring[at], s.ring[at + 1]};
    kit::ScaleSamples(frame, gain);
    s.left[i] = frame[0] / 32768.0f;
    s.right[i] = frame[1] / 32768.0f;
  }
  s.played += n;
  return n;
}

// Row i that the last block reports; the first for an index out of range.
const RowStart& Reported(int i) {
  const auto& reported = State().reported;
  static const RowStart none;
  if (reported.empty()) return none;
  return reported[static_cast<std::size_t>(
      std::clamp<int>(i, 0, static_cast<int>(reported.size()) - 1))];
}

}  // namespace

extern "C" {

// Room for the module file of the given size; the page copies the file there
// before relief_player_start. Null when there is no memory for it.
__attribute__((export_name("relief_player_file"))) std::uint8_t* relief_player_file(int bytes) {
  WorkletPlayer& s = State();
  if (bytes < 0) return nullptr;
  s.file.assign(static_cast<std::size_t>(bytes), 0);
  return s.file.data();
}

// Plays the file from its start at rate_hz, from the next block on; capture
// keeps a copy of what is rendered. 0 when it plays, 1 when there is no memory
// for the player, 2 when the file is no module it plays, 3 when it cannot mix
// at the rate (libxmp mixes at 4 to 49.17 kHz).
__attribute__((export_name("relief_player_start"))) int relief_player_start(int rate_hz,
                                                                            int capture) {
  WorkletPlayer& s = State();
  if (s.playing) s.player.End();
  s.player.Release();
  Reset(s);
  s.captured.clear();
  s.capture = capture != 0;
  if (!s.player.Open()) return 1;
  switch (s.player.Load(s.file)) {
    case kit::PlayerResult::kDone:
      break;
    case kit::PlayerResult::kNoMemory:
      return 1;
    case kit::PlayerResult::kFailed:
      return 2;
  }
  if (rate_hz > kMaxRateHz) return 3;
  switch (s.player.Start(rate_hz)) {
    case kit::PlayerResult::kDone:
      break;
    case kit::PlayerResult::kNoMemory:
      return 1;
    case kit::PlayerResult::kFailed:
      return 3;
  }
  s.rate_hz = rate_hz;
  s.ring_frames = static_cast<std::uint64_t>(rate_hz) * kLeadSeconds +
                  (kAheadPerBlock + 1) * kMaxBlockFrames + kLongestTickFrames;
  s.ring.assign(s.ring_frames * kit::kChannelsOut, 0);
  s.playing = true;
  return 0;
}

// Nothing more is played until the next start.
__attribute__((export_name("relief_player_stop"))) void relief_player_stop() {
  WorkletPlayer& s = State();
  if (s.playing) s.player.End();
  Reset(s);
}

// The listener's controls: while paused the output is held and silent, and
// the song waits where it is; the volume in the window's steps of 3 dB below
// full, and mute.
__attribute__((export_name("relief_player_controls"))) void relief_player_controls(int paused,
                                                                                   int volume_step,
                                                                                   int muted) {
  WorkletPlayer& s = State();
  s.controls.SetPaused(paused != 0);
  s.controls.SetVolumeStep(volume_step);
  s.controls.SetMuted(muted != 0);
}

// Fills frames (at most 16384) of the two channels, the first of them the
// context's frame first_frame. Gives how many of them hold the song: all of
// them while it plays, fewer once it has nothing more to play, none while
// paused or stopped (silence). What the block has to tell the page is then in
// relief_player_event and the rows reported.
__attribute__((export_name("relief_player_render"))) int relief_player_render(int frames,
                                                                              double first_frame) {
  WorkletPlayer& s = State();
  frames = std::clamp(frames, 0, kMaxBlockFrames);
  s.reported.clear();
  s.event = BlockEvent::kNone;
  int done = 0;
  if (s.playing && s.controls.paused()) {
    if (!s.output_paused) {
      s.output_paused = true;
      s.paused_at = first_frame;
      s.event = BlockEvent::kPaused;
      s.event_frame = first_frame;
    }
  } else if (s.playing) {
    if (s.output_paused) {
      // The rows ahead are played later by the pause's length: told again.
      s.output_paused = false;
      for (RowStart& row : s.ahead) row.frame += first_frame - s.paused_at;
      s.reported.assign(s.ahead.begin(), s.ahead.end());
      s.event = BlockEvent::kResumed;
      s.event_frame = first_frame;
    }
    RenderAhead(s, frames, first_frame);
    done = PlayFromRing(s, frames);
    while (!s.ahead.empty() && s.ahead.front().frame < first_frame + done) s.ahead.pop_front();
    if (s.song_done && s.played == s.rendered) s.playing = false;
  }
  std::fill(s.left.begin() + done, s.left.begin() + frames, 0.0f);
  std::fill(s.right.begin() + done, s.right.begin() + frames, 0.0f);
  return done;
}

// 1 while the song plays (paused or not), 0 once stopped or played to its end.
__attribute__((export_name("relief_player_playing"))) int relief_player_playing() {
  return State().playing ? 1 : 0;
}

// What the last block has to tell: 0 nothing but the rows reported, 1 the
// output paused from relief_player_event_frame on (the rows from there on are
// not heard when they were told), 2 it played again from that frame (the rows
// reported are all those ahead, told again).
__attribute__((export_name("relief_player_event"))) int relief_player_event() {
  return static_cast<int>(State().event);
}

__attribute__((export_name("relief_player_event_frame"))) double relief_player_event_frame() {
  return State().event_frame;
}

__attribute__((export_name("relief_player_left"))) const float* relief_player_left() {
  return State().left.data();
}

__attribute__((export_name("relief_player_right"))) const float* relief_player_right() {
  return State().right.data();
}

// The rows the last block reports: how many, and each one's context frame,
// position and row (those of the first for an index out of range).
__attribute__((export_name("relief_player_row_count"))) int relief_player_row_count() {
  return static_cast<int>(State().reported.size());
}

__attribute__((export_name("relief_player_row_frame"))) double relief_player_row_frame(int i) {
  return Reported(i).frame;
}

__attribute__((export_name("relief_player_row_position"))) int relief_player_row_position(int i) {
  return Reported(i).position;
}

__attribute__((export_name("relief_player_row_row"))) int relief_player_row_row(int i) {
  return Reported(i).row;
}

// What was rendered since the start, when it was asked to be kept: interleaved
// 16-bit stereo.
__attribute__((export_name("relief_player_captured"))) const std::int16_t*
relief_player_captured() {
  return State().captured.data();
}

__attribute__((export_name("relief_player_captured_frames"))) int relief_player_captured_frames() {
  return static_cast<int>(State().captured.size() / kit::kChannelsOut);
}

}  // extern "C"
