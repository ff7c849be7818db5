// The show played again and again with --loop: each pass the whole program
// from its start, with the whole heap and an empty keyboard buffer, until the
// user asks it to end.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/intro_program.h"
#include "host/core/play_through.h"
#include "host/core/show_passes.h"
#include "pc/sim_machine.h"

namespace {

struct Pass {
  std::uint64_t frames = 0;
  double end_s = 0;
};

// Passes of the whole show on one simulated PC, each pass's frames and end
// time; the loop is asked to end stop_after_s into the run.
struct LoopRun {
  explicit LoopRun(double stop_after_s, std::vector<std::pair<double, pc::KeyStroke>> keys = {}) {
    for (const auto& [at_s, key] : keys)
      machine.ScriptKey(static_cast<std::uint64_t>(at_s * 1e9), key);
    const auto intro = host::IntroProgram(machine);
    code = host::RunPasses(
        machine,
        [&] {
          if (machine.Now() >= stop_after_s * 1e9) machine.RequestExit(0);
          const std::uint64_t frames_before = machine.record().frames;
          struct Count {
            LoopRun& run;
            std::uint64_t before;
            ~Count() {
              run.passes.push_back({run.machine.record().frames - before, run.machine.Now() / 1e9});
            }
          } count{*this, frames_before};
          intro();
        },
        true, &begun);
  }
  pc::SimMachine machine;
  std::vector<Pass> passes;
  int begun = 0;
  int code = -1;
};

TEST(ShowPasses, EachPassIsTheWholeShowAndAKeyShortensOnlyItsOwn) {
  // Escape 2 s into the first pass; the loop asked to end as the third begins.
  LoopRun run(40, {{2.0, pc::kEscapeKey}});
  EXPECT_EQ(run.code, 0);
  ASSERT_GE(run.passes.size(), 3u);
  EXPECT_LT(run.passes[0].end_s, 12) << "Escape shortened the first pass";
  const double second_s = run.passes[1].end_s - run.passes[0].end_s;
  EXPECT_GT(second_s, 55) << "the key it left did not shorten the second";
  EXPECT_EQ(run.begun, 3) << "the request in the third ended the loop";
}

TEST(ShowPasses, WithoutLoopOneAndOnRequestTheLoopEnds) {
  struct Case {
    const char* name;
    bool loop;
    bool request;
    int passes;
  } cases[] = {
      {"no loop: once", false, false, 1},
      {"loop, asked to end in the first pass", true, true, 1},
  };
  for (const Case& c : cases) {
    pc::SimMachine machine;
    if (c.request) machine.ScriptKey(1'000'000'000, pc::kEscapeKey);
    const auto intro = host::IntroProgram(machine);
    int passes = 0;
    const int code = host::RunPasses(
        machine,
        [&] {
          if (c.request) machine.RequestExit(0);
          intro();
        },
        c.loop, &passes);
    EXPECT_EQ(code, 0) << c.name;
    EXPECT_EQ(passes, c.passes) << c.name;
  }
  // A pass that fails ends the loop with its code.
  pc::SimMachine machine;
  int passes = 0;
  EXPECT_EQ(host::RunPasses(
                machine, [&] { machine.RuntimeError(101, "x"); }, true, &passes),
            101);
  EXPECT_EQ(passes, 1);
}

// The live hosts' device, lent to the kit of each pass: every pass plays
// through it, no pass closes it, and it closes once the program is gone.
TEST(ShowPasses, EveryPassPlaysThroughTheOneDeviceLentToIt) {
  struct Counts {
    int starts = 0, closes = 0, destroyed = 0;
  };
  class CountingDevice final : public kit::SoundDevice {
   public:
    explicit CountingDevice(Counts& counts) : counts_(counts) {}
    ~CountingDevice() override { ++counts_.destroyed; }
    kit::DeviceKind kind() const override { return kit::DeviceKind::kNoSound; }
    void Start(kit::Player&) override { ++counts_.starts; }
    void Stop() override {}
    void Close() override { ++counts_.closes; }
    std::uint64_t HeardNs() const override { return 0; }

   private:
    Counts& counts_;
  };
  struct Case {
    const char* name;
    host::DeviceUse use;
    int starts;
    int closes;
  } cases[] = {
      {"lent to each kit", host::DeviceUse::kLendToEachKit, 3, 0},
      {"handed over once: the first kit's, closed with it", host::DeviceUse::kHandOver, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Counts counts;
    {
      pc::SimMachine machine;
      auto program = host::IntroProgram(
          machine, 5, host::PlayThrough(std::make_unique<CountingDevice>(counts), c.use));
      for (int pass = 0; pass < 3; ++pass) ASSERT_EQ(machine.Run(program), 0);
      EXPECT_EQ(counts.starts, c.starts);
      EXPECT_EQ(counts.closes, c.closes);
    }
    EXPECT_EQ(counts.destroyed, 1) << "gone with the program";
  }
}

}  // namespace
