#pragma once

#include <array>
#include <cstdint>

// The BIOS keyboard buffer: 15 keystrokes of (ASCII, scan code), as the
// keyboard interrupt stores them. A key arriving at a full buffer is dropped.
namespace pc {

struct KeyStroke {
  std::uint8_t ascii;
  std::uint8_t scan;
};

inline constexpr KeyStroke kEscapeKey = {27, 0x01};

struct Keyboard {
  static constexpr int kCapacity = 15;
  std::array<KeyStroke, kCapacity> buffer{};
  int head = 0;
  int count = 0;
  // DOS hands out an extended key (ASCII 0) in two reads: 0, then the scan code,
  // which waits here in between.
  bool scan_pending = false;
  std::uint8_t pending_scan = 0;
};

// Stores a keystroke; false when the buffer was full and it was dropped.
bool KeyboardPush(Keyboard& keyboard, KeyStroke key);
// BIOS function 01h: is a keystroke waiting? Takes nothing away.
bool KeyboardWaiting(const Keyboard& keyboard);
// DOS function 08h, once a key waits: the next character.
std::uint8_t KeyboardReadCharacter(Keyboard& keyboard);

}  // namespace pc
