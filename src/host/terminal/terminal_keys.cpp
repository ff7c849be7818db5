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

// The key of a complete CSI (ESC [) or SS3 (ESC O) sequence: its parameter
// bytes and final byte.
pc::KeyStroke SequenceKey(char introducer, std::string_view parameters, char final) {
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (parameters == "[") return final >= 'A' && final <= 'E' ? Function(1 + (final - 'A')) : kNone;
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'Z':
      return {0, 0x0F};  // Shift-Tab
    default:
      break;
  }
  if (introducer == 'O') {
    if (final >= 'P' && final <= 'S') return Function(1 + (final - 'P'));
    if (final == 'M') return {13, 0x1C};  // keypad Enter
    return kNone;
  }
  if (final != '~') return kNone;
  int number = 0;
  for (char c : parameters) {
    if (c == ';') break;  // a modifier follows
    if (c < '0' || c > '9') return kNone;
    number = number * 10 + (c - '0');
  }
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return Function(number - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return Function(number - 11);
    case 23:
    case 24:
      return Function(number - 12);
    default:
      return kNone;
  }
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
