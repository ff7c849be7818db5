#include "host/live/live_sound.h"

#include <cstdio>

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

}  // namespace host
