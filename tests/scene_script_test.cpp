// The scene script's rule engine, driven by a song the test scripts: every
// query takes the next place from a list, and the steps, frames and key looks
// are written to a trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "show/scenes.h"

namespace {

using music::SongPlace;

struct ScriptedShow {
  explicit ScriptedShow(std::vector<SongPlace> song = {}, int key_pass = -1)
      : places(std::move(song)), key_from_pass(key_pass) {}

  std::vector<SongPlace> places;  // one per query, the last repeated
  int key_from_pass;              // the pass from which a key waits; -1 never
  std::size_t queries = 0;
  int passes = 0;
  std::string trace;

  show::SceneDriver Driver() {
    return {
        .run_frame = [this] { trace += "F "; },
        .query_song_place =
            [this] {
              const SongPlace p = places[std::min(queries, places.size() - 1)];
              ++queries;
              trace.append("q").append(std::to_string(p.position)).append(":");
              trace.append(std::to_string(p.row)).append(" ");
              return p;
            },
        .key_waiting =
            [this] {
              trace += "K ";
              return key_from_pass >= 0 && passes++ >= key_from_pass;
            },
        .run_step =
            [this](const show::Step& step) {
              switch (step.kind) {
                case show::StepKind::kRelight:
                  trace += "relight ";
                  break;
                case show::StepKind::kFlash:
                  trace += "flash ";
                  break;
                case show::StepKind::kLoad:
                  trace += "load" + std::to_string(step.picture) + " ";
                  break;
              }
            },
        .on_scene_end = [this] { trace += "| "; },
    };
  }

  // Runs scene n (1..5) alone; the trace starts after its first picture load.
  std::string RunScene(int n) {
    show::RunScript(show::Scenes().subspan(n - 1, 1), Driver());
    return trace.substr(std::string("load2 ").size());
  }
};

SongPlace At(int position, int row) {
  return {static_cast<std::uint16_t>(position), static_cast<std::uint16_t>(row)};
}

TEST(SceneScript, FirstSampleFiresItsRuleEveryTimeItMatches) {
  // Row 3 at the first sample of two passes: the rule fires twice.
  ScriptedShow show({At(0, 3), At(0, 4), At(0, 4), At(0, 3), At(0, 5), At(0, 5), At(2, 6)}, -1);
  EXPECT_EQ(show.RunScene(1),
            "F q0:3 relight load1 F q0:4 q0:4 K "
            "F q0:3 relight load1 F q0:5 q0:5 K "
            "F q2:6 F q2:6 q2:6 "  // the end position on the fresh query
            "| relight flash load3 ");
}

TEST(SceneScript, RuleBelongsToItsSample) {
  // Row 3 (a first-sample row) seen at the second sample and row 7 (second)
  // seen at the first fire nothing; row 5 is in no set.
  ScriptedShow show({At(0, 7), At(0, 3), At(0, 5), At(2, 9)});
  EXPECT_EQ(show.RunScene(1),
            "F q0:7 F q0:3 q0:5 K "
            "F q2:9 F q2:9 q2:9 | relight flash load3 ");
}

TEST(SceneScript, SecondSampleMatchSkipsTheFreshQuery) {
  // The song is already at the end position when the second sample matches:
  // no fresh query, so the scene cannot end in that pass.
  ScriptedShow show({At(2, 1), At(2, 7), At(2, 1), At(2, 1), At(2, 1)});
  EXPECT_EQ(show.RunScene(1),
            "F q2:1 F q2:7 relight load2 K "
            "F q2:1 F q2:1 q2:1 | relight flash load3 ");
}

TEST(SceneScript, EndPositionAtRowZeroEndsTheSceneWithoutRowZeroStepsOrKeyTest) {
  ScriptedShow show({At(1, 63), At(1, 63), At(2, 0)}, 0);
  EXPECT_EQ(show.RunScene(1), "F q1:63 F q1:63 q2:0 | relight flash load3 ");
}

TEST(SceneScript, FreshRowZeroElsewhereRunsTheRowZeroSteps) {
  ScriptedShow show({At(1, 63), At(1, 63), At(1, 0), At(2, 0)});
  EXPECT_EQ(show.RunScene(1),
            "F q1:63 F q1:63 q1:0 relight load2 K F q2:0 F q2:0 q2:0 | relight flash load3 ");
}

TEST(SceneScript, KeyEndsTheSceneAtTheEndOfThePass) {
  ScriptedShow show({At(0, 20)}, 1);
  EXPECT_EQ(show.RunScene(2),
            "F q0:20 F q0:20 q0:20 K F q0:20 F q0:20 q0:20 K | load5 relight flash ");
}

TEST(SceneScript, EndPositionNeverReportedRunsUntilAKey) {
  ScriptedShow show({At(5, 10)}, 40);
  show.RunScene(3);
  EXPECT_EQ(show.passes, 41);
}

// Which steps the special rows 61 and 62 run at each sample, scene by scene.
struct SpecialRowCase {
  int scene;
  int row;
  bool at_first_sample;
  std::string steps;
};

TEST(SceneScript, Rows61And62ActWhereTheSceneSays) {
  const SpecialRowCase cases[] = {
      {1, 62, false, "relight "},
      {1, 62, true, ""},
      {1, 61, false, ""},
      {2, 62, false, ""},
      {2, 61, false, "relight flash "},
      {2, 61, true, ""},
      {3, 61, true, "flash "},
      {3, 61, false, ""},
      {4, 61, true, "flash "},
      {5, 61, true, "flash "},
      {5, 62, false, ""},
      {3, 62, true, ""},
  };
  const int end_positions[] = {0, 2, 4, 6, 7, 8};
  for (const SpecialRowCase& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(c.scene) + " row " + std::to_string(c.row) +
                 (c.at_first_sample ? " at the first sample" : " at the second sample"));
    const int end = end_positions[c.scene];
    ScriptedShow show;
    // Row 30 is in no set of any scene; the fresh query then ends the scene.
    show.places = c.at_first_sample ? std::vector<SongPlace>{At(0, c.row), At(0, 30), At(end, 30)}
                                    : std::vector<SongPlace>{At(0, 30), At(0, c.row), At(end, 30)};
    const std::string trace = show.RunScene(c.scene);
    const std::string first = c.at_first_sample ? c.steps : "";
    const std::string second = c.at_first_sample ? "" : c.steps;
    std::string expected = "F q0:" + std::to_string(c.at_first_sample ? c.row : 30) + " " + first +
                           "F q0:" + std::to_string(c.at_first_sample ? 30 : c.row) + " " + second;
    EXPECT_EQ(trace.substr(0, expected.size()), expected);
  }
}

