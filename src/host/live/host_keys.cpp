#include "host/live/host_keys.h"

#include "host/live/window_keys.h"

namespace host {

HostAction WindowKeyAction(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod) {
  if (IsFullscreenToggle(scancode, mod)) return HostAction::kFullscreen;
  switch (scancode) {
    case SDL_SCANCODE_F12:
      return HostAction::kScreenshot;
    case SDL_SCANCODE_PAUSE:
      return HostAction::kPause;
    case SDL_SCANCODE_VOLUMEUP:
      return HostAction::kVolumeUp;
    case SDL_SCANCODE_VOLUMEDOWN:
      return HostAction::kVolumeDown;
    case SDL_SCANCODE_MUTE:
    case SDL_SCANCODE_AUDIOMUTE:
      return HostAction::kMute;
    default:
      break;
  }
  // The rest by the character the host's layout puts on the key, with Shift
  // at most; with Ctrl or Alt they are the intro's, but for Ctrl+S.
  const bool ctrl = mod & KMOD_CTRL;
  const bool alt = mod & KMOD_ALT;
  if (ctrl && !alt && sym == SDLK_s) return HostAction::kPause;
  if (ctrl || alt) return HostAction::kNone;
  switch (sym) {
    case SDLK_q:
      return HostAction::kQuit;
    case SDLK_m:
      return HostAction::kMute;
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return HostAction::kVolumeUp;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return HostAction::kVolumeDown;
    default:
      return HostAction::kNone;
  }
}

HostAction TerminalKeyAction(pc::KeyStroke key) {
  switch (key.ascii) {
    case 0x13:  // Ctrl+S
      return HostAction::kPause;
    case 'q':
    case 'Q':
      return HostAction::kQuit;
    case 'm':
    case 'M':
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

HostKeys::HostKeys(pc::Machine& machine, std::shared_ptr<kit::OutputControls> output,
                   ViewActions view)
    : machine_(machine),
      output_(output ? std::move(output) : std::make_shared<kit::OutputControls>()),
      view_(std::move(view)) {}

void HostKeys::PressInWindow(SDL_Scancode scancode, SDL_Keycode sym, std::uint16_t mod,
                             bool repeat) {
  if (Act(WindowKeyAction(scancode, sym, mod), repeat)) return;
  // A key held down repeats, as the PC keyboard's typematic does.
  if (const auto stroke = KeyStrokeFor(scancode, sym, mod)) {
    if (!(repeat && paused_)) PassOn(*stroke);
  }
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
      ChangeVolume(kVolumeStep);
      return true;
    case HostAction::kVolumeDown:
      ChangeVolume(-kVolumeStep);
      return true;
    case HostAction::kMute:
      if (once) {
        output_->SetMuted(!output_->muted());
        ShowStatus();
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
  ShowStatus();
}

void HostKeys::ChangeVolume(int step) {
  // A change of volume is meant to be heard: it unmutes.
  output_->SetMuted(false);
  output_->SetVolume(output_->volume() + step);
  ShowStatus();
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

void HostKeys::ShowStatus() {
  if (view_.show_status) view_.show_status(StatusText());
}

}  // namespace host
