#pragma once

#include <cstdint>
#include <functional>
#include <span>

// What the sound kit plays through: a device that asks the player for one tick
// of sound after another, at its own pace, and says when what it asked for is
// heard. The host picks and opens the device; the kit starts and stops it.
namespace kit {

class Player;

inline constexpr int kMixRateHz = 44'100;
inline constexpr int kChannelsOut = 2;  // interleaved 16-bit stereo

enum class DeviceKind {
  kVirtual,  // renders on the machine's clock and hands the samples to a sink
  kAudio,    // the host's audio output; its own thread runs the player
  kNoSound,  // renders nothing audible; the song keeps its pace on the machine's clock
};

// Receives every sample a device renders, in playing order: interleaved 16-bit
// stereo frames at the mix rate, the first of them heard at start_ns on the
// device's clock. Called on the thread that renders.
using SampleSink =
    std::function<void(std::uint64_t start_ns, std::span<const std::int16_t> samples)>;

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  virtual DeviceKind kind() const = 0;
  // From now on the device renders the player's ticks, the first of them at once.
  virtual void Start(Player& player) = 0;
  // On return no tick is being rendered and none will be until the next Start.
  virtual void Stop() = 0;
  // Gives the output back for good (the audio hardware, the driver); the kit
  // calls it when it shuts down.
  virtual void Close() {}
  // The time on the device's clock up to which rendered sound has been heard.
  virtual std::uint64_t HeardNs() const = 0;
  // How long after a tick is rendered it is heard.
  virtual std::uint64_t latency_ns() const { return 0; }
};

}  // namespace kit
