#include <algorithm>

#include "display/fades.h"
#include "display/picture.h"
#include "display/screen.h"
#include "show/intro.h"
#include "show/scenes.h"

namespace show {

// Colours 1..254 sink to black in 63 quick passes; colours 0..127 then get the
// light ramp back at once. A gentle show keeps the passes and sinks half way.
void Intro::Relight() {
  if (settings.gentle) {
    display::FadeTowardColour(machine, 0, 0, 0, kGentleRelightReach);
  } else {
    display::FadeTowardColour(machine, 0, 0, 0);
  }
  display::UploadPalette(machine, light_ramp.data(), 128);
}

bool FlashLimit::Allow(std::uint64_t now_ns) {
  int recent = 0;
  for (int k = 0; k < bright_count_; ++k) {
    if (now_ns - bright_ns_[k] < kWindowNs) ++recent;
  }
  if (recent >= kGentleFlashesPerSecond) return false;
  // The oldest bright start makes room: the starts come in time order.
  if (bright_count_ < kGentleFlashesPerSecond) ++bright_count_;
  std::copy_backward(bright_ns_.begin(), bright_ns_.begin() + bright_count_ - 1,
                     bright_ns_.begin() + bright_count_);
  bright_ns_[0] = now_ns;
  return true;
}

// The whole palette jumps to white, then returns in four steps: 7 frames. A
// gentle show keeps the frames and caps the white.
void Intro::Flash() {
  if (!settings.gentle) {
    display::FlashPalette(machine, fade_state, 4, 63);
    return;
  }
  const bool bright = flash_limit.Allow(machine.Now());
  display::FlashPalette(machine, fade_state, 4, 63, bright ? kGentleFlashReach : 0);
}

void Intro::LoadPicture(int picture) {
  display::DecodePicture(machine, source_buffer, picture, display::kTargetSourceBuffer);
}

bool Intro::KeyWaiting() {
  return machine.KeyWaiting();
}

SceneDriver Intro::IntroDriver() {
  return SceneDriver{
      .run_frame = [this] { RunFrame(); },
      .query_song_place = [this] { return sound.QuerySongPlace(); },
      .key_waiting = [this] { return KeyWaiting(); },
      .run_step =
          [this](const Step& step) {
            switch (step.kind) {
              case StepKind::kRelight:
                Relight();
                break;
              case StepKind::kFlash:
                Flash();
                break;
              case StepKind::kLoad:
                LoadPicture(step.picture);
                break;
            }
          },
      .on_scene_end = nullptr,
  };
}

void Intro::RunScenes() {
  RunScript(Scenes(), IntroDriver());
}

}  // namespace show
