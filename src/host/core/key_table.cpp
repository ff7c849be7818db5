/*
 * Turns a key's name and the modifiers held into the stroke a PC keyboard would give. The data
 * sits in two constant tables: kKeys, where a key has its four strokes ready, and kKeypadDigits,
 * whose strokes depend on Num Lock and so are worked out at the lookup. Both lookups compare names
 * through SameName and give the first match, or nothing. Nothing here changes at run time, so
 * calls need no order.
 */
#include "host/core/key_table.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace host {
namespace {

// Valid turns this into no stroke. The scan code of 0 marks it, not the ASCII of 0, which extended
// keys have too.
constexpr pc::KeyStroke kNone = {0, 0};

// Takes ints so that sums of characters such as lower - 'a' + 'A' go in without a cast at each
// use; both values must fit a byte.
constexpr pc::KeyStroke K(int ascii, int scan) {
  return {static_cast<std::uint8_t>(ascii), static_cast<std::uint8_t>(scan)};
}

// A letter: Ctrl gives its control code, Alt the bare scan code.
constexpr KeyEntry Letter(const char* name, char lower, int scan) {
  // 'c' with scan code 2Eh gives 63h alone, 43h with Shift, 03h with Ctrl and 0 with Alt, all four
  // with 2Eh.
  return {name, K(lower, scan), K(lower - 'a' + 'A', scan), K(lower - 'a' + 1, scan), K(0, scan)};
}

// A key of the typing area that gives a character, and another with Shift.
constexpr KeyEntry Typed(const char* name, char plain, char shifted, int scan,
                         pc::KeyStroke ctrl = kNone, pc::KeyStroke alt = kNone) {
  return {name, K(plain, scan), K(shifted, scan), ctrl, alt};
}

// An extended key: ASCII 0 and a scan code for each modifier.
constexpr KeyEntry Extended(const char* name, int plain, int shifted, int ctrl, int alt) {
  return {name, K(0, plain), K(0, shifted), K(0, ctrl), K(0, alt)};
}

// KeyStrokeForKey takes an entry for a letter when its plain ASCII is a..z, so no other key may
// have such a character there. F11 has no entry and gives no stroke.
constexpr auto kKeys = std::to_array<KeyEntry>({
    Letter("A", 'a', 0x1E),
    Letter("B", 'b', 0x30),
    Letter("C", 'c', 0x2E),
    Letter("D", 'd', 0x20),
    Letter("E", 'e', 0x12),
    Letter("F", 'f', 0x21),
    Letter("G", 'g', 0x22),
    Letter("H", 'h', 0x23),
    Letter("I", 'i', 0x17),
    Letter("J", 'j', 0x24),
    Letter("K", 'k', 0x25),
    Letter("L", 'l', 0x26),
    Letter("M", 'm', 0x32),
    Letter("N", 'n', 0x31),
    Letter("O", 'o', 0x18),
    Letter("P", 'p', 0x19),
    Letter("Q", 'q', 0x10),
    Letter("R", 'r', 0x13),
    Letter("S", 's', 0x1F),
    Letter("T", 't', 0x14),
    Letter("U", 'u', 0x16),
    Letter("V", 'v', 0x2F),
    Letter("W", 'w', 0x11),
    Letter("X", 'x', 0x2D),
    Letter("Y", 'y', 0x15),
    Letter("Z", 'z', 0x2C),
    // The digit row: Alt gives scan codes 78h..81h, Ctrl+2 the NUL and Ctrl+6 RS.
    Typed("1", '1', '!', 0x02, kNone, K(0, 0x78)),
    Typed("2", '2', '@', 0x03, K(0, 0x03), K(0, 0x79)),
    Typed("3", '3', '#', 0x04, kNone, K(0, 0x7A)),
    Typed("4", '4', '$', 0x05, kNone, K(0, 0x7B)),
    Typed("5", '5', '%', 0x06, kNone, K(0, 0x7C)),
    Typed("6", '6', '^', 0x07, K(0x1E, 0x07), K(0, 0x7D)),
    Typed("7", '7', '&', 0x08, kNone, K(0, 0x7E)),
    Typed("8", '8', '*', 0x09, kNone, K(0, 0x7F)),
    Typed("9", '9', '(', 0x0A, kNone, K(0, 0x80)),
    Typed("0", '0', ')', 0x0B, kNone, K(0, 0x81)),
    Typed("-", '-', '_', 0x0C, K(0x1F, 0x0C), K(0, 0x82)),
    Typed("=", '=', '+', 0x0D, kNone, K(0, 0x83)),
    Typed("[", '[', '{', 0x1A, K(0x1B, 0x1A)),
    Typed("]", ']', '}', 0x1B, K(0x1D, 0x1B)),
    Typed("\\", '\\', '|', 0x2B, K(0x1C, 0x2B)),
    Typed(";", ';', ':', 0x27),
    Typed("'", '\'', '"', 0x28),
    Typed("`", '`', '~', 0x29),
    Typed(",", ',', '<', 0x33),
    Typed(".", '.', '>', 0x34),
    Typed("/", '/', '?', 0x35),
    Typed("Space", ' ', ' ', 0x39, K(' ', 0x39), K(' ', 0x39)),
    {"Escape", K(27, 0x01), K(27, 0x01), K(27, 0x01), kNone},
    {"Backspace", K(8, 0x0E), K(8, 0x0E), K(127, 0x0E), kNone},
    {"Tab", K(9, 0x0F), K(0, 0x0F), kNone, kNone},
    {"Return", K(13, 0x1C), K(13, 0x1C), K(10, 0x1C), kNone},
    Extended("F1", 0x3B, 0x54, 0x5E, 0x68),
    Extended("F2", 0x3C, 0x55, 0x5F, 0x69),
    Extended("F3", 0x3D, 0x56, 0x60, 0x6A),
    Extended("F4", 0x3E, 0x57, 0x61, 0x6B),
    Extended("F5", 0x3F, 0x58, 0x62, 0x6C),
    Extended("F6", 0x40, 0x59, 0x63, 0x6D),
    Extended("F7", 0x41, 0x5A, 0x64, 0x6E),
    Extended("F8", 0x42, 0x5B, 0x65, 0x6F),
    Extended("F9", 0x43, 0x5C, 0x66, 0x70),
    Extended("F10", 0x44, 0x5D, 0x67, 0x71),
    Extended("F12", 0x86, 0x88, 0x8A, 0x8C),
    Extended("Insert", 0x52, 0x52, 0x92, 0xA2),
    Extended("Delete", 0x53, 0x53, 0x93, 0xA3),
    Extended("Home", 0x47, 0x47, 0x77, 0x97),
    Extended("End", 0x4F, 0x4F, 0x75, 0x9F),
    Extended("PageUp", 0x49, 0x49, 0x84, 0x99),
    Extended("PageDown", 0x51, 0x51, 0x76, 0xA1),
    Extended("Up", 0x48, 0x48, 0x8D, 0x98),
    Extended("Down", 0x50, 0x50, 0x91, 0xA0),
    Extended("Left", 0x4B, 0x4B, 0x73, 0x9B),
    Extended("Right", 0x4D, 0x4D, 0x74, 0x9D),
    // The keypad: the operator keys give their characters; Enter as Return.
    Typed("Keypad /", '/', '/', 0x35),
    Typed("Keypad *", '*', '*', 0x37),
    Typed("Keypad -", '-', '-', 0x4A),
    Typed("Keypad +", '+', '+', 0x4E),
    {"Keypad Enter", K(13, 0x1C), K(13, 0x1C), K(10, 0x1C), kNone},
});

// The keypad's digit keys: with Num Lock a digit, without it a cursor key.
struct KeypadDigit {
  const char* name;
  char digit;
  int scan;
  bool is_cursor_key;  // Keypad 5 moves nothing without Num Lock
};

constexpr auto kKeypadDigits = std::to_array<KeypadDigit>({
    {"Keypad 0", '0', 0x52, true},
    {"Keypad 1", '1', 0x4F, true},
    {"Keypad 2", '2', 0x50, true},
    {"Keypad 3", '3', 0x51, true},
    {"Keypad 4", '4', 0x4B, true},
    {"Keypad 5", '5', 0x4C, false},
    {"Keypad 6", '6', 0x4D, true},
    {"Keypad 7", '7', 0x47, true},
    {"Keypad 8", '8', 0x48, true},
    {"Keypad 9", '9', 0x49, true},
    {"Keypad .", '.', 0x53, true},
});

// This form of std::equal compares the lengths too, so "F1" does not match "F12". The casts
// matter: std::tolower is undefined for a negative char.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<pc::KeyStroke> Valid(pc::KeyStroke key) {
  if (key.scan == 0) return std::nullopt;
  return key;
}

}  // namespace

