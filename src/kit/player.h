#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The module player: libxmp behind a small interface, the song place and the
// row clock. It knows nothing of the device that asks it for sound nor of the
// machine the program runs on; one device thread at a time renders, any thread
// asks where the song is.
namespace kit {

// Where the song is: the index in the order list of the pattern playing and the
// row of it most recently started.
struct SongPlace {
  std::uint16_t position = 0;
  std::uint16_t row = 0;
  friend bool operator==(SongPlace, SongPlace) = default;
};

// A song place in one word, so that it travels between threads whole.
constexpr std::uint32_t PackSongPlace(SongPlace place) {
  return static_cast<std::uint32_t>(place.position) << 16 | place.row;
}
constexpr SongPlace UnpackSongPlace(std::uint32_t packed) {
  return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed & 0xFFFF)};
}

enum class PlayerResult { kDone, kNoMemory, kFailed };

class Player {
 public:
  Player() = default;
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The player's context; false when there is no memory for it.
  bool Open();
  void Close();

  // Loads a module from its file's bytes. A module whose master volume has the
  // stereo bit clear plays mono: both channels carry the same mix.
  PlayerResult Load(std::span<const std::uint8_t> file);
  void Release();
  // The loaded module's file, as Load was given it: for a device whose player
  // runs elsewhere (the web page's, in its audio thread).
  std::span<const std::uint8_t> module_file() const { return file_; }
  // Entries in the loaded module's order list.
  int orders() const { return orders_; }
  bool mono() const { return mono_; }

  // Plays from position 0, row 0 at rate_hz frames a second; no row is heard yet.
  PlayerResult Start(int rate_hz);
  void End();
  int rate_hz() const { return rate_hz_; }

  // Renders the next tick: interleaved stereo frames at the rate, valid until
  // the next call. When a row starts with the tick, the row clock notes it as
  // heard at heard_ns on the rendering device's clock. Nothing once the song has
  // nothing more to play.
  std::optional<std::span<const std::int16_t>> RenderTick(std::uint64_t heard_ns);

  // The place of the latest row start heard by now_ns; position 0, row 0 until
  // the first row is heard. The pair changes only when a row starts. Safe from
  // any thread while a device renders.
  SongPlace PlaceHeardBy(std::uint64_t now_ns) const;
  // Row starts noted since Start, by RenderTick or by NoteRowStart.
  std::uint64_t rows_started() const { return row_starts_.load(std::memory_order_acquire); }

  // Notes that a row starts to be heard at heard_ns. RenderTick notes the rows
  // it renders; a device whose player runs elsewhere notes the rows that
  // player reports, in the order they are heard. One writer at a time.
  void NoteRowStart(std::uint64_t heard_ns, SongPlace place);
  // Takes back the row starts noted to be heard from heard_ns on, newest first:
  // for such a device whose output was held (paused), which notes them again
  // with their new times. By the writer, with no reader on another thread.
  void ForgetRowStartsFrom(std::uint64_t heard_ns);

 private:
  void* context_ = nullptr;  // libxmp's
  bool loaded_ = false;
  std::vector<std::uint8_t> file_;
  int orders_ = 0;
  bool mono_ = false;
  int rate_hz_ = 0;
  std::vector<std::int16_t> mono_mix_;

  // The row clock: the row starts rendered, each with the time it will be heard.
  // One writer, the rendering device; entry n sits in slot n % kRowStarts, and
  // row_starts_ counts the entries written whole.
  static constexpr int kRowStarts = 256;
  std::array<std::atomic<std::uint64_t>, kRowStarts> heard_ns_{};
  std::array<std::atomic<std::uint32_t>, kRowStarts> places_{};
  std::atomic<std::uint64_t> row_starts_{0};
};

}  // namespace kit
