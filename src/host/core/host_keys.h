#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/core/key_table.h"
#include "kit/sound_device.h"
#include "pc/keyboard.h"
#include "pc/machine.h"

// The keys the host keeps for itself: they act on the live machine, its sound
// output and the view, and never reach the intro, which gets every other key.
//
//   Pause, Ctrl+S     pause / resume (the clock, the picture and the song)
//   Q                 quit at once, exit status 0, as closing the window
//   + (=), -          volume up / down by 3 dB   (also the keypad's and the
//   M                 mute / unmute               keyboard's media keys)
//   F11, Alt+Enter    fullscreen (window only)
//   F12               screenshot (window only)
//
// The terminal view has no Pause key to read: Ctrl+S is the key terminals stop
// their output with, which every terminal sends, and the view turns the
// terminal's own flow control off, so it arrives as a key. While paused, any
// key for the intro resumes and is dropped, as the PC's own Pause key does.
namespace host {

enum class HostAction {
  kNone,  // the intro's key
  kFullscreen,
  kScreenshot,
  kPause,
  kQuit,
  kVolumeUp,
  kVolumeDown,
  kMute,
};

// The host's action for a key pressed in the window or on the web page: by
// SDL's name for the key's place ("F12", "Pause", "Keypad +"), the character
// the host's layout puts on it unshifted (letters in lower case; 0 for none)
// and the modifiers held; kNone when the key is the intro's.
HostAction KeyAction(std::string_view name, char character, KeyModifiers modifiers);
// The host's action for a key typed in the terminal view.
HostAction TerminalKeyAction(pc::KeyStroke key);

// What only the view can do, and how it shows what a key changed.
struct ViewActions {
  std::function<void()> toggle_fullscreen;
  std::function<void()> save_screenshot;
  // Called with StatusText() whenever a key changes it.
  std::function<void(const std::string&)> show_status;
  // Called with what a key just did, to show on the screen a while: "paused",
  // "resumed", "volume 71 %", "muted", "sound on".
  std::function<void(const std::string&)> show_message;
};

// The kept keys' actions, on the view's thread.
class HostKeys {
 public:
  // The pause holds the machine's clock; output is the sound device's controls
  // (null: no device, the keys still keep their state).
  HostKeys(pc::Machine& machine, std::shared_ptr<kit::OutputControls> output,
           ViewActions view = {});

  // A key pressed in the window or on the page, as KeyAction takes it; repeat:
  // it is held down (only the volume steps repeat). Gives the host's action,
  // or kNone when the key was the intro's.
  HostAction Press(std::string_view name, char character, KeyModifiers modifiers, bool repeat);
  // A key typed in the terminal view.
  void PressInTerminal(pc::KeyStroke key);

  bool paused() const { return paused_; }
  // What differs from the show as it started: "paused", "muted", "volume 70 %",
  // "paused, muted"...; empty when nothing does.
  std::string StatusText() const;

 private:
  // Whether the action was the host's.
  bool Act(HostAction action, bool repeat);
  // A key for the intro: to the keyboard, or, while paused, the end of the pause.
  void PassOn(pc::KeyStroke key);
  void SetPaused(bool paused);
  // Louder by this many steps of the output's volume, softer when negative.
  void ChangeVolume(int louder);
  // Tells the view what changed, with the message that says it.
  void ShowStatus(const std::string& message);

  pc::Machine& machine_;
  std::shared_ptr<kit::OutputControls> output_;
  ViewActions view_;
  bool paused_ = false;
};

}  // namespace host
