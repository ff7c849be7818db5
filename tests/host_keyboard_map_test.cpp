// The host's keys as the PC's BIOS keyboard buffer receives them.
#include <gtest/gtest.h>

#include "host/live/window_keys.h"

namespace {

// One press as SDL reports it, and the stroke the buffer must get. An ascii of 0 is not the same
// as -1: the stroke still arrives and its scan code alone tells the key, as with Left (0, 0x4B).
struct Press {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode sym;
  std::uint16_t mod;
  int ascii;  // -1: nothing reaches the buffer
  // Compared only when ascii is 0 or more; the rows that give no stroke put 0 here.
  int scan;
};

// The key's place (scancode) gives the scan code and the layout's key (sym) the character: z on a
// German layout sits at SDL's Y, so it gives 'z' with 0x15. A modifier can change either half:
// Shift turns 'a' into 'A' and keeps 0x1E, while Ctrl+Left keeps ascii 0 and moves from 0x4B to
// 0x73.
TEST(HostKeyboardMap, KeysGiveThePcsAsciiAndScanCodes) {
  const Press presses[] = {
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, 27, 0x01},
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 'a', 0x1E},
      {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, 'A', 0x1E},
      {"Caps Lock a", SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, 'A', 0x1E},
      {"Ctrl+c", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, 3, 0x2E},
      {"Alt+x", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, 0, 0x2D},
      {"z on a German layout", SDL_SCANCODE_Y, SDLK_z, KMOD_NONE, 'z', 0x15},
      {"1", SDL_SCANCODE_1, SDLK_1, KMOD_NONE, '1', 0x02},
      {"Shift+1", SDL_SCANCODE_1, SDLK_1, KMOD_RSHIFT, '!', 0x02},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, ' ', 0x39},
      {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, 13, 0x1C},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, 8, 0x0E},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, 9, 0x0F},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, 0, 0x0F},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, 0, 0x4B},
      {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, 0, 0x73},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, 0, 0x48},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, 0, 0x3B},
      {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, 0, 0x54},
      {"Alt+F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, 0, 0x71},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, 0, 0x86},
      {"Keypad 7 with Num Lock", SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM, '7', 0x47},
      {"Keypad 7 without", SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NONE, 0, 0x47},
      {"Keypad 5 without", SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NONE, -1, 0},
      {"Keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, 13, 0x1C},
      {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, -1, 0},
      {"F13, which the PC has not", SDL_SCANCODE_F13, SDLK_F13, KMOD_NONE, -1, 0},
      {"Alt+Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT, -1, 0},
  };
  for (const Press& press : presses) {
    SCOPED_TRACE(press.name);
    const auto stroke = host::KeyStrokeFor(press.scancode, press.sym, press.mod);
    if (press.ascii < 0) {
      EXPECT_FALSE(stroke.has_value());
      continue;
    }
    // Has to end the test when it fails, since the next two lines read through the optional.
    ASSERT_TRUE(stroke.has_value());
    EXPECT_EQ(stroke->ascii, press.ascii);
    EXPECT_EQ(stroke->scan, press.scan);
  }
}

// Return and Keypad Enter need Alt, left or right, to toggle; F11 does it alone.
TEST(HostKeyboardMap, FullscreenKeysBelongToTheHost) {
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_F11, KMOD_NONE));
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_RETURN, KMOD_LALT));
  EXPECT_TRUE(host::IsFullscreenToggle(SDL_SCANCODE_KP_ENTER, KMOD_RALT));
  EXPECT_FALSE(host::IsFullscreenToggle(SDL_SCANCODE_RETURN, KMOD_NONE));
  EXPECT_FALSE(host::IsFullscreenToggle(SDL_SCANCODE_F10, KMOD_NONE));
  EXPECT_FALSE(host::KeyStrokeFor(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE).has_value())
      << "F11 has no stroke of its own";
}

TEST(HostKeyboardMap, TableNamesAreSdlsNames) {
  for (const host::KeyEntry& key : host::KeyTable()) {
    SCOPED_TRACE(key.name);
    // SDL answers SDL_SCANCODE_UNKNOWN for a name it does not know, so a misspelt table entry
    // shows up here.
    EXPECT_NE(SDL_GetScancodeFromName(key.name), SDL_SCANCODE_UNKNOWN);
    const auto by_name = host::KeyStrokeForName(key.name);
    ASSERT_TRUE(by_name.has_value());
    EXPECT_EQ(by_name->scan, key.plain.scan);
    EXPECT_NE(key.plain.scan, 0) << "every key gives something alone";
  }
  EXPECT_TRUE(host::KeyStrokeForName("escape").has_value()) << "case is ignored";
  EXPECT_TRUE(host::KeyStrokeForName("Keypad 1").has_value());
  EXPECT_FALSE(host::KeyStrokeForName("F11").has_value()) << "the host's own";
}

// Walks SDL's names instead of the table's, so it also meets keys without a stroke, whose names
// must still be known.
TEST(HostKeyboardMap, EveryNameSdlGivesAKeyIsAKeyName) {
  int names = 0;
  for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
    // SDL gives an empty string for a code without a name, so the emptiness check does the
    // skipping.
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    // A name given twice ("Return") is the first key's.
    if (!name || !*name || SDL_GetScancodeFromName(name) != code) continue;
    ++names;
    EXPECT_TRUE(host::IsKeyName(name)) << name;
    // What a key gives by name is what the window passes on when it is pressed.
    const auto by_name = host::KeyStrokeForName(name);
    // The sym comes from the name, not from the current layout. Num Lock is on because a name such
    // as Keypad 5 stands for its digit; without it the pressed key would give no stroke and the
    // two sides would differ.
    const auto pressed =
        host::KeyStrokeFor(static_cast<SDL_Scancode>(code), SDL_GetKeyFromName(name), KMOD_NUM);
    // Both sides may be empty, as for a Shift key; scan codes are compared when both have a
    // stroke.
    EXPECT_EQ(by_name.has_value(), pressed.has_value()) << name;
    if (by_name && pressed) {
      EXPECT_EQ(by_name->scan, pressed->scan) << name;
    }
  }
  // Keeps the test from passing on a loop that skipped nearly everything.
  EXPECT_GT(names, 200);
  EXPECT_TRUE(host::IsKeyName("left ctrl")) << "case is ignored";
  EXPECT_FALSE(host::IsKeyName("Hyper"));
  EXPECT_FALSE(host::IsKeyName(""));
}

}  // namespace
