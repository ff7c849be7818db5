#pragma once

// The few SDL2 audio calls the sound kit's audio device makes, for the web
// build: emscripten's own SDL headers are SDL 1.2's, and the page has no SDL.
// They open the page's Web Audio output (web/web_audio_device.h) instead.
//
// libxmp's header includes <emscripten.h> inside its extern "C" block when
// built with emscripten, which C++ cannot take; included here first, before the
// kit includes <xmp.h>, it is already there.
#include <emscripten.h>

#include <cstdint>

using Uint8 = std::uint8_t;
using Uint16 = std::uint16_t;
using Uint32 = std::uint32_t;
using SDL_AudioFormat = Uint16;
using SDL_AudioDeviceID = Uint32;
using SDL_AudioCallback = void (*)(void* userdata, Uint8* stream, int len);

inline constexpr Uint32 SDL_INIT_AUDIO = 0x10;
inline constexpr SDL_AudioFormat AUDIO_S16SYS = 0x8010;  // signed 16-bit, little-endian
inline constexpr const char* SDL_HINT_AUDIODRIVER = "SDL_AUDIODRIVER";

enum SDL_HintPriority { SDL_HINT_DEFAULT, SDL_HINT_NORMAL, SDL_HINT_OVERRIDE };

struct SDL_AudioSpec {
  int freq;
  SDL_AudioFormat format;
  Uint8 channels;
  Uint8 silence;
  Uint16 samples;
  Uint16 padding;
  Uint32 size;
  SDL_AudioCallback callback;
  void* userdata;
};

Uint32 SDL_WasInit(Uint32 flags);
int SDL_InitSubSystem(Uint32 flags);
void SDL_QuitSubSystem(Uint32 flags);
void SDL_Quit();
bool SDL_SetHintWithPriority(const char* name, const char* value, SDL_HintPriority priority);
const char* SDL_GetError();
const char* SDL_GetCurrentAudioDriver();
// Opens the page's audio output. What obtained->samples gives is the device's
// lead: how far ahead of being heard the callback mixes.
SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes);
void SDL_PauseAudioDevice(SDL_AudioDeviceID device, int pause_on);
void SDL_CloseAudioDevice(SDL_AudioDeviceID device);
