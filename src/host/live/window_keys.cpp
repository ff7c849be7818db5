#include "host/live/window_keys.h"

#include <string>

namespace host {

std::optional<pc::KeyStroke> KeyStrokeFor(SDL_Scancode scancode, SDL_Keycode sym,
                                          std::uint16_t mod) {
  // The table's names are SDL's: a key SDL has no name for is none the PC has.
  const char* name = SDL_GetScancodeName(scancode);
  if (!name || !*name) return std::nullopt;
  const char letter = sym >= 'a' && sym <= 'z' ? static_cast<char>(sym) : 0;
  const KeyModifiers modifiers = {
      .shift = (mod & KMOD_SHIFT) != 0,
      .ctrl = (mod & KMOD_CTRL) != 0,
      .alt = (mod & KMOD_ALT) != 0,
      .caps_lock = (mod & KMOD_CAPS) != 0,
      .num_lock = (mod & KMOD_NUM) != 0,
  };
  return KeyStrokeForKey(name, letter, modifiers);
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
