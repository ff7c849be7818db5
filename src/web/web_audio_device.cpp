#include "web/web_audio_device.h"

#include <emscripten.h>

#include <algorithm>

#include "kit/clocked_devices.h"
#include "kit/player.h"

// The page's side: Module.reliefAudio.start(file) and stop().
EM_JS(void, StartSongOnPage, (const std::uint8_t* file, int bytes),
      { Module.reliefAudio.start(HEAPU8.slice(file, file + bytes)); });
EM_JS(void, StopSongOnPage, (), { Module.reliefAudio.stop(); });

namespace web {
namespace {

// The device that plays now: the one the page's rows go to.
WebAudioDevice* playing_device = nullptr;

}  // namespace

WebAudioDevice::~WebAudioDevice() {
  Stop();
}

void WebAudioDevice::Start(kit::Player& player) {
  player_ = &player;
  playing_device = this;
  const auto file = player.module_file();
  StartSongOnPage(file.data(), static_cast<int>(file.size()));
}

void WebAudioDevice::Stop() {
  if (!player_) return;
  player_ = nullptr;
  if (playing_device == this) playing_device = nullptr;
  if (silent_) {
    silent_->Stop();
    silent_.reset();
  }
  StopSongOnPage();
}

void WebAudioDevice::PlaySilently() {
  if (!player_ || silent_) return;
  // The rows the page's player told of are on another clock.
  player_->ForgetRowStartsFrom(0);
  silent_ = kit::MakeNoSoundDevice(machine_);
  silent_->Start(*player_);
}

std::uint64_t WebAudioDevice::HeardNs() const {
  if (silent_) return silent_->HeardNs();
  const double now = emscripten_get_now();
  last_read_ms_ = now;
  return static_cast<std::uint64_t>(now * 1e6);
}

void WebAudioDevice::ForgetRowsFrom(double heard_ms) {
  if (!player_ || silent_) return;
  player_->ForgetRowStartsFrom(static_cast<std::uint64_t>(std::max(heard_ms, 0.0) * 1e6));
}

void WebAudioDevice::NoteRowHeard(double heard_ms, kit::SongPlace place) {
  if (!player_ || silent_) return;
  // A read between heard_ms and now got the place before this row: behind
  // the sound, unless that was the same place (position 0, row 0 is also the
  // place before the first row).
  const kit::SongPlace before = player_->PlaceHeardBy(~std::uint64_t{0});
  if (place != before) {
    worst_row_lag_ms_ = std::max(worst_row_lag_ms_, last_read_ms_ - heard_ms);
  }
  player_->NoteRowStart(static_cast<std::uint64_t>(std::max(heard_ms, 0.0) * 1e6), place);
}

}  // namespace web

extern "C" {

// The page's player says that the row at position, row starts to be heard at
// heard_ms (performance.now()); the rows come in the order they are heard.
EMSCRIPTEN_KEEPALIVE void relief_audio_row_heard(double heard_ms, int position, int row) {
  if (!web::playing_device) return;
  web::playing_device->NoteRowHeard(
      heard_ms, {static_cast<std::uint16_t>(position), static_cast<std::uint16_t>(row)});
}

// The page's player paused its output: the rows it told of that would be
// heard from heard_ms on are not; it tells them again when it plays on.
EMSCRIPTEN_KEEPALIVE void relief_audio_rows_not_heard_from(double heard_ms) {
  if (web::playing_device) web::playing_device->ForgetRowsFrom(heard_ms);
}

// The page's player cannot play: the song goes on silently.
EMSCRIPTEN_KEEPALIVE void relief_audio_failed() {
  if (web::playing_device) web::playing_device->PlaySilently();
}

}  // extern "C"
