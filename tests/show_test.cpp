// The whole show on the simulated PC with the real pictures and tune, in
// virtual time: how it follows the song, how keys shorten it, and how it ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pc/bios_ticks.h"
#include "pc/sim_machine.h"
#include "show/closing.h"
#include "show/scenes.h"
#include "support/intro_rig.h"

namespace {

constexpr double kSecond = 1e9;
// One row of the tune lasts 5 ticks at tempo 136: 5 * 2.5 / 136 s.
constexpr double kRowSeconds = 5 * 2.5 / 136;
constexpr double kPatternSeconds = 64 * kRowSeconds;

struct ShowRun {
  int exit_code = -1;
  double song_start_s = 0;          // machine time when playback started
  std::vector<double> scene_end_s;  // machine times at which the scenes ended
  std::vector<int> frames_per_scene;
  double end_s = 0;
  pc::DisplayState screen;
};

class ShowTest : public ::testing::Test {
 protected:
  ShowTest() { NewMachine(); }
  void NewMachine() {
    rig_ = std::make_unique<support::IntroRig>();
    machine_ = &rig_->machine;
    intro_ = &rig_->intro;
  }

  // The show's own program, with an observer on the scene script.
  ShowRun RunObserved() {
    ShowRun run;
    int frames = 0;
    run.exit_code = machine_->Run([&] {
      intro_->StartUp();
      run.song_start_s = machine_->Now() / kSecond;
      show::SceneDriver driver = intro_->IntroDriver();
      driver.run_frame = [&] {
        ++frames;
        intro_->RunFrame();
      };
      driver.on_scene_end = [&] {
        run.scene_end_s.push_back(machine_->Now() / kSecond);
        run.frames_per_scene.push_back(frames);
        frames = 0;
      };
      show::RunScript(show::Scenes(), driver);
      intro_->RunClosing();
    });
    run.end_s = machine_->Now() / kSecond;
    machine_->CopyDisplay(run.screen);
    return run;
  }

