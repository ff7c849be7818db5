#include "web/web_audio_device.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

// The page's side: Module.reliefAudio.play(samples, frames, heard_ms), when the
// page has an audio output; without one the blocks are mixed and dropped, and
// the song keeps its pace all the same.
EM_JS(void, PlayBlockOnPage, (const std::int16_t* samples, int frames, double heard_ms), {
  if (Module.reliefAudio) Module.reliefAudio.play(samples, frames, heard_ms);
});

namespace web {
namespace {

// A block later than this is given up and the schedule starts again from now:
// the page was in the background, or the program was stalled.
constexpr double kGiveUpMs = 250;

}  // namespace

WebAudioDevice& WebAudioDevice::Page() {
  static WebAudioDevice device;
  return device;
}

void WebAudioDevice::Open(int rate_hz, Callback callback, void* user) {
  rate_hz_ = rate_hz;
  callback_ = callback;
  user_ = user;
  paused_ = true;
  open_ = true;
  worst_mix_ms_ = 0;
  block_.assign(static_cast<std::size_t>(kBlockFrames) * 2, 0);
}

void WebAudioDevice::Close() {
  open_ = false;
  paused_ = true;
  callback_ = nullptr;
}

void WebAudioDevice::Pause(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  next_heard_ms_ = 0;
}

double WebAudioDevice::NextDueMs() const {
  if (!open_ || paused_) return 1e300;
  return next_heard_ms_ - kLeadFrames * 1000.0 / rate_hz_ - kEarlyMs;
}

void WebAudioDevice::Pump() {
  if (!open_ || paused_ || !callback_) return;
  const double lead_ms = kLeadFrames * 1000.0 / rate_hz_;
  const double block_ms = kBlockFrames * 1000.0 / rate_hz_;
  const double now = emscripten_get_now();
  if (next_heard_ms_ == 0 || now > next_heard_ms_ - lead_ms + kGiveUpMs) {
    next_heard_ms_ = now + lead_ms;
  }
  while (next_heard_ms_ - lead_ms - kEarlyMs <= now) {
    worst_mix_ms_ = std::max(worst_mix_ms_, std::abs(now - (next_heard_ms_ - lead_ms)));
    callback_(user_, reinterpret_cast<std::uint8_t*>(block_.data()),
              static_cast<int>(block_.size() * sizeof(std::int16_t)));
    PlayBlockOnPage(block_.data(), kBlockFrames, next_heard_ms_);
    next_heard_ms_ += block_ms;
  }
}

}  // namespace web
