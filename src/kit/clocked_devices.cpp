#include "kit/clocked_devices.h"

#include <algorithm>

#include "kit/player.h"

namespace kit {
namespace {

class MachineClockDevice final : public SoundDevice {
 public:
  MachineClockDevice(pc::Machine& machine, DeviceKind kind, SampleSink sink)
      : machine_(machine), kind_(kind), sink_(std::move(sink)) {}

  DeviceKind kind() const override { return kind_; }

  void Start(Player& player) override {
    player_ = &player;
    start_ns_ = machine_.Now();
    frames_rendered_ = 0;
    machine_.SetTimerHandler([this](std::uint64_t due_ns) { return OnTimer(due_ns); }, start_ns_);
  }

  void Stop() override { machine_.ClearTimerHandler(); }

  // Each tick is rendered when the clock reaches the time it is heard: what is
  // rendered is heard.
  std::uint64_t HeardNs() const override { return ~std::uint64_t{0}; }

 private:
  // One tick on the machine's timer; gives the due time of the next.
  std::uint64_t OnTimer(std::uint64_t due_ns) {
    const auto tick = player_->RenderTick(due_ns);
    // Nothing more to play: the timer keeps its slot at a tick's pace.
    if (!tick) return due_ns + kNsPerSecond / 50;
    if (sink_) sink_(due_ns, *tick);
    const std::size_t frames = tick->size() / kChannelsOut;
    frames_rendered_ += std::max<std::uint64_t>(frames, 1);
    return start_ns_ +
           frames_rendered_ * kNsPerSecond / static_cast<std::uint64_t>(player_->rate_hz());
  }

  pc::Machine& machine_;
  const DeviceKind kind_;
  const SampleSink sink_;
  Player* player_ = nullptr;
  // When playback started and the frames rendered since.
  std::uint64_t start_ns_ = 0;
  std::uint64_t frames_rendered_ = 0;
};

}  // namespace

std::unique_ptr<SoundDevice> MakeVirtualDevice(pc::Machine& machine, SampleSink sink) {
  return std::make_unique<MachineClockDevice>(machine, DeviceKind::kVirtual, std::move(sink));
}

std::unique_ptr<SoundDevice> MakeNoSoundDevice(pc::Machine& machine) {
  return std::make_unique<MachineClockDevice>(machine, DeviceKind::kNoSound, SampleSink{});
}

}  // namespace kit