// The array lives as long as the program, so the span stays valid. The keypad's digit keys are not
// in it.
std::span<const KeyEntry> KeyTable() {
  return kKeys;
}

std::optional<pc::KeyStroke> KeyStrokeForKey(std::string_view name, char letter,
                                             KeyModifiers modifiers) {
  for (const KeypadDigit& key : kKeypadDigits) {
    if (!SameName(key.name, name)) continue;
    // A keypad digit with Ctrl or Alt gives nothing, whatever Num Lock says.
    if (modifiers.alt || modifiers.ctrl) return std::nullopt;
    // Shift inverts Num Lock, as on the PC.
    if (modifiers.num_lock != modifiers.shift) return K(key.digit, key.scan);
    // From here the key is a cursor key: Keypad 4 gives (0, 4Bh), where as a digit it gives ('4',
    // 4Bh).
    if (!key.is_cursor_key) return std::nullopt;
    return K(0, key.scan);
  }
  const auto entry = std::find_if(kKeys.begin(), kKeys.end(),
                                  [name](const KeyEntry& key) { return SameName(key.name, name); });
  if (entry == kKeys.end()) return std::nullopt;
  const bool is_letter = entry->plain.ascii >= 'a' && entry->plain.ascii <= 'z';
  // Alt goes before Ctrl, and both before Shift: Ctrl+Alt+C gives Alt's (0, 2Eh).
  if (modifiers.alt) return Valid(entry->alt);
  if (modifiers.ctrl) return Valid(entry->ctrl);
  if (is_letter) {
    // The letter the host's layout puts on this key; Caps Lock inverts Shift.
    const char lower = letter >= 'a' && letter <= 'z' ? letter : entry->plain.ascii;
    const bool upper = modifiers.shift != modifiers.caps_lock;
    // The character follows the layout, the scan code the key's place: the key named "Q" with
    // letter 'a' gives ('a', 10h), and with Shift ('A', 10h).
    return K(upper ? lower - 'a' + 'A' : lower, entry->plain.scan);
  }
  // Caps Lock has no say over keys that are not letters.
  return Valid(modifiers.shift ? entry->shifted : entry->plain);
}

// Unlike KeyStrokeForKey with no modifiers, a keypad name gives its digit here: "Keypad 7" is
// ('7', 47h), not (0, 47h). The plain strokes need no Valid, as each has a scan code.
std::optional<pc::KeyStroke> KeyStrokeForName(std::string_view name) {
  for (const KeyEntry& key : kKeys) {
    if (SameName(key.name, name)) return key.plain;
  }
  for (const KeypadDigit& key : kKeypadDigits) {
    if (SameName(key.name, name)) return K(key.digit, key.scan);
  }
  return std::nullopt;
}

}  // namespace host
