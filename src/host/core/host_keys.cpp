#include "host/core/host_keys.h"

#include <cctype>

namespace host {
namespace {

// The keys the host keeps that are known by the character they type.
HostAction CharacterAction(char character) {
  switch (character) {
    case 'q':
      return HostAction::kQuit;
    case 'm':
      return HostAction::kMute;
    case '+':
    case '=':
      return HostAction::kVolumeUp;
    case '-':
      return HostAction::kVolumeDown;
    default:
      return HostAction::kNone;
  }
}

}  // namespace

HostAction KeyAction(std::string_view name, char character, KeyModifiers modifiers) {
  struct Named {
    const char* name;
    HostAction action;
  };
  static constexpr Named kByName[] = {
      {"F11", HostAction::kFullscreen},        {"F12", HostAction::kScreenshot},
      {"Pause", HostAction::kPause},           {"VolumeUp", HostAction::kVolumeUp},
      {"VolumeDown", HostAction::kVolumeDown}, {"Mute", HostAction::kMute},
      {"AudioMute", HostAction::kMute},
  };
  for (const Named& key : kByName) {
    if (name == key.name) return key.action;
  }
  if (modifiers.alt && (name == "Return" || name == "Keypad Enter")) return HostAction::kFullscreen;
  // The rest by the character the host's layout puts on the key, with Shift
  // at most; with Ctrl or Alt they are the intro's, but for Ctrl+S.
  if (modifiers.ctrl && !modifiers.alt && character == 's') return HostAction::kPause;
  if (modifiers.ctrl || modifiers.alt) return HostAction::kNone;
  if (name == "Keypad +") return HostAction::kVolumeUp;
  if (name == "Keypad -") return HostAction::kVolumeDown;
  return CharacterAction(character);
}

HostAction TerminalKeyAction(pc::KeyStroke key) {
  if (key.ascii == 0x13) return HostAction::kPause;  // Ctrl+S
  // The terminal's keys in either case.
  return CharacterAction(static_cast<char>(std::tolower(static_cast<unsigned char>(key.ascii))));
}

HostKeys::HostKeys(pc::Machine& machine, std::shared_ptr<kit::OutputControls> output,
                   ViewActions view)
    : machine_(machine),
      output_(output ? std::move(output) : std::make_shared<kit::OutputControls>()),
      view_(std::move(view)) {}

HostAction HostKeys::Press(std::string_view name, char character, KeyModifiers modifiers,
                           bool repeat) {
  const HostAction action = KeyAction(name, character, modifiers);
  if (Act(action, repeat)) return action;
  // A key held down repeats, as the PC keyboard's typematic does.
  if (const auto stroke = KeyStrokeForKey(name, character, modifiers)) {
    if (!(repeat && paused_)) PassOn(*stroke);
  }
  return HostAction::kNone;
}

void HostKeys::PressInTerminal(pc::KeyStroke key) {
  if (!Act(TerminalKeyAction(key), false)) PassOn(key);
}

bool HostKeys::Act(HostAction action, bool repeat) {
  const bool once = !repeat;
  switch (action) {
    case HostAction::kNone:
      return false;
    case HostAction::kFullscreen:
      if (once && view_.toggle_fullscreen) view_.toggle_fullscreen();
      return true;
    case HostAction::kScreenshot:
      if (once && view_.save_screenshot) view_.save_screenshot();
      return true;
    case HostAction::kPause:
      if (once) SetPaused(!paused_);
      return true;
    case HostAction::kQuit:
      // As the window closed: the program ends at once, and it is no failure.
      if (once) machine_.RequestExit(0);
      return true;
    case HostAction::kVolumeUp:
      ChangeVolume(1);
      return true;
    case HostAction::kVolumeDown:
      ChangeVolume(-1);
      return true;
    case HostAction::kMute:
      if (once) {
        output_->SetMuted(!output_->muted());
        ShowStatus(output_->muted() ? "muted" : "sound on");
      }
      return true;
  }
  return false;
}

void HostKeys::PassOn(pc::KeyStroke key) {
  if (paused_) {
    SetPaused(false);
    return;
  }
  // A full buffer drops it, as the PC's does.
  machine_.PressKey(key);
}

void HostKeys::SetPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  // The song first on pausing and last on resuming, so that it never runs
  // ahead of the clock it keeps step with.
  if (paused) {
    output_->SetPaused(true);
    machine_.HoldClock();
  } else {
    machine_.ReleaseClock();
    output_->SetPaused(false);
  }
  ShowStatus(paused ? "paused" : "resumed");
}

void HostKeys::ChangeVolume(int louder) {
  // A change of volume is meant to be heard: it unmutes.
  output_->SetMuted(false);
  output_->SetVolumeStep(output_->volume_step() - louder);
  ShowStatus("volume " + std::to_string(output_->volume()) + " %");
}

std::string HostKeys::StatusText() const {
  std::string status = paused_ ? "paused" : "";
  std::string sound;
  if (output_->muted()) {
    sound = "muted";
  } else if (output_->volume() != 100) {
    sound = "volume " + std::to_string(output_->volume()) + " %";
  }
  if (!status.empty() && !sound.empty()) status += ", ";
  return status + sound;
}

void HostKeys::ShowStatus(const std::string& message) {
  if (view_.show_status) view_.show_status(StatusText());
  if (view_.show_message) view_.show_message(message);
}

}  // namespace host
