#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "pc/keyboard.h"

// The host's keys as a PC keyboard gives them to the BIOS: (ASCII, scan code)
// pairs of scan code set 1 as BIOS function 00h reports them, on a US layout.
// Extended keys (cursor keys, function keys, Alt combinations) give ASCII 0.
// Keys go by SDL's names for them, so that every host (the window, the web
// page) maps its keys through this one table.
namespace host {

// One key: what it gives alone and with Shift, Ctrl or Alt. A stroke whose scan
// code is 0 is none: that combination puts nothing in the buffer.
struct KeyEntry {
  const char* name;  // as SDL names the key
  pc::KeyStroke plain;
  pc::KeyStroke shifted;
  pc::KeyStroke ctrl;
  pc::KeyStroke alt;
};

std::span<const KeyEntry> KeyTable();

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// What a key press gives with these modifiers: the key by SDL's name for it,
// case ignored; nothing for keys the PC has not. A letter key gives letter
// (a..z), the letter the host's layout puts on it, when there is one; the name
// is the key's place.
std::optional<pc::KeyStroke> KeyStrokeForKey(std::string_view name, char letter,
                                             KeyModifiers modifiers);

// A key by SDL's name for it, case ignored ("Escape", "space", "A", "Left"), as
// pressed with no modifier.
std::optional<pc::KeyStroke> KeyStrokeForName(std::string_view name);

}  // namespace host
