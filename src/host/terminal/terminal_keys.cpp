#include "host/terminal/terminal_keys.h"

#include <cctype>
#include <cstring>

namespace host {
namespace {

constexpr pc::KeyStroke kNone = {0, 0};

// Extended keys: ASCII 0 and the key's scan code.
constexpr pc::KeyStroke Extended(std::uint8_t scan) {
  return {0, scan};
}
constexpr pc::KeyStroke kUp = Extended(0x48), kDown = Extended(0x50), kLeft = Extended(0x4B),
                        kRight = Extended(0x4D), kHome = Extended(0x47), kEnd = Extended(0x4F),
                        kInsert = Extended(0x52), kDelete = Extended(0x53),
                        kPageUp = Extended(0x49), kPageDown = Extended(0x51);
// F1..F10 are 3Bh..44h; F11 and F12 85h and 86h.
constexpr pc::KeyStroke Function(int n) {
  return Extended(static_cast<std::uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11)));
}

// The scan code of each printable character's key, on a US layout: the key
// rows from the digits down.
std::uint8_t ScanCode(unsigned char c) {
  static const struct {
    const char* plain;
    const char* shifted;
    std::uint8_t first;
  } kRows[] = {
      {"1234567890-=", "!@#$%^&*()_+", 0x02},
      {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
      {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
      {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
  };
  if (c == ' ') return 0x39;
  for (const auto& row : kRows) {
    for (const char* keys : {row.plain, row.shifted}) {
      if (const char* at = c ? std::strchr(keys, c) : nullptr) {
        return static_cast<std::uint8_t>(row.first + (at - keys));
      }
    }
  }
  return 0;
}

// The keys a sequence names by its final byte alone, whatever its parameters
// (a modifier, say); kNone for the others.
pc::KeyStroke FinalByteKey(char final) {
  constexpr struct {
    char final;
    pc::KeyStroke key;
  } kKeys[] = {
      {'A', kUp},   {'B', kDown}, {'C', kRight},    {'D', kLeft},
      {'H', kHome}, {'F', kEnd},  {'Z', {0, 0x0F}},  // Shift-Tab
  };
  for (const auto& entry : kKeys) {
    if (entry.final == final) return entry.key;
  }
  return kNone;
}

// The rest of SS3 (ESC O): F1..F4 and the keypad's Enter.
pc::KeyStroke Ss3Key(char final) {
  if (final >= 'P' && final <= 'S') return Function(1 + (final - 'P'));
  if (final == 'M') return {13, 0x1C};  // keypad Enter
  return kNone;
}

// The number of ESC [ n ~, up to a ';' and the modifier after it; 0, which is
// no key, when the parameters are not a number.
int TildeNumber(std::string_view parameters) {
  int number = 0;
  for (char c : parameters) {
    if (c == ';') break;  // a modifier follows
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The key of ESC [ n ~: the editing keys, and the function keys numbered as
// the VT220 numbers them, 16 and 22 left out (F1..F5 are 11..15, F6..F10
// 17..21, F11 and F12 23 and 24).
pc::KeyStroke TildeKey(int number) {
  if (number >= 11 && number <= 15) return Function(number - 10);
  if (number >= 17 && number <= 21) return Function(number - 11);
  if (number >= 23 && number <= 24) return Function(number - 12);
  constexpr struct {
    int number;
    pc::KeyStroke key;
  } kEditingKeys[] = {
      {1, kHome},   {2, kInsert},   {3, kDelete}, {4, kEnd},
      {5, kPageUp}, {6, kPageDown}, {7, kHome},   {8, kEnd},
  };
  for (const auto& entry : kEditingKeys) {
    if (entry.number == number) return entry.key;
  }
  return kNone;
}

// The key of a complete CSI (ESC [) or SS3 (ESC O) sequence: its parameter
// bytes and final byte.
pc::KeyStroke SequenceKey(char introducer, std::string_view parameters, char final) {
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (parameters == "[") return final >= 'A' && final <= 'E' ? Function(1 + (final - 'A')) : kNone;
  if (const pc::KeyStroke key = FinalByteKey(final); key.scan != 0) return key;
  if (introducer == 'O') return Ss3Key(final);
  return final == '~' ? TildeKey(TildeNumber(parameters)) : kNone;
}

void Add(std::vector<pc::KeyStroke>& keys, pc::KeyStroke key) {
  if (key.ascii || key.scan) keys.push_back(key);
}

}  // namespace

pc::KeyStroke KeyForCharacter(unsigned char c) {
  switch (c) {
    case 27:
      return pc::kEscapeKey;
    case '\r':
      return {13, 0x1C};
    case '\n':
      return {10, 0x1C};  // Ctrl-Enter
    case '\t':
      return {9, 0x0F};
    case 8:
    case 127:
      return {8, 0x0E};
    default:
      break;
  }
  if (c >= 1 && c <= 26) return {c, ScanCode(static_cast<unsigned char>('a' + c - 1))};
  if (c >= 32 && c < 127) return {c, ScanCode(c)};
  return kNone;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, std::vector<pc::KeyStroke>& keys) {
  pending_.append(bytes);
  Decode(keys);
}

void TerminalKeyDecoder::Timeout(std::vector<pc::KeyStroke>& keys) {
  if (pending_.empty()) return;
  // The Escape was a key of its own; what came after it is typed as it is.
  std::string rest = pending_.substr(1);
  pending_.clear();
  keys.push_back(pc::kEscapeKey);
  for (char c : rest) Add(keys, KeyForCharacter(static_cast<unsigned char>(c)));
}

void TerminalKeyDecoder::Decode(std::vector<pc::KeyStroke>& keys) {
  std::size_t at = 0;
  while (at < pending_.size()) {
    const auto c = static_cast<unsigned char>(pending_[at]);
    if (c >= 0x80) {
      // A character beyond ASCII: no PC key types it.
      ++at;
      continue;
    }
    if (c != 27) {
      Add(keys, KeyForCharacter(c));
      ++at;
      continue;
    }
    if (at + 1 == pending_.size()) break;  // a lone Escape so far
    const char introducer = pending_[at + 1];
    if (introducer == 27) {
      // Escape pressed twice.
      keys.push_back(pc::kEscapeKey);
      ++at;
      continue;
    }
    if (introducer != '[' && introducer != 'O') {
      // Alt with a key: ASCII 0 and the key's scan code, as the BIOS gives it.
      const std::uint8_t scan = ScanCode(static_cast<unsigned char>(introducer));
      if (scan && std::isalpha(static_cast<unsigned char>(introducer))) {
        keys.push_back({0, scan});
      } else {
        keys.push_back(pc::kEscapeKey);
        Add(keys, KeyForCharacter(static_cast<unsigned char>(introducer)));
      }
      at += 2;
      continue;
    }
    // A control sequence: parameters, intermediates, then a final byte in
    // 40h..7Eh. The Linux console's ESC [ [ takes one more byte.
    std::size_t end = at + 2;
    if (introducer == '[' && end < pending_.size() && pending_[end] == '[') ++end;
    while (end < pending_.size() && introducer == '[' &&
           static_cast<unsigned char>(pending_[end]) >= 0x20 &&
           static_cast<unsigned char>(pending_[end]) <= 0x3F) {
      ++end;
    }
    if (end >= pending_.size()) break;  // not complete yet
    const std::string_view parameters(pending_.data() + at + 2, end - at - 2);
    Add(keys, SequenceKey(introducer, parameters, pending_[end]));
    at = end + 1;
  }
  pending_.erase(0, at);
}

}  // namespace host
