#pragma once

#include <memory>
#include <string>

#include "kit/sound_device.h"

// The host's audio output through SDL: its callback, on SDL's audio thread,
// runs the player. The only part of the kit that knows SDL.
namespace kit {

struct AudioDeviceSettings {
  // SDL's audio driver ("dummy" plays into nothing); empty leaves the choice to
  // SDL and SDL_AUDIODRIVER.
  std::string driver;
  // Frames the device asks for at once: 512 is 11.6 ms at 44.1 kHz.
  int buffer_frames = 512;
  // Whether SDL's drivers that play into nothing ("dummy", "disk") count as a
  // device; a host that falls back on No Sound passes over them, since No
  // Sound's pace follows the machine's clock and not a driver's sleep.
  bool accept_silent_drivers = true;
  // Also receives what the device plays, stamped with the device's clock.
  SampleSink sample_sink;
};

struct AudioDeviceOpening {
  std::unique_ptr<SoundDevice> device;
  // Why there is no device; empty when the device is there, or when the driver
  // SDL was told to use plays into nothing and silent drivers were not accepted.
  std::string error;
};

// Opens the audio output, paused, at the kit's mix rate, starting SDL's audio
// subsystem if no one has; closing the device gives back what opening took.
// The audio libraries' own messages (ALSA's, a sound server's) are kept off
// standard error: SDL's error says why a device could not be opened.
AudioDeviceOpening OpenAudioDevice(const AudioDeviceSettings& settings);

}  // namespace kit
