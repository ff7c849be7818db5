#include "display/fades.h"
#include "display/machine_link.h"
#include "display/picture.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "music/sound_system.h"
#include "show/frame_cycle.h"
#include "show/scenes.h"

namespace show {

// Colours 1..254 sink to black in 63 quick passes; colours 0..127 then get the
// light ramp back at once.
void Relight() {
  display::FadeTowardColour(0, 0, 0);
  display::UploadPalette(effect::LightRamp.data(), 128);
}

// The whole palette jumps to white, then returns in four steps: 7 frames.
void Flash() {
  display::FlashPalette(4, 63);
}

void LoadPicture(int picture) {
  display::DecodePicture(picture, display::kTargetSourceBuffer);
}

bool KeyWaiting() {
  return display::Pc().KeyWaiting();
}

SceneDriver IntroDriver() {
  return SceneDriver{
      .run_frame = RunFrame,
      .query_song_place = music::QuerySongPlace,
      .key_waiting = KeyWaiting,
      .run_step =
          [](const Step& step) {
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

void RunScenes() {
  RunScript(Scenes(), IntroDriver());
}

}  // namespace show
