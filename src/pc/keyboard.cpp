/*
 * A ring buffer in which head is the oldest keystroke and count how many are held; an extended key
 * leaves the ring on its first read and its scan code waits outside it.
 */
#include "pc/keyboard.h"

namespace pc {

bool KeyboardPush(Keyboard& keyboard, KeyStroke key) {
  if (keyboard.count == Keyboard::kCapacity) return false;
  // With head 13 and count 4 the key goes to slot 2.
  keyboard.buffer[(keyboard.head + keyboard.count) % Keyboard::kCapacity] = key;
  ++keyboard.count;
  return true;
}

bool KeyboardWaiting(const Keyboard& keyboard) {
  return keyboard.scan_pending || keyboard.count > 0;
}

// Call only when KeyboardWaiting is true: an empty buffer is not checked for.
std::uint8_t KeyboardReadCharacter(Keyboard& keyboard) {
  if (keyboard.scan_pending) {
    keyboard.scan_pending = false;
    return keyboard.pending_scan;
  }
  const KeyStroke key = keyboard.buffer[keyboard.head];
  keyboard.head = (keyboard.head + 1) % Keyboard::kCapacity;
  --keyboard.count;
  if (key.ascii == 0) {
    keyboard.scan_pending = true;
    keyboard.pending_scan = key.scan;
  }
  return key.ascii;
}

}  // namespace pc
