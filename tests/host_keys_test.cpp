// The keys the host keeps for itself, in the window and in the terminal view,
// and what every other key does: it reaches the PC's keyboard buffer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/host_keys.h"
#include "host/live/window_keys.h"
#include "host/program/command_line.h"
#include "host/terminal/terminal_keys.h"
#include "pc/sim_machine.h"

namespace {

// A simulated PC with the host's keys over it: what each key did, as one word.
struct Rig {
  // Two steps below full: half the amplitude.
  Rig() { output->SetVolumeStep(2); }
  // The actions write into this Rig through its address, so a Rig must stay where it was built.
  // done and messages grow with each call, while status keeps the latest text alone.
  host::ViewActions View() {
    return {.toggle_fullscreen = [this] { done.push_back("fullscreen"); },
            .save_screenshot = [this] { done.push_back("screenshot"); },
            .show_status = [this](const std::string& s) { status = s; },
            .show_message = [this](const std::string& m) { messages.push_back(m); }};
  }
  pc::SimMachine machine;
  // Shared with the keys, so the tests can read the volume, mute and pause that a key changed. The
  // Rig starts two steps down, which is why 50 counts as unchanged below and one key gives 71 or
  // 35.
  std::shared_ptr<kit::OutputControls> output = std::make_shared<kit::OutputControls>();
  std::vector<std::string> done;
  std::string status;
  std::vector<std::string> messages;
  // Declared last: members are built in order of declaration, and this one takes the machine, the
  // output and actions that reach the fields above.
  host::HostKeys keys{machine, output, View()};

  // What the keys did: the host's actions, else the bytes the program reads.
  std::string Effect() {
    // The words come in a fixed order, whatever the order of the presses: the view's actions,
    // pause, quit, volume, mute, then the bytes. An expected text must follow it.
    std::string effect;
    for (const std::string& d : done) effect += d + " ";
    if (keys.paused()) effect += output->paused() ? "pause " : "pause without the song ";
    if (machine.ExitWasRequested()) effect += "quit ";
    // Muting leaves volume() as it was: the M rows expect "mute " with no volume word.
    if (output->volume() != 50) effect += "volume " + std::to_string(output->volume()) + " ";
    if (output->muted()) effect += "mute ";
    // Taken before Run, so that after a quit no bytes are read and the text ends without keys.
    const bool asked_to_end = machine.ExitWasRequested();
    std::string bytes;
    machine.Run([&] {
      // Reading empties the buffer, so a second Effect on the same Rig would miss these bytes. A
      // stroke with ascii 0 takes two reads, 0 and then its scan code: Left is 0x4B, which gives
      // "0,75,".
      while (!asked_to_end && machine.KeyWaiting()) {
        bytes += std::to_string(machine.ReadCharacter()) + ",";
      }
    });
    if (!bytes.empty()) effect += "keys " + bytes;
    return effect;
  }
};

// Each row gets a fresh Rig, so no pause or volume carries over. The host's letters go by the
// layout's sym, not the place: AZERTY's Q, at SDL's A, quits. Ctrl or Alt hands Q back to the
// program, as 17 or as 0 and the scan code 0x10.
TEST(HostKeys, WindowKeysTheHostKeepsAndTheRestReachTheBuffer) {
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    std::uint16_t mod;
    const char* effect;
  } cases[] = {
      {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, "pause "},
      {"Ctrl+S", SDL_SCANCODE_S, SDLK_s, KMOD_LCTRL, "pause "},
      {"S alone is the intro's", SDL_SCANCODE_S, SDLK_s, KMOD_NONE, "keys 115,"},
      {"Q", SDL_SCANCODE_Q, SDLK_q, KMOD_NONE, "quit "},
      {"Shift+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LSHIFT, "quit "},
      {"Q where the layout puts it (AZERTY)", SDL_SCANCODE_A, SDLK_q, KMOD_NONE, "quit "},
      {"Ctrl+Q is the intro's", SDL_SCANCODE_Q, SDLK_q, KMOD_LCTRL, "keys 17,"},
      {"Alt+Q is the intro's", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, "keys 0,16,"},
      {"=", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_NONE, "volume 71 "},
      {"+ (Shift+=)", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LSHIFT, "volume 71 "},
      {"Keypad +", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, KMOD_NUM, "volume 71 "},
      {"Volume Up", SDL_SCANCODE_VOLUMEUP, SDLK_VOLUMEUP, KMOD_NONE, "volume 71 "},
      {"-", SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_NONE, "volume 35 "},
      {"Keypad -", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NONE, "volume 35 "},
      {"Volume Down", SDL_SCANCODE_VOLUMEDOWN, SDLK_VOLUMEDOWN, KMOD_NONE, "volume 35 "},
      {"M", SDL_SCANCODE_M, SDLK_m, KMOD_NONE, "mute "},
      {"Mute", SDL_SCANCODE_MUTE, SDLK_MUTE, KMOD_NONE, "mute "},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, "fullscreen "},
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, "fullscreen "},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, "screenshot "},
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, "keys 27,"},
      {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, "keys 32,"},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "keys 13,"},
      {"A", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "keys 97,"},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, "keys 0,75,"},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, "keys 0,59,"},
      {"Ctrl+C (no signal in the window)", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, "keys 3,"},
      {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    // The last argument marks a held key's repeat; here each key is a first press.
    host::PressInWindow(rig.keys, c.scancode, c.sym, c.mod, false);
    EXPECT_EQ(rig.Effect(), c.effect) << c.name;
  }
}

