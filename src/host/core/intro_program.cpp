#include "host/core/intro_program.h"

#include <utility>

namespace host {

void RunIntro(show::Intro& intro, std::int64_t frame_limit) {
  // The whole intro ends the program itself.
  if (frame_limit < 0) intro.ProgramEntry();
  intro.StartUp();
  for (std::int64_t frame = 0; frame < frame_limit; ++frame) {
    intro.RunFrame();
    if (intro.machine.KeyWaiting()) break;
  }
}

std::function<void()> IntroProgram(pc::Machine& machine, std::int64_t frame_limit,
                                   kit::SoundOptions sound, show::IntroSettings settings,
                                   KitWatch kit_watch) {
  return [&machine, frame_limit, sound = std::move(sound), settings,
          kit_watch = std::move(kit_watch)] {
    kit::SoundKit kit(machine, sound);
    show::Intro intro(machine, kit, settings);
    // The program ends by unwinding from its exit: the watch hears of the
    // kit's end before the kit goes.
    struct KitGoes {
      const KitWatch& watch;
      ~KitGoes() {
        if (watch) watch(nullptr);
      }
    } kit_goes{kit_watch};
    if (kit_watch) kit_watch(&kit);
    RunIntro(intro, frame_limit);
    // The program's end, with the kit still there for the exit hooks that close
    // it down, as at the end of any program the machine runs.
    machine.Exit(0);
  };
}

int RunIntroProgram(pc::Machine& machine, std::int64_t frame_limit, kit::SoundOptions sound,
                    show::IntroSettings settings, KitWatch kit_watch) {
  return machine.Run(
      IntroProgram(machine, frame_limit, std::move(sound), settings, std::move(kit_watch)));
}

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
