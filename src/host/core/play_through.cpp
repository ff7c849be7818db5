#include "host/core/play_through.h"

#include <utility>

namespace host {

namespace {

// A device lent to one kit: the kit plays through it as its own, and its
// closing down leaves the device open for the next.
class LentDevice final : public kit::SoundDevice {
 public:
  explicit LentDevice(std::shared_ptr<kit::SoundDevice> device) : device_(std::move(device)) {}
  kit::DeviceKind kind() const override { return device_->kind(); }
  void Start(kit::Player& player) override { device_->Start(player); }
  void Stop() override { device_->Stop(); }
  void Close() override { device_->Stop(); }
  std::uint64_t HeardNs() const override { return device_->HeardNs(); }
  std::uint64_t latency_ns() const override { return device_->latency_ns(); }

 private:
  std::shared_ptr<kit::SoundDevice> device_;
};

}  // namespace

kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device, DeviceUse use) {
  kit::SoundOptions options;
  if (device && use == DeviceUse::kLendToEachKit) {
    std::shared_ptr<kit::SoundDevice> shared = std::move(device);
    options.make_device = [shared](pc::Machine&) { return std::make_unique<LentDevice>(shared); };
  } else if (device) {
    // Handed over once: a second kit plays No Sound.
    auto held = std::make_shared<std::unique_ptr<kit::SoundDevice>>(std::move(device));
    options.make_device = [held](pc::Machine&) { return std::move(*held); };
  }
  return options;
}

}  // namespace host
