#include "web/web_audio_device.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/player.h"

// The page's side: Module.reliefAudio.play(samples, frames, heard_ms), when the
// page has an audio output; without one the blocks are rendered and dropped,
// and the song keeps its pace all the same.
EM_JS(void, PlayBlockOnPage, (const std::int16_t* samples, int frames, double heard_ms), {
  if (Module.reliefAudio) Module.reliefAudio.play(samples, frames, heard_ms);
});

namespace web {
namespace {

// A block later than this is given up and the schedule starts again from now:
// the page was in the background, or the program was stalled.
constexpr double kGiveUpMs = 250;

constexpr double MsOfFrames(int frames) {
  return frames * 1000.0 / kit::kMixRateHz;
}

}  // namespace

void WebAudioDevice::Start(kit::Player& player) {
  player_ = &player;
  next_heard_ms_ = 0;
  pending_ = nullptr;
  pending_frames_ = 0;
}

void WebAudioDevice::Stop() {
  player_ = nullptr;
}

std::uint64_t WebAudioDevice::HeardNs() const {
  return static_cast<std::uint64_t>(emscripten_get_now() * 1e6);
}

std::uint64_t WebAudioDevice::latency_ns() const {
  return static_cast<std::uint64_t>(MsOfFrames(kLeadFrames) * 1e6);
}

double WebAudioDevice::NextDueMs() const {
  if (!player_ || controls()->paused()) return 1e300;
  return next_heard_ms_ - MsOfFrames(kLeadFrames) - kEarlyMs;
}

void WebAudioDevice::Pump() {
  if (!player_) return;
  // While paused the song waits where it is; its schedule starts again after.
  if (controls()->paused()) {
    next_heard_ms_ = 0;
    return;
  }
  const double lead_ms = MsOfFrames(kLeadFrames);
  const double now = emscripten_get_now();
  if (next_heard_ms_ == 0 || now > next_heard_ms_ - lead_ms + kGiveUpMs) {
    next_heard_ms_ = now + lead_ms;
  }
  while (next_heard_ms_ - lead_ms - kEarlyMs <= now) {
    worst_mix_ms_ = std::max(worst_mix_ms_, std::abs(now - (next_heard_ms_ - lead_ms)));
    // What is rendered now is heard a lead later, as the kit reckons.
    RenderBlock(now + lead_ms);
    PlayBlockOnPage(block_.data(), kBlockFrames, next_heard_ms_);
    next_heard_ms_ += MsOfFrames(kBlockFrames);
  }
}

void WebAudioDevice::RenderBlock(double heard_ms) {
  int done = 0;
  while (done < kBlockFrames) {
    if (pending_frames_ == 0) {
      const auto tick =
          player_->RenderTick(static_cast<std::uint64_t>((heard_ms + MsOfFrames(done)) * 1e6));
      if (!tick || tick->empty()) break;
      pending_ = tick->data();
      pending_frames_ = static_cast<int>(tick->size() / kit::kChannelsOut);
    }
    const int n = std::min(kBlockFrames - done, pending_frames_);
    std::memcpy(block_.data() + done * kit::kChannelsOut, pending_,
                static_cast<std::size_t>(n) * kit::kChannelsOut * sizeof(std::int16_t));
    pending_ += n * kit::kChannelsOut;
    pending_frames_ -= n;
    done += n;
  }
  std::fill(block_.begin() + done * kit::kChannelsOut, block_.end(), std::int16_t{0});
}

}  // namespace web
