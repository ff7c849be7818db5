/*
 * Provides the sound device for live playing or for recording, and wraps a device in the settings
 * a sound kit is made from. A null device passes through PlayThrough by leaving make_device unset.
 */
#include "host/sound_device.h"

#include <cstdio>

#include "host/recorder.h"
#include "kit/clocked_devices.h"
#include "kit/sdl_audio_device.h"

namespace host {

std::unique_ptr<kit::SoundDevice> OpenLiveSoundDevice() {
  kit::AudioDeviceSettings settings;
  settings.accept_silent_drivers = false;
  kit::AudioDeviceOpening opening = kit::OpenAudioDevice(settings);
  if (opening.device) return std::move(opening.device);
  // A silent driver named in SDL_AUDIODRIVER asked for silence: nothing to say.
  if (!opening.error.empty()) {
    std::fprintf(stderr, "relief: no sound device can be opened (%s); the intro plays silently\n",
                 opening.error.c_str());
  }
  return nullptr;
}

std::unique_ptr<kit::SoundDevice> RecordingSoundDevice(pc::Machine& machine, AudioSink& sink) {
  // The callback holds the sink by reference, so the sink must outlive the device.
  return kit::MakeVirtualDevice(
      machine, [&sink](std::uint64_t start_ns, std::span<const std::int16_t> samples) {
        sink.WriteSamples(start_ns, samples);
      });
}

kit::SoundOptions PlayThrough(std::unique_ptr<kit::SoundDevice> device) {
  kit::SoundOptions options;
  if (device) {
    // Handed over once: a second kit plays No Sound.
    auto held = std::make_shared<std::unique_ptr<kit::SoundDevice>>(std::move(device));
    options.make_device = [held](pc::Machine&) { return std::move(*held); };
  }
  return options;
}

}  // namespace host
