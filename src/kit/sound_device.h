#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// What the sound kit plays through: a device that asks the player for one tick
// of sound after another, at its own pace, and says when what it asked for is
// heard. The host picks and opens the device; the kit starts and stops it.
namespace kit {

class Player;

inline constexpr int kMixRateHz = 44'100;
inline constexpr int kChannelsOut = 2;  // interleaved 16-bit stereo
// The devices' clocks count nanoseconds.
inline constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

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

// What the listener sets on a device's output while it plays, from any thread:
// a pause, the volume and mute. The device and the host share it, so that the
// host keeps it once the kit owns the device. The audio device honours it; the
// devices on the machine's clock pause with the machine and have no output to
// make louder or softer (the recorder's sound is never changed).
class OutputControls {
 public:
  // While paused the device asks the player for nothing and plays silence: the
  // song waits where it is.
  void SetPaused(bool paused) { paused_.store(paused); }
  bool paused() const { return paused_.load(); }
  // The volume in steps of kVolumeStepDb below full: 0 is full, each step down
  // is as much softer as the one before, and kSilentStep is silence.
  static constexpr int kVolumeStepDb = 3;
  static constexpr int kSilentStep = 14;
  void SetVolumeStep(int step) {
    volume_step_.store(step < 0 ? 0 : step > kSilentStep ? kSilentStep : step);
  }
  int volume_step() const { return volume_step_.load(); }
  // The volume as shown to the user: the gain in percent of full amplitude,
  // rounded (100, 71, 50, 35, 25...), 0 only for silence.
  int volume() const {
    const std::uint32_t gain = StepGainQ16(volume_step());
    return gain == 0 ? 0
                     : static_cast<int>(std::max<std::uint32_t>(1, (gain * 100 + 32768) / 65536));
  }
  void SetMuted(bool muted) { muted_.store(muted); }
  bool muted() const { return muted_.load(); }
  // What each sample is multiplied by, in 1/65536: 0 when muted.
  std::uint32_t gain_q16() const { return muted() ? 0 : StepGainQ16(volume_step()); }

  // The gain of a volume step, in 1/65536.
  static std::uint32_t StepGainQ16(int step) {
    if (step >= kSilentStep) return 0;
    return static_cast<std::uint32_t>(
        std::lround(65536.0 * std::pow(10.0, -kVolumeStepDb * step / 20.0)));
  }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<int> volume_step_{0};
  std::atomic<bool> muted_{false};
};

// Multiplies each sample by a gain in 1/65536, at most 65536 (unity).
inline void ScaleSamples(std::span<std::int16_t> samples, std::uint32_t gain_q16) {
  if (gain_q16 >= 65536) return;
  for (std::int16_t& sample : samples) {
    sample = static_cast<std::int16_t>(
        (static_cast<std::int32_t>(sample) * static_cast<std::int32_t>(gain_q16)) / 65536);
  }
}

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
  // The controls of this device's output, shared with whoever keeps them.
  const std::shared_ptr<OutputControls>& controls() const { return controls_; }

 private:
  const std::shared_ptr<OutputControls> controls_ = std::make_shared<OutputControls>();
};

}  // namespace kit