  std::string TextRow(const pc::DisplayState& screen, int row) {
    std::string text;
    for (int column = 0; column < pc::kTextColumns; ++column) {
      text += static_cast<char>(screen.text[row * pc::kTextColumns + column] & 0xFF);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  std::unique_ptr<support::IntroRig> rig_;
  pc::SimMachine* machine_ = nullptr;
  show::Intro* intro_ = nullptr;
};

// The closing after the last scene: 120 ticks on the closing picture, 64 frames
// of fade, 48 waits of 2 ticks while the credits come up.
constexpr double kClosingSeconds =
    120 * pc::kTickPeriodNs / kSecond + 64 / pc::kRefreshHz + 48 * 2 * pc::kTickPeriodNs / kSecond;

TEST_F(ShowTest, WithNoKeyTheScenesFollowTheSongAndTheCreditsEndIt) {
  const ShowRun run = RunObserved();
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.scene_end_s.size(), 5u);
  // Scenes end as positions 2, 4, 6, 7 and 8 begin: a fresh query at most a
  // pass and one row's steps later. The player mixes whole samples per tick
  // (810 for 810.66), so its song runs about 0.1 % fast.
  const int patterns_before[] = {2, 4, 6, 7, 8};
  for (int scene = 0; scene < 5; ++scene) {
    SCOPED_TRACE("scene " + std::to_string(scene + 1));
    const double expected = patterns_before[scene] * kPatternSeconds;
    const double song_time = run.scene_end_s[scene] - run.song_start_s;
    EXPECT_GE(song_time, expected - 0.05);
    EXPECT_LE(song_time, expected + 0.3);
  }
  EXPECT_NEAR(run.scene_end_s[4] - run.song_start_s, 47.06, 0.3);
  EXPECT_NEAR(run.end_s - run.scene_end_s[4], kClosingSeconds, 0.2);
  EXPECT_NEAR(run.end_s, 47.1 + 6.6 + 0.9 + 5.3, 0.5);
}

TEST_F(ShowTest, TheProgramEndsOnTheCreditsInTheirGrey) {
  const int code = machine_->Run([&] { intro_->ProgramEntry(); });
  EXPECT_EQ(code, 0);
  pc::DisplayState screen;
  machine_->CopyDisplay(screen);
  EXPECT_EQ(screen.mode, pc::kModeText);
  EXPECT_EQ(TextRow(screen, 0), show::kCreditLine1);
  EXPECT_EQ(TextRow(screen, 1), show::kCreditLine2);
  EXPECT_EQ(TextRow(screen, 2), "");
  EXPECT_EQ(show::kCreditLine1.size(), 60u);
  EXPECT_EQ(show::kCreditLine2.size(), 59u);
  EXPECT_EQ(screen.cursor_row, 2);
  EXPECT_EQ(screen.cursor_column, 0);
  EXPECT_EQ(screen.dac[7 * 3], 47);
  EXPECT_EQ(screen.dac[7 * 3 + 1], 47);
  EXPECT_EQ(screen.dac[7 * 3 + 2], 47);
  EXPECT_EQ(machine_->ConsoleAttribute(), 0x07);
  EXPECT_EQ(machine_->standard_output(), "");
  int handle = 0;
  EXPECT_EQ(machine_->Files().Open("f.m", handle), pc::dos_error::kFileNotFound);
  EXPECT_NEAR(machine_->Now() / kSecond, 47.1 + 6.6 + 0.9 + 5.3, 0.5);
}

TEST_F(ShowTest, KeyBeforeTheFirstFrameRunsOnePassPerSceneAndTheClosingReadsIt) {
  struct Case {
    const char* name;
    pc::KeyStroke key;
    double closing_picture_s;  // how long the closing picture stays
  };
  const Case cases[] = {
      {"Escape", pc::kEscapeKey, 0.0},
      {"a letter", {'a', 0x1E}, 120 * pc::kTickPeriodNs / kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewMachine();
    machine_->PressKey(c.key);
    const ShowRun run = RunObserved();
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.frames_per_scene, (std::vector<int>{2, 2, 2, 2, 2}));
    const double fade_and_credits = 64 / pc::kRefreshHz + 48 * 2 * pc::kTickPeriodNs / kSecond;
    EXPECT_NEAR(run.end_s - run.scene_end_s[4], c.closing_picture_s + fade_and_credits, 0.15);
    EXPECT_EQ(run.screen.dac[7 * 3], 47);
  }
}

TEST_F(ShowTest, KeyInSceneTwoEndsItAndTheRestRunOnePassEach) {
  machine_->ScriptKey(static_cast<std::uint64_t>(15 * kSecond), {' ', 0x39});
  const ShowRun run = RunObserved();
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_EQ(run.frames_per_scene.size(), 5u);
  EXPECT_GT(run.frames_per_scene[0], 100) << "scene 1 ran its full two patterns";
  EXPECT_LT(run.scene_end_s[1], 15.6) << "scene 2 ended at the end of the pass";
  EXPECT_EQ(std::vector<int>(run.frames_per_scene.begin() + 2, run.frames_per_scene.end()),
            (std::vector<int>{2, 2, 2}));
  // The space is still waiting when the closing starts: its first poll drops it
  // and the closing picture stays its full 120 ticks.
  EXPECT_NEAR(run.end_s - run.scene_end_s[4], kClosingSeconds, 0.15);
}

TEST_F(ShowTest, EscapeDuringTheCreditsShortensOnlyTheCurrentStep) {
  const ShowRun plain = RunObserved();
  NewMachine();
  // Two Escapes a second apart during the credits' fade-in.
  const double credits_start = plain.end_s - 48 * 2 * pc::kTickPeriodNs / kSecond;
  machine_->ScriptKey(static_cast<std::uint64_t>((credits_start + 1.0) * kSecond), pc::kEscapeKey);
  machine_->ScriptKey(static_cast<std::uint64_t>((credits_start + 2.0) * kSecond), pc::kEscapeKey);
  const ShowRun shortened = RunObserved();
  ASSERT_EQ(shortened.exit_code, 0);
  const double saved = plain.end_s - shortened.end_s;
  EXPECT_GT(saved, 0.0);
  EXPECT_LT(saved, 2 * (2 * pc::kTickPeriodNs / kSecond + 1 / pc::kRefreshHz));
  EXPECT_EQ(shortened.screen.dac[7 * 3], 47) << "the fade still runs through every level";
}

}  // namespace
