// The gentle show against the default one, whole, on the simulated PC in
// virtual time: the same steps at the same machine times, the same song places
// and frames and the same length, while its Flashes stay under the cap and
// never more than three bright ones fall in a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/sim_machine.h"
#include "show/scenes.h"
#include "support/dac_trace.h"
#include "support/intro_rig.h"

namespace {

constexpr std::uint64_t kSecondNs = 1'000'000'000;

struct FlashSeen {
  std::uint64_t start_ns = 0;
  dac_trace::Rgb before{};  // the DAC at the Flash's start
  std::vector<dac_trace::Upload> uploads;
};

struct StepSeen {
  show::StepKind kind;
  int picture;
  std::uint64_t start_ns;
  bool operator==(const StepSeen&) const = default;
};

// A Relight's darkest point: the DAC before the step and the values of its
// last pass, entry by entry, before the light ramp comes back.
struct RelightSeen {
  dac_trace::Rgb before{};
  dac_trace::Rgb darkest{};
};

struct ShowSeen {
  int exit_code = -1;
  std::uint64_t end_ns = 0;
  int frames = 0;
  std::vector<std::uint32_t> song_places;  // position << 8 | row, each query in order
  std::vector<StepSeen> steps;
  std::vector<FlashSeen> flashes;
  std::vector<RelightSeen> relights;
  pc::DisplayState screen;
};

// The components last written to each entry 1..254 by its index and three data
// writes: a pass fade's last pass, not the uploads from entry 0 after it.
void LastPassWrites(const pc::Record& record, dac_trace::Rgb& rgb) {
  const std::vector<pc::Event>& events = record.events;
  for (std::size_t i = 0; i + 3 < events.size(); ++i) {
    const pc::Event& e = events[i];
    if (e.kind != pc::EventKind::kPortWrite || e.port != pc::kDacWriteIndexPort || e.value == 0) {
      continue;
    }
    for (std::size_t k = 0; k < 3; ++k) {
      ASSERT_EQ(events[i + 1 + k].port, pc::kDacDataPort);
      rgb[e.value * 3 + k] = static_cast<std::uint8_t>(events[i + 1 + k].value);
    }
  }
}

// The whole show through the intro's own driver, the DAC's uploads kept for the
// Flashes only: a whole show's fades would make tens of millions of accesses.
ShowSeen RunShow(bool gentle) {
  support::IntroRig rig({}, {}, music::EmbeddedModule(), show::IntroSettings{.gentle = gentle});
  pc::SimMachine& machine = rig.machine;
  ShowSeen seen;
  seen.exit_code = rig.Run([&] {
    rig.intro.StartUp();
    show::SceneDriver driver = rig.intro.IntroDriver();
    const auto run_frame = driver.run_frame;
    driver.run_frame = [&, run_frame] {
      ++seen.frames;
      run_frame();
    };
    const auto query = driver.query_song_place;
    driver.query_song_place = [&, query] {
      const music::SongPlace place = query();
      seen.song_places.push_back(std::uint32_t{place.position} << 8 | place.row);
      return place;
    };
    const auto run_step = driver.run_step;
    driver.run_step = [&, run_step](const show::Step& step) {
      seen.steps.push_back({step.kind, step.picture, machine.Now()});
      if (step.kind == show::StepKind::kLoad) return run_step(step);
      if (step.kind == show::StepKind::kRelight) {
        RelightSeen relight{dac_trace::DacContents(machine), {}};
        relight.darkest = relight.before;
        machine.record().Clear();
        machine.record().ports = true;
        run_step(step);
        machine.record().ports = false;
        LastPassWrites(machine.record(), relight.darkest);
        machine.record().Clear();
        seen.relights.push_back(relight);
        return;
      }
      FlashSeen flash{machine.Now(), dac_trace::DacContents(machine), {}};
      machine.record().Clear();
      machine.record().ports = true;
      run_step(step);
      machine.record().ports = false;
      flash.uploads = dac_trace::PaletteUploads(machine.record());
      machine.record().Clear();
      seen.flashes.push_back(std::move(flash));
    };
    show::RunScript(show::Scenes(), driver);
    rig.intro.RunClosing();
  });
  seen.end_ns = machine.Now();
  machine.CopyDisplay(seen.screen);
  return seen;
}

// Whether any component of a Flash's frames rises above the palette it began on.
bool Bright(const FlashSeen& flash) {
  for (const dac_trace::Upload& upload : flash.uploads) {
    for (int j = 0; j < 768; ++j) {
      if (upload.rgb[j] > flash.before[j]) return true;
    }
  }
  return false;
}

// The most bright Flashes whose white frames (the second upload) fall within
// one second, a closed window.
int MostBrightInASecond(const std::vector<FlashSeen>& flashes) {
  std::vector<std::uint64_t> white_ns;
  for (const FlashSeen& flash : flashes) {
    if (Bright(flash)) white_ns.push_back(flash.uploads.at(1).time_ns);
  }
  int most = 0;
  for (std::size_t i = 0; i < white_ns.size(); ++i) {
    const auto end =
        std::upper_bound(white_ns.begin() + i, white_ns.end(), white_ns[i] + kSecondNs);
    most = std::max(most, static_cast<int>(end - (white_ns.begin() + i)));
  }
  return most;
}

class GentleShowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain_ = new ShowSeen(RunShow(false));
    gentle_ = new ShowSeen(RunShow(true));
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete gentle_;
  }
  static inline ShowSeen* plain_ = nullptr;
  static inline ShowSeen* gentle_ = nullptr;
};

