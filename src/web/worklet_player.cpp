// The page's player in its audio thread: the kit's player as a WebAssembly
// module of its own (no imports of the page's program, no runtime), which the
// page's AudioWorklet instantiates. The worklet hands it the module file once,
// then asks for one block of frames after another, at the audio context's own
// rate; the player fills two float channels and lists the rows that start in
// the block, by the context frame they start at, so that the page can tell the
// show when each row is heard.
//
// The worklet's thread is the only caller: nothing here is shared.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/player.h"
#include "kit/sound_device.h"

namespace {

// Frames in the largest block asked for: an AudioWorklet asks for 128, a
// ScriptProcessor for up to 16384.
constexpr int kMaxBlockFrames = 16384;
// Rows that may start in one block: a tick is at least 2.5 / 255 s long.
constexpr int kMaxRowsPerBlock = kMaxBlockFrames / 256 + 1;

struct RowStart {
  double frame = 0;
  std::uint16_t position = 0;
  std::uint16_t row = 0;
};

struct WorkletPlayer {
  kit::Player player;
  kit::OutputControls controls;
  std::vector<std::uint8_t> file;
  bool playing = false;
  // The rest of the last tick rendered, still to be played.
  const std::int16_t* pending = nullptr;
  int pending_frames = 0;
  std::vector<float> left = std::vector<float>(kMaxBlockFrames);
  std::vector<float> right = std::vector<float>(kMaxBlockFrames);
  RowStart rows[kMaxRowsPerBlock];
  int row_count = 0;
  // Every frame the player rendered since the start, before the volume, when
  // asked for: the page's tests compare it with the native recording.
  bool capture = false;
  std::vector<std::int16_t> captured;
};

WorkletPlayer& State() {
  static WorkletPlayer state;
  return state;
}

// Copies n frames of the pending tick into the block from frame at.
void TakePending(WorkletPlayer& s, int at, int n) {
  if (s.capture) {
    s.captured.insert(s.captured.end(), s.pending, s.pending + n * kit::kChannelsOut);
  }
  const std::uint32_t gain = s.controls.gain_q16();
  for (int i = 0; i < n; ++i) {
    std::int16_t frame[kit::kChannelsOut] = {s.pending[2 * i], s.pending[2 * i + 1]};
    kit::ScaleSamples(frame, gain);
    s.left[at + i] = frame[0] / 32768.0f;
    s.right[at + i] = frame[1] / 32768.0f;
  }
  s.pending += n * kit::kChannelsOut;
  s.pending_frames -= n;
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
  s.playing = false;
  s.pending = nullptr;
  s.pending_frames = 0;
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
  switch (s.player.Start(rate_hz)) {
    case kit::PlayerResult::kDone:
      break;
    case kit::PlayerResult::kNoMemory:
      return 1;
    case kit::PlayerResult::kFailed:
      return 3;
  }
  s.playing = true;
  return 0;
}

// Nothing more is rendered until the next start.
__attribute__((export_name("relief_player_stop"))) void relief_player_stop() {
  WorkletPlayer& s = State();
  if (s.playing) s.player.End();
  s.playing = false;
  s.pending_frames = 0;
}

// The listener's controls: while paused the song waits where it is and the
// blocks are silent; the volume in percent, and mute, as the window's.
__attribute__((export_name("relief_player_controls"))) void relief_player_controls(int paused,
                                                                                   int volume,
                                                                                   int muted) {
  WorkletPlayer& s = State();
  s.controls.SetPaused(paused != 0);
  s.controls.SetVolume(volume);
  s.controls.SetMuted(muted != 0);
}

// Fills frames (at most 16384) of the two channels, the first of them the
// context's frame first_frame, and notes the rows that start in them. Gives
// how many of them hold the song: all of them while it plays, fewer once it
// has nothing more to play, none while paused or stopped (silence).
__attribute__((export_name("relief_player_render"))) int relief_player_render(int frames,
                                                                              double first_frame) {
  WorkletPlayer& s = State();
  frames = std::clamp(frames, 0, kMaxBlockFrames);
  s.row_count = 0;
  int done = 0;
  while (s.playing && !s.controls.paused() && done < frames) {
    if (s.pending_frames == 0) {
      const std::uint64_t rows_before = s.player.rows_started();
      const auto tick = s.player.RenderTick(0);
      if (!tick || tick->empty()) {
        s.playing = false;
        break;
      }
      if (s.player.rows_started() != rows_before && s.row_count < kMaxRowsPerBlock) {
        const kit::SongPlace place = s.player.PlaceHeardBy(0);
        s.rows[s.row_count++] = {first_frame + done, place.position, place.row};
      }
      s.pending = tick->data();
      s.pending_frames = static_cast<int>(tick->size() / kit::kChannelsOut);
    }
    const int n = std::min(frames - done, s.pending_frames);
    TakePending(s, done, n);
    done += n;
  }
  std::fill(s.left.begin() + done, s.left.begin() + frames, 0.0f);
  std::fill(s.right.begin() + done, s.right.begin() + frames, 0.0f);
  return done;
}

// 1 while the song plays (paused or not), 0 once stopped or at its end.
__attribute__((export_name("relief_player_playing"))) int relief_player_playing() {
  return State().playing ? 1 : 0;
}

__attribute__((export_name("relief_player_left"))) const float* relief_player_left() {
  return State().left.data();
}

__attribute__((export_name("relief_player_right"))) const float* relief_player_right() {
  return State().right.data();
}

// The rows that started in the last block: how many, and each one's context
// frame, position and row (those of the first row for an index out of range).
__attribute__((export_name("relief_player_row_count"))) int relief_player_row_count() {
  return State().row_count;
}

__attribute__((export_name("relief_player_row_frame"))) double relief_player_row_frame(int i) {
  return State().rows[std::clamp(i, 0, kMaxRowsPerBlock - 1)].frame;
}

__attribute__((export_name("relief_player_row_position"))) int relief_player_row_position(int i) {
  return State().rows[std::clamp(i, 0, kMaxRowsPerBlock - 1)].position;
}

__attribute__((export_name("relief_player_row_row"))) int relief_player_row_row(int i) {
  return State().rows[std::clamp(i, 0, kMaxRowsPerBlock - 1)].row;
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