// A terminal sends characters, not keys: Ctrl+S is the control code 'S' & 0x1F = 0x13, and Shift
// shows only as another letter, hence the rows for both q and Q.
TEST(HostKeys, TerminalKeysTheHostKeepsAndTheRestReachTheBuffer) {
  struct Case {
    const char* name;
    unsigned char typed;
    const char* effect;
  } cases[] = {
      {"Ctrl+S", 0x13, "pause "}, {"q", 'q', "quit "},      {"Q", 'Q', "quit "},
      {"+", '+', "volume 71 "},   {"=", '=', "volume 71 "}, {"-", '-', "volume 35 "},
      {"m", 'm', "mute "},        {"M", 'M', "mute "},      {"Escape", 27, "keys 27,"},
      {"Space", ' ', "keys 32,"}, {"s", 's', "keys 115,"},  {"Ctrl+Q", 0x11, "keys 17,"},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.keys.PressInTerminal(host::KeyForCharacter(c.typed));
    EXPECT_EQ(rig.Effect(), c.effect) << c.name;
  }
  Rig rig;
  // Given straight as a stroke, since no single typed character stands for it; with ascii 0 the
  // program reads 0 and then 0x48 = 72.
  rig.keys.PressInTerminal({0, 0x48});  // Up, from its escape sequence
  EXPECT_EQ(rig.Effect(), "keys 0,72,");
}

// The web page gives its keys by SDL's names for their places and the
// character the browser's layout puts on them, as it reads them from the
// browser: they act as the window's keys.
TEST(HostKeys, PageKeysByNameActAsTheWindowsKeys) {
  constexpr host::KeyModifiers kNone{}, kShift{.shift = true}, kCtrl{.ctrl = true},
      kAlt{.alt = true};
  struct Case {
    const char* what;
    const char* name;
    // 0 where the press brings no character, as for Pause; the name must then decide.
    char character;
    host::KeyModifiers modifiers;
    const char* effect;
  } cases[] = {
      {"Pause", "Pause", 0, kNone, "pause "},
      {"Ctrl+S", "S", 's', kCtrl, "pause "},
      {"Q", "Q", 'q', kNone, "quit "},
      {"Q where the layout puts it (AZERTY)", "A", 'q', kNone, "quit "},
      {"A where the layout puts it (AZERTY)", "Q", 'a', kNone, "keys 97,"},
      {"+ as the browser gives Shift+=", "=", '+', kShift, "volume 71 "},
      {"Keypad +", "Keypad +", '+', kNone, "volume 71 "},
      {"Keypad -", "Keypad -", '-', kNone, "volume 35 "},
      {"the volume-up media key", "VolumeUp", 0, kNone, "volume 71 "},
      {"M", "M", 'm', kNone, "mute "},
      {"the mute media key", "Mute", 0, kNone, "mute "},
      {"F11", "F11", 0, kNone, "fullscreen "},
      {"Alt+Enter", "Return", 0, kAlt, "fullscreen "},
      {"F12", "F12", 0, kNone, "screenshot "},
      {"Escape", "Escape", 0, kNone, "keys 27,"},
      {"Space", "Space", ' ', kNone, "keys 32,"},
      {"Shift+A", "A", 'a', kShift, "keys 65,"},
      {"a key the PC has not", "ContextMenu", 0, kNone, ""},
  };
  for (const Case& c : cases) {
    Rig rig;
    const host::HostAction action = rig.keys.Press(c.name, c.character, c.modifiers, false);
    EXPECT_EQ(rig.Effect(), c.effect) << c.what;
    // The action given back must agree with the effect. An expected text is empty or starts with
    // the k of "keys" just when the host kept nothing, because no word for a host action starts
    // with k.
    EXPECT_EQ(action == host::HostAction::kNone, c.effect[0] == 0 || c.effect[0] == 'k')
        << c.what << ": the action given back";
  }
}