TEST(SceneScript, ScenesThreeToFiveSwapTheirOwnPictures) {
  struct Case {
    int scene, first_picture, second_picture, end;
    std::string after;
  };
  const Case cases[] = {
      {3, 6, 7, 6, "load5 relight flash "}, {4, 1, 2, 7, "load5 relight flash "}, {5, 3, 4, 8, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(c.scene));
    ScriptedShow show({At(0, 35), At(0, 31), At(0, 19), At(0, 30), At(0, 0), At(c.end, 0)});
    const std::string e = std::to_string(c.end);
    EXPECT_EQ(show.RunScene(c.scene),
              "F q0:35 relight flash load" + std::to_string(c.first_picture) +
                  " F q0:31 relight flash load" + std::to_string(c.second_picture) +
                  " K F q0:19 relight flash F q0:30 q0:0 relight flash load5 K F q" + e + ":0 F q" +
                  e + ":0 q" + e + ":0 | " + c.after);
  }
}

TEST(SceneScript, KeyBeforeTheFirstFrameRunsEveryScenePassOnce) {
  ScriptedShow show({At(0, 30)}, 0);
  show::RunScript(show::Scenes(), show.Driver());
  EXPECT_EQ(show.passes, 5);
  EXPECT_EQ(show.trace,
            "load2 "
            "F q0:30 F q0:30 q0:30 K | relight flash load3 "
            "F q0:30 F q0:30 q0:30 K | load5 relight flash "
            "F q0:30 F q0:30 q0:30 K | load5 relight flash "
            "F q0:30 F q0:30 q0:30 K | load5 relight flash "
            "F q0:30 F q0:30 q0:30 K | ");
}

}  // namespace
