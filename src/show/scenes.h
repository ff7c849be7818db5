#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "music/sound_system.h"

// The scene script: five scenes that follow the song, each a loop of passes of
// two frame cycles, acting on fixed song rows.
namespace show {

enum class StepKind : std::uint8_t {
  kRelight,  // colours 1..254 to black in quick passes, then the light ramp back
  kFlash,    // the whole palette to white and back in four steps
  kLoad,     // a picture into the SourceBuffer
};

struct Step {
  StepKind kind;
  int picture = 0;  // for kLoad
};

// The steps that run when a sample reports one of the rows.
struct Rule {
  std::vector<std::uint16_t> rows;
  std::vector<Step> steps;
};

struct Scene {
  std::uint16_t end_position;
  std::vector<Rule> first_sample;   // tested after the first frame cycle of a pass
  std::vector<Rule> second_sample;  // tested after the second
  std::vector<Step> row_zero;       // on a fresh query at row 0, when no second rule fired
  std::vector<Step> after;          // once the scene has ended
};

// Picture 2 is loaded before the first frame cycle.
inline constexpr int kFirstPicture = 2;
std::span<const Scene> Scenes();

// What the script drives. Intro::IntroDriver binds the intro's own operations;
// a test can bind a song and steps of its own.
struct SceneDriver {
  std::function<void()> run_frame;
  std::function<music::SongPlace()> query_song_place;
  std::function<bool()> key_waiting;
  std::function<void(const Step&)> run_step;
  // Called as each scene ends, before the steps that follow it; may be empty.
  std::function<void()> on_scene_end;
};

// Runs the scenes in order as the pass defines it, from the first picture to
// the end of the last scene.
void RunScript(std::span<const Scene> scenes, const SceneDriver& driver);

}  // namespace show
