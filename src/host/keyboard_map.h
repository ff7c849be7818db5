#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/keyboard.h"

// The host's keys as a PC keyboard gives them to the BIOS: (ASCII, scan code)
// pairs of scan code set 1 as BIOS function 00h reports them, on a US layout.
// Extended keys (cursor keys, function keys, Alt combinations) give ASCII 0.
namespace host {

// One key: what it gives alone and with Shift, Ctrl or Alt. A stroke whose scan
// code is 0 is none: that combination puts nothing in the buffer.
struct KeyEntry {
  const char* name;  // as SDL names the key
  SDL_Scancode scancode;
  pc::KeyStroke plain;
  pc::KeyStroke shifted;
  pc::KeyStroke ctrl;
  pc::KeyStroke alt;
};

std::span<const KeyEntry> KeyTable();

// What a key press gives with these modifiers (SDL's KMOD_ bits); nothing for
// keys the PC has not and for modifiers alone. The letters follow the host's
// layout through sym, SDL's key code; the scan code is the key's place.
std::optional<pc::KeyStroke> KeyStrokeFor(SDL_Scancode scancode, SDL_Keycode sym,
                                          std::uint16_t mod);

// A key by SDL's name for it, case ignored ("Escape", "space", "A", "Left"), as
// pressed with no modifier; nothing for a key that gives the PC nothing alone.
std::optional<pc::KeyStroke> KeyStrokeForName(std::string_view name);

// Whether SDL has a key of this name, case ignored ("Pause", "Left Ctrl"),
// whether or not it puts anything in the PC's keyboard buffer.
bool IsKeyName(std::string_view name);

// Keys that belong to the host and never reach the machine: F11 and Alt+Enter
// toggle fullscreen.
bool IsFullscreenToggle(SDL_Scancode scancode, std::uint16_t mod);

}  // namespace host
