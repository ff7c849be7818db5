// The SDL audio calls of sdl/SDL.h on the page's Web Audio device.
#include <SDL.h>

#include "web/web_audio_device.h"

namespace {

// The single id ever handed out. It is not 0, since SDL_OpenAudioDevice gives 0 for failure; pause
// and close ignore any id but this one.
constexpr SDL_AudioDeviceID kPageDevice = 1;
Uint32 initialised = 0;

}  // namespace

Uint32 SDL_WasInit(Uint32 flags) {
  // With no flags asked for, the whole mask comes back; otherwise the asked bits that are set, so
  // 0 means that none of them is.
  return flags == 0 ? initialised : initialised & flags;
}

int SDL_InitSubSystem(Uint32 flags) {
  initialised |= flags;
  return 0;
}

void SDL_QuitSubSystem(Uint32 flags) {
  initialised &= ~flags;
}

void SDL_Quit() {
  initialised = 0;
}

bool SDL_SetHintWithPriority(const char*, const char*, SDL_HintPriority) {
  return true;
}

const char* SDL_GetError() {
  return "the page's audio device is already open";
}

const char* SDL_GetCurrentAudioDriver() {
  return "webaudio";
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int, const SDL_AudioSpec* desired,
                                      SDL_AudioSpec* obtained, int) {
  web::WebAudioDevice& device = web::WebAudioDevice::Page();
  // One output at a time, in 16-bit stereo: anything else is refused before the device or obtained
  // is touched.
  if (device.open() || desired->format != AUDIO_S16SYS || desired->channels != 2) return 0;
  device.Open(desired->freq, desired->callback, desired->userdata);
  *obtained = *desired;
  obtained->samples = web::WebAudioDevice::kLeadFrames;
  return kPageDevice;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID id, int pause_on) {
  if (id == kPageDevice) web::WebAudioDevice::Page().Pause(pause_on != 0);
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id) {
  if (id == kPageDevice) web::WebAudioDevice::Page().Close();
}
