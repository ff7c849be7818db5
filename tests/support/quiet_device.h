#pragma once

#include <cstdint>
#include <memory>

#include "kit/sound_device.h"

namespace support {

// A sound device that renders nothing and leaves the machine's timer alone: a
// kit on it goes through the whole start-up while a test's own timer (or
// nothing) plays the sound. Nothing is ever heard, so the song stays at its
// start.
class QuietDevice final : public kit::SoundDevice {
 public:
  kit::DeviceKind kind() const override { return kit::DeviceKind::kNoSound; }
  void Start(kit::Player&) override {}
  void Stop() override {}
  std::uint64_t HeardNs() const override { return 0; }
};

inline std::unique_ptr<kit::SoundDevice> MakeQuietDevice() {
  return std::make_unique<QuietDevice>();
}

}  // namespace support
