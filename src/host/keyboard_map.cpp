/*
 * Translates SDL key presses and key names into the ASCII and scan code pairs of a PC keyboard.
 * Two constant tables hold the keys: one with a stroke for each modifier, one for the keypad
 * digits, whose meaning hangs on Num Lock. A press is looked up among the keypad digits first,
 * then in the main table, where Alt outranks Ctrl and Ctrl outranks Shift. A name is searched in
 * the same tables before SDL is asked for its scancode, which then goes through the press lookup.
 */
#include "host/keyboard_map.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace host {
namespace {

// The zero scan code is what marks it as empty; a zero ASCII alone does not, since Ctrl+2 is the
// real stroke {0, 0x03}.
constexpr pc::KeyStroke kNone = {0, 0};

// Takes ints so that the tables can use character arithmetic and hex codes without casts; both
// values must fit in a byte.
constexpr pc::KeyStroke K(int ascii, int scan) {
  return {static_cast<std::uint8_t>(ascii), static_cast<std::uint8_t>(scan)};
}

// A letter: Ctrl gives its control code, Alt the bare scan code.
constexpr KeyEntry Letter(const char* name, SDL_Scancode scancode, char lower, int scan) {
  // For 'c' with scan code 0x2E this gives 'C' with Shift, 3 with Ctrl and ASCII 0 with Alt, all
  // four with 0x2E. The arithmetic needs lower to be within 'a' to 'z'.
  return {name,      scancode, K(lower, scan), K(lower - 'a' + 'A', scan), K(lower - 'a' + 1, scan),
          K(0, scan)};
}

// A key of the typing area that gives a character, and another with Shift.
constexpr KeyEntry Typed(const char* name, SDL_Scancode scancode, char plain, char shifted,
                         int scan, pc::KeyStroke ctrl = kNone, pc::KeyStroke alt = kNone) {
  // Shift changes the character but not the scan code. Keys that leave out ctrl and alt, such as
  // the semicolon, give nothing with those modifiers.
  return {name, scancode, K(plain, scan), K(shifted, scan), ctrl, alt};
}

// An extended key: ASCII 0 and a scan code for each modifier.
constexpr KeyEntry Extended(const char* name, SDL_Scancode scancode, int plain, int shifted,
                            int ctrl, int alt) {
  // With no character to tell the strokes apart, the modifiers show in the scan code: F1 is 0x3B
  // alone, 0x54 with Shift, 0x5E with Ctrl and 0x68 with Alt.
  return {name, scancode, K(0, plain), K(0, shifted), K(0, ctrl), K(0, alt)};
}

// The lookups scan from the top and take the first match, so a scancode should appear once; the
// order is otherwise free. An entry whose plain character is 'a' to 'z' counts as a letter in
// KeyStrokeFor, which then works out its Shift stroke instead of reading it here. F11 has no
// entry, since IsFullscreenToggle claims it.
constexpr auto kKeys = std::to_array<KeyEntry>({
    Letter("A", SDL_SCANCODE_A, 'a', 0x1E),
    Letter("B", SDL_SCANCODE_B, 'b', 0x30),
    Letter("C", SDL_SCANCODE_C, 'c', 0x2E),
    Letter("D", SDL_SCANCODE_D, 'd', 0x20),
    Letter("E", SDL_SCANCODE_E, 'e', 0x12),
    Letter("F", SDL_SCANCODE_F, 'f', 0x21),
    Letter("G", SDL_SCANCODE_G, 'g', 0x22),
    Letter("H", SDL_SCANCODE_H, 'h', 0x23),
    Letter("I", SDL_SCANCODE_I, 'i', 0x17),
    Letter("J", SDL_SCANCODE_J, 'j', 0x24),
    Letter("K", SDL_SCANCODE_K, 'k', 0x25),
    Letter("L", SDL_SCANCODE_L, 'l', 0x26),
    Letter("M", SDL_SCANCODE_M, 'm', 0x32),
    Letter("N", SDL_SCANCODE_N, 'n', 0x31),
    Letter("O", SDL_SCANCODE_O, 'o', 0x18),
    Letter("P", SDL_SCANCODE_P, 'p', 0x19),
    Letter("Q", SDL_SCANCODE_Q, 'q', 0x10),
    Letter("R", SDL_SCANCODE_R, 'r', 0x13),
    Letter("S", SDL_SCANCODE_S, 's', 0x1F),
    Letter("T", SDL_SCANCODE_T, 't', 0x14),
    Letter("U", SDL_SCANCODE_U, 'u', 0x16),
    Letter("V", SDL_SCANCODE_V, 'v', 0x2F),
    Letter("W", SDL_SCANCODE_W, 'w', 0x11),
    Letter("X", SDL_SCANCODE_X, 'x', 0x2D),
    Letter("Y", SDL_SCANCODE_Y, 'y', 0x15),
    Letter("Z", SDL_SCANCODE_Z, 'z', 0x2C),
    // The digit row: Alt gives scan codes 78h..81h, Ctrl+2 the NUL and Ctrl+6 RS.
    Typed("1", SDL_SCANCODE_1, '1', '!', 0x02, kNone, K(0, 0x78)),
    Typed("2", SDL_SCANCODE_2, '2', '@', 0x03, K(0, 0x03), K(0, 0x79)),
    Typed("3", SDL_SCANCODE_3, '3', '#', 0x04, kNone, K(0, 0x7A)),
    Typed("4", SDL_SCANCODE_4, '4', '$', 0x05, kNone, K(0, 0x7B)),
    Typed("5", SDL_SCANCODE_5, '5', '%', 0x06, kNone, K(0, 0x7C)),
    Typed("6", SDL_SCANCODE_6, '6', '^', 0x07, K(0x1E, 0x07), K(0, 0x7D)),
    Typed("7", SDL_SCANCODE_7, '7', '&', 0x08, kNone, K(0, 0x7E)),
    Typed("8", SDL_SCANCODE_8, '8', '*', 0x09, kNone, K(0, 0x7F)),
    Typed("9", SDL_SCANCODE_9, '9', '(', 0x0A, kNone, K(0, 0x80)),
    Typed("0", SDL_SCANCODE_0, '0', ')', 0x0B, kNone, K(0, 0x81)),
    Typed("-", SDL_SCANCODE_MINUS, '-', '_', 0x0C, K(0x1F, 0x0C), K(0, 0x82)),
    Typed("=", SDL_SCANCODE_EQUALS, '=', '+', 0x0D, kNone, K(0, 0x83)),
    Typed("[", SDL_SCANCODE_LEFTBRACKET, '[', '{', 0x1A, K(0x1B, 0x1A)),
    Typed("]", SDL_SCANCODE_RIGHTBRACKET, ']', '}', 0x1B, K(0x1D, 0x1B)),
    Typed("\\", SDL_SCANCODE_BACKSLASH, '\\', '|', 0x2B, K(0x1C, 0x2B)),
    Typed(";", SDL_SCANCODE_SEMICOLON, ';', ':', 0x27),
    Typed("'", SDL_SCANCODE_APOSTROPHE, '\'', '"', 0x28),
    Typed("`", SDL_SCANCODE_GRAVE, '`', '~', 0x29),
    Typed(",", SDL_SCANCODE_COMMA, ',', '<', 0x33),
    Typed(".", SDL_SCANCODE_PERIOD, '.', '>', 0x34),
    Typed("/", SDL_SCANCODE_SLASH, '/', '?', 0x35),
    Typed("Space", SDL_SCANCODE_SPACE, ' ', ' ', 0x39, K(' ', 0x39), K(' ', 0x39)),
    {"Escape", SDL_SCANCODE_ESCAPE, K(27, 0x01), K(27, 0x01), K(27, 0x01), kNone},
    {"Backspace", SDL_SCANCODE_BACKSPACE, K(8, 0x0E), K(8, 0x0E), K(127, 0x0E), kNone},
    {"Tab", SDL_SCANCODE_TAB, K(9, 0x0F), K(0, 0x0F), kNone, kNone},
    {"Return", SDL_SCANCODE_RETURN, K(13, 0x1C), K(13, 0x1C), K(10, 0x1C), kNone},
    Extended("F1", SDL_SCANCODE_F1, 0x3B, 0x54, 0x5E, 0x68),
    Extended("F2", SDL_SCANCODE_F2, 0x3C, 0x55, 0x5F, 0x69),
    Extended("F3", SDL_SCANCODE_F3, 0x3D, 0x56, 0x60, 0x6A),
    Extended("F4", SDL_SCANCODE_F4, 0x3E, 0x57, 0x61, 0x6B),
    Extended("F5", SDL_SCANCODE_F5, 0x3F, 0x58, 0x62, 0x6C),
    Extended("F6", SDL_SCANCODE_F6, 0x40, 0x59, 0x63, 0x6D),
    Extended("F7", SDL_SCANCODE_F7, 0x41, 0x5A, 0x64, 0x6E),
    Extended("F8", SDL_SCANCODE_F8, 0x42, 0x5B, 0x65, 0x6F),
    Extended("F9", SDL_SCANCODE_F9, 0x43, 0x5C, 0x66, 0x70),
    Extended("F10", SDL_SCANCODE_F10, 0x44, 0x5D, 0x67, 0x71),
    Extended("F12", SDL_SCANCODE_F12, 0x86, 0x88, 0x8A, 0x8C),
    Extended("Insert", SDL_SCANCODE_INSERT, 0x52, 0x52, 0x92, 0xA2),
    Extended("Delete", SDL_SCANCODE_DELETE, 0x53, 0x53, 0x93, 0xA3),
    Extended("Home", SDL_SCANCODE_HOME, 0x47, 0x47, 0x77, 0x97),
    Extended("End", SDL_SCANCODE_END, 0x4F, 0x4F, 0x75, 0x9F),
    Extended("PageUp", SDL_SCANCODE_PAGEUP, 0x49, 0x49, 0x84, 0x99),
    Extended("PageDown", SDL_SCANCODE_PAGEDOWN, 0x51, 0x51, 0x76, 0xA1),
    Extended("Up", SDL_SCANCODE_UP, 0x48, 0x48, 0x8D, 0x98),
    Extended("Down", SDL_SCANCODE_DOWN, 0x50, 0x50, 0x91, 0xA0),
    Extended("Left", SDL_SCANCODE_LEFT, 0x4B, 0x4B, 0x73, 0x9B),
    Extended("Right", SDL_SCANCODE_RIGHT, 0x4D, 0x4D, 0x74, 0x9D),
    // The keypad: the operator keys give their characters; Enter as Return.
    Typed("Keypad /", SDL_SCANCODE_KP_DIVIDE, '/', '/', 0x35),
    Typed("Keypad *", SDL_SCANCODE_KP_MULTIPLY, '*', '*', 0x37),
    Typed("Keypad -", SDL_SCANCODE_KP_MINUS, '-', '-', 0x4A),
    Typed("Keypad +", SDL_SCANCODE_KP_PLUS, '+', '+', 0x4E),
    {"Keypad Enter", SDL_SCANCODE_KP_ENTER, K(13, 0x1C), K(13, 0x1C), K(10, 0x1C), kNone},
});

// The keypad's digit keys: with Num Lock a digit, without it a cursor key.
struct KeypadDigit {
  const char* name;
  SDL_Scancode scancode;
  char digit;
  // Serves both meanings: keypad 7 is '7' with 0x47 as a digit, and ASCII 0 with 0x47 as Home, the
  // same stroke as the separate Home key.
  int scan;
  bool is_cursor_key;  // Keypad 5 moves nothing without Num Lock
};

// Kept apart from kKeys because a KeyEntry has no place for Num Lock.
constexpr auto kKeypadDigits = std::to_array<KeypadDigit>({
    {"Keypad 0", SDL_SCANCODE_KP_0, '0', 0x52, true},
    {"Keypad 1", SDL_SCANCODE_KP_1, '1', 0x4F, true},
    {"Keypad 2", SDL_SCANCODE_KP_2, '2', 0x50, true},
    {"Keypad 3", SDL_SCANCODE_KP_3, '3', 0x51, true},
    {"Keypad 4", SDL_SCANCODE_KP_4, '4', 0x4B, true},
    {"Keypad 5", SDL_SCANCODE_KP_5, '5', 0x4C, false},
    {"Keypad 6", SDL_SCANCODE_KP_6, '6', 0x4D, true},
    {"Keypad 7", SDL_SCANCODE_KP_7, '7', 0x47, true},
    {"Keypad 8", SDL_SCANCODE_KP_8, '8', 0x48, true},
    {"Keypad 9", SDL_SCANCODE_KP_9, '9', 0x49, true},
    {"Keypad .", SDL_SCANCODE_KP_PERIOD, '.', 0x53, true},
});

// Ranges of different lengths are unequal, so a prefix such as "Page" does not match "PageUp". The
// casts matter because std::tolower is undefined for negative char values.
bool SameName(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Turns a table's empty stroke into no value. It tests the scan code because extended keys have
// ASCII 0 and are still real strokes.
std::optional<pc::KeyStroke> Valid(pc::KeyStroke key) {
  if (key.scan == 0) return std::nullopt;
  return key;
}

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run.
std::span<const KeyEntry> KeyTable() {
  return kKeys;
}

std::optional<pc::KeyStroke> KeyStrokeFor(SDL_Scancode scancode, SDL_Keycode sym,
                                          std::uint16_t mod) {
  // SDL's combined masks cover the left and right keys, so either side counts.
  const bool shift = mod & KMOD_SHIFT;
  const bool ctrl = mod & KMOD_CTRL;
  const bool alt = mod & KMOD_ALT;
  for (const KeypadDigit& key : kKeypadDigits) {
    if (key.scancode != scancode) continue;
    // Comes before the Num Lock test, so Ctrl or Alt with a keypad digit gives nothing in either
    // state.
    if (alt || ctrl) return std::nullopt;
    // Shift inverts Num Lock, as on the PC.
    if (static_cast<bool>(mod & KMOD_NUM) != shift) return K(key.digit, key.scan);
    // Reached when Num Lock and Shift are both on or both off, which makes the key a cursor key.
    if (!key.is_cursor_key) return std::nullopt;
    return K(0, key.scan);
  }
  const auto entry = std::ranges::find(kKeys, scancode, &KeyEntry::scancode);
  if (entry == kKeys.end()) return std::nullopt;
  // Judged by the table, not by sym, so a letter key remains one even when the host's layout puts
  // another character on it.
  const bool letter = entry->plain.ascii >= 'a' && entry->plain.ascii <= 'z';
  // Tested before Ctrl, so Ctrl+Alt together gives the Alt stroke. Both strokes come from the
  // table and so follow the key's place.
  if (alt) return Valid(entry->alt);
  if (ctrl) return Valid(entry->ctrl);
  if (letter) {
    // The letter the host's layout puts on this key; Caps Lock inverts Shift.
    const char lower = sym >= 'a' && sym <= 'z' ? static_cast<char>(sym) : entry->plain.ascii;
    // Shift and Caps Lock together cancel out and give a lower-case letter.
    const bool upper = shift != static_cast<bool>(mod & KMOD_CAPS);
    // The character follows the layout and the scan code the place: if the key at Y sends 'z',
    // Shift gives 'Z' with 0x15.
    return K(upper ? lower - 'a' + 'A' : lower, entry->plain.scan);
  }
  // Caps Lock is not looked at here, so it leaves digits and punctuation unchanged.
  return Valid(shift ? entry->shifted : entry->plain);
}

std::optional<pc::KeyStroke> KeyStrokeForName(std::string_view name) {
  for (const KeyEntry& key : kKeys) {
    // Returned without Valid, which holds as long as every entry has a plain stroke with a nonzero
    // scan code.
    if (SameName(key.name, name)) return key.plain;
  }
  for (const KeypadDigit& key : kKeypadDigits) {
    // A keypad key asked for by name is its digit, as though Num Lock were on.
    if (SameName(key.name, name)) return K(key.digit, key.scan);
  }
  // Any other key SDL names, as the window would pass it on.
  const std::string text(name);
  // SDL wants a terminated string, which a string_view does not promise; hence the copy in text.
  const SDL_Scancode scancode = SDL_GetScancodeFromName(text.c_str());
  if (scancode == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  // KMOD_NUM reads keypad digits as digits, in line with the loop above. A scancode in neither
  // table still gives nothing.
  return KeyStrokeFor(scancode, SDL_GetKeyFromName(text.c_str()), KMOD_NUM);
}

bool IsKeyName(std::string_view name) {
  if (name.empty()) return false;
  const std::string text(name);
  // Either test is enough; the second admits keys that give no stroke, such as F11.
  return KeyStrokeForName(name) || SDL_GetScancodeFromName(text.c_str()) != SDL_SCANCODE_UNKNOWN;
}

// F11 counts with any modifiers, while either Enter key needs Alt. Plain Enter stays a key for the
// machine, and the table gives Alt+Enter no stroke.
bool IsFullscreenToggle(SDL_Scancode scancode, std::uint16_t mod) {
  if (scancode == SDL_SCANCODE_F11) return true;
  return (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT);
}

}  // namespace host
