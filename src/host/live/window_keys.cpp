#include "host/live/window_keys.h"

#include <string>

namespace host {

namespace {

// The table's names are SDL's: a key SDL has no name for is none the PC has.
std::string_view NameOf(SDL_Scancode scancode) {
  const char* name = SDL_GetScancodeName(scancode);
  return name ? name : "";
}

// The character the layout puts on the key, unshifted: SDL's key code where
// it is a printable ASCII one.
char CharacterOf(SDL_Keycode sym) {
  return sym >= 0x20 && sym < 0x7F ? static_cast<char>(sym) : 0;
}

KeyModifiers ModifiersOf(std::uint16_t mod) {
  return {
      .shift = (mod & KMOD_SHIFT) != 0,
      .ctrl = (mod & KMOD_CTRL) != 0,
      .alt = (mod & KMOD_ALT) != 0,
      .caps_lock = (mod & KMOD_CAPS) != 0,
      .num_lock = (mod & KMOD_NUM) != 0,
  };
}

}  // namespace

std::optional<pc::KeyStroke> KeyStrokeFor(SDL_Scancode scancode, SDL_Keycode sym,
                                          std::uint16_t mod) {
  const std::string_view name = NameOf(scancode);
  if (name.empty()) return std::nullopt;
  return KeyStrokeForKey(name, CharacterOf(sym), ModifiersOf(mod));
}

HostAction WindowKeyAction(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod) {
  return KeyAction(NameOf(scancode), CharacterOf(sym), ModifiersOf(mod));
}

void PressInWindow(HostKeys& keys, SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod,
                   bool repeat) {
  keys.Press(NameOf(scancode), CharacterOf(sym), ModifiersOf(mod), repeat);
}

bool IsKeyName(std::string_view name) {
  if (name.empty()) return false;
  const std::string text(name);
  return KeyStrokeForName(name) || SDL_GetScancodeFromName(text.c_str()) != SDL_SCANCODE_UNKNOWN;
}

bool IsFullscreenToggle(SDL_Scancode scancode, std::uint16_t mod) {
  if (scancode == SDL_SCANCODE_F11) return true;
  return (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT);
}

}  // namespace host
