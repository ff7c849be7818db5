#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/core/host_keys.h"
#include "host/core/key_table.h"

// The window's keys: SDL's key presses through the key table (host/core/key_table.h).
namespace host {

// What a key press gives with these modifiers (SDL's KMOD_ bits); nothing for
// keys the PC has not and for modifiers alone. The letters follow the host's
// layout through sym, SDL's key code; the scan code is the key's place.
std::optional<pc::KeyStroke> KeyStrokeFor(SDL_Scancode scancode, SDL_Keycode sym,
                                          std::uint16_t mod);

// The host's action for a key pressed in the window (SDL's scan code, key code
// and KMOD_ bits); kNone when the key is the intro's.
HostAction WindowKeyAction(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod);

// A key pressed in the window, to the host's keys; repeat: it is held down.
void PressInWindow(HostKeys& keys, SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod,
                   bool repeat);

// Whether SDL has a key of this name, case ignored ("Pause", "Left Ctrl"),
// whether or not it puts anything in the PC's keyboard buffer.
bool IsKeyName(std::string_view name);

// F11 and Alt+Enter toggle fullscreen: keys of the host's own (host_keys.h
// has them all), which never reach the machine.
bool IsFullscreenToggle(SDL_Scancode scancode, std::uint16_t mod);

}  // namespace host
