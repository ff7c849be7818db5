/*
 * Holds the scene table and the loop that plays it against the song. RunScript loads the first
 * picture, then runs each scene until its end position or a waiting key, followed by its closing
 * steps. Within a scene, every frame is followed by a look at the song's row, and a matching
 * rule's steps run through the driver. No state is kept between passes, so a row still playing at
 * the next matching sample fires its rule again.
 */
#include "show/scenes.h"

#include <algorithm>

namespace show {
namespace {

constexpr Step kRelightStep{StepKind::kRelight};
constexpr Step kFlashStep{StepKind::kFlash};
constexpr Step Load(int picture) {
  return {StepKind::kLoad, picture};
}

const std::vector<std::uint16_t> kEveryEighthFrom3 = {3, 11, 19, 27, 35, 43, 51, 59};
const std::vector<std::uint16_t> kEveryEighthFrom7 = {7, 15, 23, 31, 39, 47, 55};

// Scenes 3 to 5 share their rows and differ in the pictures of the second half
// of each pattern. Their first-sample rows 19 and 27, and second-sample row 23,
// break the pattern of the others on purpose.
Scene FlashScene(std::uint16_t end_position, int first_picture, int second_picture,
                 std::vector<Step> after) {
  // With pictures 6 and 7, row zero loads 5, which stays through the flashes up to row 27; row 31
  // then loads 7, row 35 loads 6, and they alternate up to row 59.
  return Scene{
      .end_position = end_position,
      .first_sample = {{{4, 12, 19, 27}, {kRelightStep, kFlashStep}},
                       {{35, 43, 51, 59}, {kRelightStep, kFlashStep, Load(first_picture)}},
                       {{61}, {kFlashStep}}},
      .second_sample = {{{8, 16, 23}, {kRelightStep, kFlashStep}},
                        {{31, 39, 47, 55}, {kRelightStep, kFlashStep, Load(second_picture)}}},
      .row_zero = {kRelightStep, kFlashStep, Load(5)},
      .after = std::move(after),
  };
}

const std::vector<Scene>& AllScenes() {
  // Built on the first call and kept until the program ends, so the span that Scenes() gives stays
  // valid.
  static const std::vector<Scene> scenes = {
      // Scene 1: the seesaw pair, swapped every four rows; no flash in the loop.
      Scene{
          .end_position = 2,
          .first_sample = {{kEveryEighthFrom3, {kRelightStep, Load(1)}}},
          .second_sample = {{kEveryEighthFrom7, {kRelightStep, Load(2)}}, {{62}, {kRelightStep}}},
          .row_zero = {kRelightStep, Load(2)},
          .after = {kRelightStep, kFlashStep, Load(3)},
      },
      // Scene 2: the cartoon pair, with flashes.
      Scene{
          .end_position = 4,
          .first_sample = {{kEveryEighthFrom3, {kRelightStep, kFlashStep, Load(3)}}},
          .second_sample = {{kEveryEighthFrom7, {kRelightStep, kFlashStep, Load(4)}},
                            {{61}, {kRelightStep, kFlashStep}}},
          .row_zero = {kRelightStep, kFlashStep, Load(4)},
          .after = {Load(5), kRelightStep, kFlashStep},
      },
      FlashScene(6, 6, 7, {Load(5), kRelightStep, kFlashStep}),
      FlashScene(7, 1, 2, {Load(5), kRelightStep, kFlashStep}),
      FlashScene(8, 3, 4, {}),
  };
  return scenes;
}

// At most one rule of a set holds a row.
const Rule* Match(const std::vector<Rule>& rules, std::uint16_t row) {
  for (const Rule& rule : rules) {
    if (std::find(rule.rows.begin(), rule.rows.end(), row) != rule.rows.end()) return &rule;
  }
  return nullptr;
}

void RunSteps(const std::vector<Step>& steps, const SceneDriver& driver) {
  for (const Step& step : steps) driver.run_step(step);
}

void RunScene(const Scene& scene, const SceneDriver& driver) {
  for (;;) {
    driver.run_frame();
    if (const Rule* rule = Match(scene.first_sample, driver.query_song_place().row)) {
      RunSteps(rule->steps, driver);
    }
    driver.run_frame();
    if (const Rule* rule = Match(scene.second_sample, driver.query_song_place().row)) {
      // A rule that fires here skips the end test for this pass: scene 1 at position 2, row 7
      // still loads picture 2, and only a later pass can end it.
      RunSteps(rule->steps, driver);
    } else {
      // Asked again because the song may have moved since the second sample; position and row come
      // from one reading.
      const music::SongPlace fresh = driver.query_song_place();
      if (fresh.position == scene.end_position) return;
      if (fresh.row == 0) RunSteps(scene.row_zero, driver);
    }
    // This ends the current scene only. The intro's driver leaves the key unread, so each later
    // scene ends within one pass and the script runs quickly to its end.
    if (driver.key_waiting()) return;
  }
}

}  // namespace

std::span<const Scene> Scenes() {
  return AllScenes();
}

void RunScript(std::span<const Scene> scenes, const SceneDriver& driver) {
  driver.run_step(Load(kFirstPicture));
  for (const Scene& scene : scenes) {
    RunScene(scene, driver);
    if (driver.on_scene_end) driver.on_scene_end();
    RunSteps(scene.after, driver);
  }
}

}  // namespace show
