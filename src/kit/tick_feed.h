#pragma once

#include <cstdint>

#include "kit/sound_device.h"

// How an audio device whose callback asks for a buffer at a time is fed from
// the player's ticks: the rest of a tick carried over to the next buffer, the
// pause and the volume of the device's output controls. Knows no audio library.
namespace kit {

class Player;

class TickFeed {
 public:
  // From now on the buffers come from this player, the first from a new tick.
  void Start(Player& player);
  // Fills a buffer of interleaved stereo frames at rate_hz, the first of them
  // heard at heard_ns on the device's clock. While paused it is silence and the
  // player is asked for nothing; after the song's end, silence too.
  void Fill(std::int16_t* out, int frames, int rate_hz, std::uint64_t heard_ns,
            const OutputControls& controls);

 private:
  Player* player_ = nullptr;
  // The rest of the last tick, still to be handed to the device.
  const std::int16_t* pending_ = nullptr;
  int pending_frames_ = 0;
};

}  // namespace kit