TEST_F(GentleShowTest, KeepsEveryStepSongPlaceAndFrameOfTheDefaultShow) {
  ASSERT_EQ(plain_->exit_code, 0);
  ASSERT_EQ(gentle_->exit_code, 0);
  EXPECT_EQ(gentle_->end_ns, plain_->end_ns);
  EXPECT_EQ(gentle_->frames, plain_->frames);
  EXPECT_EQ(gentle_->song_places, plain_->song_places);
  EXPECT_TRUE(gentle_->steps == plain_->steps) << "the steps or their machine times differ";
  ASSERT_EQ(gentle_->flashes.size(), plain_->flashes.size());
  for (std::size_t f = 0; f < plain_->flashes.size(); ++f) {
    SCOPED_TRACE("flash " + std::to_string(f));
    const auto& plain = plain_->flashes[f].uploads;
    const auto& gentle = gentle_->flashes[f].uploads;
    ASSERT_EQ(gentle.size(), 7u);
    ASSERT_EQ(plain.size(), 7u);
    for (std::size_t u = 0; u < plain.size(); ++u) EXPECT_EQ(gentle[u].time_ns, plain[u].time_ns);
    // Each Flash leaves the palette it found, in both shows.
    EXPECT_EQ(gentle.back().rgb, gentle_->flashes[f].before);
  }
  // The closing and the credits are the same.
  EXPECT_EQ(gentle_->screen.mode, plain_->screen.mode);
  EXPECT_TRUE(std::equal(std::begin(gentle_->screen.text), std::end(gentle_->screen.text),
                         std::begin(plain_->screen.text)));
}

TEST_F(GentleShowTest, FlashesReachHalfWayToWhiteAndAtMostThreeInASecond) {
  int bright = 0;
  for (std::size_t f = 0; f < gentle_->flashes.size(); ++f) {
    SCOPED_TRACE("flash " + std::to_string(f));
    const FlashSeen& flash = gentle_->flashes[f];
    for (const dac_trace::Upload& upload : flash.uploads) {
      for (int j = 0; j < 768; ++j) {
        const int c = flash.before[j];
        ASSERT_LE(upload.rgb[j], c + (63 - c) / 2) << "component " << j;
      }
    }
    if (Bright(flash)) ++bright;
  }
  EXPECT_LE(MostBrightInASecond(gentle_->flashes), 3);
  // The cap darkens only the Flashes beyond three a second: most stay bright.
  const int flashes = static_cast<int>(gentle_->flashes.size());
  EXPECT_LT(bright, flashes);
  EXPECT_GT(bright, flashes * 3 / 4);
}

TEST_F(GentleShowTest, RelightsSinkHalfWayToBlack) {
  ASSERT_EQ(gentle_->relights.size(), plain_->relights.size());
  ASSERT_GT(gentle_->relights.size(), 100u);
  for (std::size_t r = 0; r < gentle_->relights.size(); ++r) {
    SCOPED_TRACE("relight " + std::to_string(r));
    const RelightSeen& gentle = gentle_->relights[r];
    const RelightSeen& plain = plain_->relights[r];
    for (int j = 3; j < 765; ++j) {
      ASSERT_EQ(gentle.darkest[j], (gentle.before[j] + 1) / 2) << "component " << j;
      ASSERT_EQ(plain.darkest[j], 0) << "component " << j;
    }
  }
}

// What --help and the man page say of the default show: white flashes up to
// four times a second, every one of them white.
TEST_F(GentleShowTest, TheDefaultShowFlashesWhiteUpToFourTimesASecond) {
  EXPECT_EQ(MostBrightInASecond(plain_->flashes), 4);
  for (const FlashSeen& flash : plain_->flashes) {
    dac_trace::Rgb white;
    white.fill(63);
    ASSERT_EQ(flash.uploads.at(1).rgb, white);
  }
}

}  // namespace