// The clock and the song pause together; while paused the host's keys act and
// the first key for the intro resumes the show without reaching it, as the
// PC's Pause key does; a held key's repeats neither resume nor reach it.
TEST(HostKeys, APauseEndsWithTheNextKeyWhichTheIntroNeverSees) {
  Rig rig;
  host::PressInWindow(rig.keys, SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, false);
  EXPECT_TRUE(rig.keys.paused());
  EXPECT_TRUE(rig.output->paused()) << "the song with the clock";
  EXPECT_EQ(rig.status, "paused, volume 50 %");
  host::PressInWindow(rig.keys, SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, true);
  EXPECT_TRUE(rig.keys.paused()) << "the Pause key's repeats do not toggle";
  host::PressInWindow(rig.keys, SDL_SCANCODE_M, SDLK_m, KMOD_NONE, false);
  host::PressInWindow(rig.keys, SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, false);
  // Still paused after M and F12: the host's own keys act without ending the pause.
  EXPECT_EQ(rig.status, "paused, muted");
  host::PressInWindow(rig.keys, SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true);
  EXPECT_TRUE(rig.keys.paused()) << "a held key's repeat does not resume";
  host::PressInWindow(rig.keys, SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_NONE, false);
  EXPECT_FALSE(rig.output->muted()) << "a change of volume unmutes";
  host::PressInWindow(rig.keys, SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, false);
  EXPECT_FALSE(rig.keys.paused());
  EXPECT_FALSE(rig.output->paused());
  // The volume stays in the status after the pause because it is below full; at 100 the status is
  // empty, as the next test shows.
  EXPECT_EQ(rig.status, "volume 71 %");
  // Seven presses up to here give four messages: the two repeats and the screenshot add none.
  EXPECT_EQ(rig.messages, (std::vector<std::string>{"paused", "muted", "volume 71 %", "resumed"}))
      << "what each key did, for the screen";
  host::PressInWindow(rig.keys, SDL_SCANCODE_B, SDLK_b, KMOD_NONE, false);
  EXPECT_EQ(rig.Effect(), "screenshot volume 71 keys 98,")
      << "Space resumed and was dropped; B reached the intro";
}

TEST(HostKeys, QuitEndsAPauseAndVolumeStaysInItsRange) {
  Rig rig;
  rig.keys.PressInTerminal(host::KeyForCharacter(0x13));
  rig.keys.PressInTerminal(host::KeyForCharacter('q'));
  EXPECT_TRUE(rig.machine.ExitWasRequested());
  EXPECT_EQ(rig.machine.Run([] {}), 0) << "as the window closed, not as Ctrl-C";
  Rig volume;
  // The first press is fresh and the other seven are repeats, which do act on the volume, unlike
  // the Pause key's. Two steps reach the top, 50 to 71 to 100, and the remaining six must leave it
  // there.
  for (int i = 0; i < 8; ++i)
    host::PressInWindow(volume.keys, SDL_SCANCODE_EQUALS, SDLK_EQUALS, 0, i > 0);
  EXPECT_EQ(volume.output->volume(), 100) << "held down, it repeats up to 100";
  // At full volume, neither muted nor paused, the status has nothing to tell.
  EXPECT_EQ(volume.status, "");
  // Steps of 3 dB each, shown as the amplitude's percentage, down to silence.
  std::vector<int> shown;
  for (int i = 0; i < 16; ++i) {
    host::PressInWindow(volume.keys, SDL_SCANCODE_MINUS, SDLK_MINUS, 0, true);
    shown.push_back(volume.output->volume());
  }
  // Step n has the amplitude 10^(-3n/20). Steps 11 and 12 are 2.2 % and 1.6 %, so both show 2.
  // Step 14 would be 0.8 % and show 1; the 0 there is silence, and further presses stay on it.
  EXPECT_EQ(shown, (std::vector<int>{71, 50, 35, 25, 18, 13, 9, 6, 4, 3, 2, 2, 1, 0, 0, 0}));
  EXPECT_EQ(volume.status, "volume 0 %");
}

// --help and the manual page list every key the program keeps, and say what
// the others do.
TEST(HostKeys, HelpAndManualPageListEveryKeptKey) {
  std::ifstream page(RELIEF_SOURCE_DIR "/dist/relief.1");
  const std::string manual((std::istreambuf_iterator<char>(page)), {});
  // Runs from the KEYS heading to the end of the page. If the page cannot be opened or lacks the
  // heading, find gives npos and substr throws, which fails the test.
  const std::string keys = manual.substr(manual.find(".SH KEYS"));
  const std::string help = host::UsageText();
  // Looked for as plain substrings in both texts, so a phrase must stand there unbroken: a line
  // break or markup inside it makes the search miss.
  for (const char* key : {"Pause", "Ctrl+S", "Q", "M", "F11", "Alt+Enter", "F12", "Ctrl+C",
                          "Ctrl+Z", "volume up or down by 3 dB", "Any other key skips the show"}) {
    EXPECT_NE(help.find(key), std::string::npos) << "--help: " << key;
    EXPECT_NE(keys.find(key), std::string::npos) << "relief.1: " << key;
  }
}

}  // namespace
