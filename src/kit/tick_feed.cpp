/*
 * Cuts the player's ticks, whose length need not match the device's buffers, into buffers of the
 * size asked for. Start drops any leftover of an earlier player and must come before an unpaused
 * Fill. A pause leaves the leftover alone, so the sound resumes in mid-tick.
 */
#include "kit/tick_feed.h"

#include <algorithm>
#include <cstring>

#include "kit/player.h"

namespace kit {

void TickFeed::Start(Player& player) {
  player_ = &player;
  pending_ = nullptr;
  pending_frames_ = 0;
}

// Each tick's first frame is heard at heard_ns plus the frames ahead of it in
// this buffer.
void TickFeed::Fill(std::int16_t* out, int frames, int rate_hz, std::uint64_t heard_ns,
                    const OutputControls& controls) {
  int done = 0;
  while (!controls.paused() && done < frames) {
    if (pending_frames_ == 0) {
      // At 44,100 Hz, 441 frames already done put the next tick 10,000,000 ns after heard_ns.
      const std::uint64_t offset_ns =
          static_cast<std::uint64_t>(done) * kNsPerSecond / static_cast<std::uint64_t>(rate_hz);
      const auto tick = player_->RenderTick(heard_ns + offset_ns);
      if (!tick) break;
      // A pointer, not a copy: the samples must stay in place until used up.
      pending_ = tick->data();
      pending_frames_ = static_cast<int>(tick->size() / kChannelsOut);
      // An empty tick would otherwise keep the loop going without progress.
      if (pending_frames_ == 0) break;
    }
    const int n = std::min(frames - done, pending_frames_);
    std::memcpy(out + done * kChannelsOut, pending_,
                static_cast<std::size_t>(n) * kChannelsOut * sizeof(std::int16_t));
    pending_ += n * kChannelsOut;
    pending_frames_ -= n;
    done += n;
  }
  if (done < frames) {
    std::memset(out + done * kChannelsOut, 0,
                static_cast<std::size_t>(frames - done) * kChannelsOut * sizeof(std::int16_t));
  }
  ScaleSamples({out, static_cast<std::size_t>(done) * kChannelsOut}, controls.gain_q16());
}

}  // namespace kit
