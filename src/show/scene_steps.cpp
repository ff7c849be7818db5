#include "display/fades.h"
#include "display/picture.h"
#include "display/screen.h"
#include "show/intro.h"
#include "show/scenes.h"

namespace show {

// Colours 1..254 sink to black in 63 quick passes; colours 0..127 then get the
// light ramp back at once.
void Intro::Relight() {
  display::FadeTowardColour(machine, 0, 0, 0);
  display::UploadPalette(machine, light_ramp.data(), 128);
}

// The whole palette jumps to white, then returns in four steps: 7 frames.
void Intro::Flash() {
  display::FlashPalette(machine, fade_state, 4, 63);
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
