#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"

// Keys as a terminal in raw mode sends them, turned into the (ASCII, scan
// code) pairs a PC keyboard gives the BIOS, as on a US layout.
namespace host {

// The keystroke of a character typed on its own: printable ASCII, Enter, Tab,
// Backspace, Escape and the Ctrl letters. {0, 0} for a byte no key gives.
pc::KeyStroke KeyForCharacter(unsigned char c);

class TerminalKeyDecoder {
 public:
  // Bytes as they come from the terminal; the keys they complete are appended.
  // Sequences the PC has no key for are dropped.
  void Feed(std::string_view bytes, std::vector<pc::KeyStroke>& keys);
  // Whether the bytes so far may begin a longer sequence: after a lone Escape
  // the decoder cannot tell the key from the start of an arrow key's sequence
  // until the next byte or a pause.
  bool Pending() const { return !pending_.empty(); }
  // No byte came for a while: what waits is the keys it is by itself (an
  // Escape, then the rest as typed).
  void Timeout(std::vector<pc::KeyStroke>& keys);

 private:
  // Decodes from the front of pending_ while it holds a whole key.
  void Decode(std::vector<pc::KeyStroke>& keys);
  std::string pending_;
};

}  // namespace host
