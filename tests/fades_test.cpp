#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/fades.h"
#include "pc/sim_machine.h"
#include "support/dac_trace.h"

namespace {

using display::Palette;

constexpr int kPasses = 63;
constexpr int kPassColours = 254;
// Read index, three reads, write index, three writes.
constexpr int kAccessesPerColour = 8;

// A palette with every kind of component: 0, 63, odd and even values between,
// and distinct colours at the two ends that the pass fades must leave alone.
Palette TestPalette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    p[i * 3] = static_cast<std::uint8_t>(i % 64);
    p[i * 3 + 1] = static_cast<std::uint8_t>(63 - (i * 5) % 64);
    p[i * 3 + 2] = static_cast<std::uint8_t>((i * 37 + 11) % 64);
  }
  p[0] = 63, p[1] = 10, p[2] = 5;
  p[765] = 7, p[766] = 63, p[767] = 33;
  return p;
}

Palette Flat(std::uint8_t level) {
  Palette p;
  p.fill(level);
  return p;
}

// A simulated PC with the given palette in its DAC and a record that keeps
// every port access from here on.
struct Bench {
  explicit Bench(const Palette& palette, std::uint64_t port_cost_ns = pc::kDefaultPortCostNs)
      : machine(Settings(port_cost_ns)) {
    display::UploadPalette(machine, palette.data(), 256);
    machine.record().Clear();
  }
  static pc::MachineSettings Settings(std::uint64_t port_cost_ns) {
    pc::MachineSettings settings;
    settings.record_ports = true;
    settings.port_cost_ns = port_cost_ns;
    return settings;
  }
  template <typename Program>
  void Run(Program program) {
    ASSERT_EQ(machine.Run(program), 0);
  }
  Palette Dac() const { return dac_trace::DacContents(machine); }

  pc::SimMachine machine;
  display::FadeTables fade;
};

int MoveToward(int c, int target) {
  return c > target ? c - 1 : c < target ? c + 1 : c;
}

// The accesses of a pass fade, checked one by one: per pass, colours 1..254 in
// ascending order, each read through 3C7h and written back through 3C8h with
// every component one step nearer the target. Gives the number of passes, and
// for each pass the retrace waits seen before it.
std::vector<int> CheckPassTrace(const pc::Record& record, const int (&target)[3]) {
  std::vector<const pc::Event*> dac;
  std::vector<int> waits_before;
  int waits = 0;
  for (const pc::Event& e : record.events) {
    if (e.kind == pc::EventKind::kRetraceWait) ++waits;
    if ((e.kind == pc::EventKind::kPortWrite || e.kind == pc::EventKind::kPortRead) &&
        e.port >= pc::kDacReadIndexPort && e.port <= pc::kDacDataPort) {
      if (dac.size() % (kPassColours * kAccessesPerColour) == 0) waits_before.push_back(waits);
      dac.push_back(&e);
    }
  }
  EXPECT_EQ(dac.size() % (kPassColours * kAccessesPerColour), 0u);
  for (std::size_t g = 0; g + kAccessesPerColour <= dac.size(); g += kAccessesPerColour) {
    const int colour = 1 + static_cast<int>(g / kAccessesPerColour) % kPassColours;
    const pc::Event* const* a = &dac[g];
    const auto is = [](const pc::Event* e, pc::EventKind kind, std::uint16_t port) {
      return e->kind == kind && e->port == port;
    };
    const bool shape = is(a[0], pc::EventKind::kPortWrite, pc::kDacReadIndexPort) &&
                       a[0]->value == static_cast<std::uint32_t>(colour) &&
                       is(a[1], pc::EventKind::kPortRead, pc::kDacDataPort) &&
                       is(a[2], pc::EventKind::kPortRead, pc::kDacDataPort) &&
                       is(a[3], pc::EventKind::kPortRead, pc::kDacDataPort) &&
                       is(a[4], pc::EventKind::kPortWrite, pc::kDacWriteIndexPort) &&
                       a[4]->value == static_cast<std::uint32_t>(colour) &&
                       is(a[5], pc::EventKind::kPortWrite, pc::kDacDataPort) &&
                       is(a[6], pc::EventKind::kPortWrite, pc::kDacDataPort) &&
                       is(a[7], pc::EventKind::kPortWrite, pc::kDacDataPort);
    if (!shape) {
      ADD_FAILURE() << "access " << g << ": not the read-modify-write of colour " << colour;
      break;
    }
    for (int k = 0; k < 3; ++k) {
      const int read = static_cast<int>(a[1 + k]->value);
      const int written = static_cast<int>(a[5 + k]->value);
      if (written != MoveToward(read, target[k])) {
        ADD_FAILURE() << "access " << g << ", colour " << colour << ", component " << k << ": read "
                      << read << ", wrote " << written;
        return waits_before;
      }
    }
  }
  return waits_before;
}

TEST(FadeToBlack, BlacksColours1To254AndLeavesTheEnds) {
  const Palette p = TestPalette();
  Bench bench(p);
  bench.Run([&] { display::FadeToBlack(bench.machine); });

  const Palette dac = bench.Dac();
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(dac[i * 3 + k], (i == 0 || i == 255) ? p[i * 3 + k] : 0);
    }
  }
  EXPECT_EQ(bench.machine.record().retrace_waits, 64u);
}

TEST(FadeToBlack, EachPassLowersByOneThenWaitsForOneRetrace) {
  Bench bench(TestPalette());
  bench.Run([&] { display::FadeToBlack(bench.machine); });

  const std::vector<int> waits_before = CheckPassTrace(bench.machine.record(), {0, 0, 0});
  ASSERT_EQ(waits_before.size(), static_cast<std::size_t>(kPasses));
  for (int pass = 0; pass < kPasses; ++pass) EXPECT_EQ(waits_before[pass], pass);
  // The DAC holds no image of the palette: every read and write went through
  // the ports, with nothing else in between.
  EXPECT_TRUE(dac_trace::Uploads(bench.machine.record()).empty());
}

TEST(FadeToBlack, ComponentAt63ReachesZeroInThe63rdPass) {
  Palette p = TestPalette();
  p[100 * 3] = 63, p[100 * 3 + 1] = 1, p[100 * 3 + 2] = 0;
  Bench bench(p);
  bench.Run([&] { display::FadeToBlack(bench.machine); });

  const auto writes = dac_trace::EntryWrites(bench.machine.record(), 100);
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(kPasses));
  for (int pass = 1; pass <= kPasses; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    const auto& w = writes[pass - 1];
    EXPECT_EQ(w.rgb[0], 63 - pass);
    EXPECT_EQ(w.rgb[1], 0);
    EXPECT_EQ(w.rgb[2], 0);
    EXPECT_EQ(w.retrace_waits_before, pass - 1);
  }
}

TEST(FadeTowardColour, TowardBlackEndsAsFadeToBlackWithoutWaiting) {
  const Palette p = TestPalette();
  Bench to_black(p);
  to_black.Run([&] { display::FadeToBlack(to_black.machine); });
  Bench toward(p);
  toward.Run([&] { display::FadeTowardColour(toward.machine, 0, 0, 0); });

  EXPECT_EQ(toward.Dac(), to_black.Dac());
  EXPECT_EQ(toward.machine.record().retrace_waits, 0u);
  const std::vector<int> waits_before = CheckPassTrace(toward.machine.record(), {0, 0, 0});
  EXPECT_EQ(waits_before.size(), static_cast<std::size_t>(kPasses));
}

// A component below the target's rises to it, one step a pass; one above falls.
TEST(FadeTowardColour, ComponentsOnEitherSideEndOnTheTarget) {
  struct Case {
    int red, green, blue;
  };
  const Case cases[] = {{32, 0, 63}, {63, 63, 63}, {1, 62, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.red) + "," + std::to_string(c.green) + "," +
                 std::to_string(c.blue));
    const Palette p = TestPalette();
    Bench bench(p);
    bench.Run([&] {
      display::FadeTowardColour(bench.machine, static_cast<std::uint8_t>(c.red),
                                static_cast<std::uint8_t>(c.green),
                                static_cast<std::uint8_t>(c.blue));
    });
    const int target[3] = {c.red, c.green, c.blue};
    EXPECT_EQ(CheckPassTrace(bench.machine.record(), target).size(),
              static_cast<std::size_t>(kPasses));
    const Palette dac = bench.Dac();
    for (int i = 0; i < 256; ++i) {
      for (int k = 0; k < 3; ++k) {
        const int expected = (i == 0 || i == 255) ? p[i * 3 + k] : target[k];
        ASSERT_EQ(dac[i * 3 + k], expected) << "entry " << i << ", component " << k;
      }
    }
  }
}

// At the machine's default cost of a port access the fade takes 63 x 254 colour
// read-modify-writes of 8 accesses each: about 128 ms, nine display frames.
TEST(FadeTowardColour, TakesTheTimeOfItsPortAccesses) {
  pc::SimMachine machine;
  std::uint64_t elapsed_ns = 0;
  ASSERT_EQ(machine.Run([&] {
    const Palette p = TestPalette();
    display::UploadPalette(machine, p.data(), 256);
    const std::uint64_t start_ns = machine.Now();
    display::FadeTowardColour(machine, 0, 0, 0);
    elapsed_ns = machine.Now() - start_ns;
  }),
            0);
  const std::uint64_t predicted_ns =
      std::uint64_t{kPasses} * kPassColours * kAccessesPerColour * pc::kDefaultPortCostNs;
  EXPECT_EQ(elapsed_ns, predicted_ns);
  EXPECT_GT(elapsed_ns, 5 * pc::kFramePeriodNs);
}

// The stepped fade's rule in exact integer arithmetic: the delta is
// 256 x (target - start) / steps truncated toward zero, and frame s shows
// start + s x delta / 256 rounded toward minus infinity.
int TruncDiv(int n, int d) {
  return n < 0 ? -(-n / d) : n / d;
}
int FloorDiv(int n, int d) {
  return n < 0 ? -((-n + d - 1) / d) : n / d;
}
int StepValue(int start, int target, int steps, int s) {
  return start + FloorDiv(s * TruncDiv(256 * (target - start), steps), 256);
}

struct StepCase {
  int start, target, steps;
  std::vector<int> uploaded;  // empty: only the rule's values are checked
};

TEST(StepFade, UploadsOnePaletteAFrameByTheFloorRule) {
  const StepCase cases[] = {
      {63, 0, 4, {63, 47, 31, 15, 0}},
      {0, 63, 4, {0, 15, 31, 47, 63}},
      {63, 0, 1, {63, 0}},
      {0, 63, 1, {0, 63}},
      {20, 20, 4, {20, 20, 20, 20, 20}},
      {10, 3, 4, {10, 8, 6, 4, 3}},  // 7 down: -1.75 a step, each offset rounded down
      {3, 10, 4, {3, 4, 6, 8, 10}},
      {33, 32, 2, {33, 32, 32}},
      {32, 33, 2, {32, 32, 33}},
      {0, 63, 5, {0, 12, 25, 37, 50, 62}},  // 3225.6 truncated: one short of the target
      {63, 0, 5, {63, 50, 37, 25, 12, 0}},
      {0, 1, 3, {0, 0, 0, 0}},
      {1, 0, 3, {1, 0, 0, 0}},
      {5, 60, 7, {}},
      {60, 5, 7, {}},
      {63, 0, 255, {}},
      {0, 63, 255, {}},
      {1, 0, 255, {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start) + " to " + std::to_string(c.target) + " in " +
                 std::to_string(c.steps));
    Bench bench(Flat(0));
    bench.fade.start = Flat(static_cast<std::uint8_t>(c.start));
    bench.fade.target = Flat(static_cast<std::uint8_t>(c.target));
    bench.Run(
        [&] { display::StepFade(bench.machine, bench.fade, static_cast<std::uint8_t>(c.steps)); });

    const auto uploads = dac_trace::Uploads(bench.machine.record());
    ASSERT_EQ(uploads.size(), static_cast<std::size_t>(c.steps + 1));
    EXPECT_EQ(bench.machine.record().retrace_waits, static_cast<std::uint64_t>(c.steps + 1));
    if (!c.uploaded.empty()) {
      ASSERT_EQ(c.uploaded.size(), uploads.size());
    }
    for (int s = 0; s <= c.steps; ++s) {
      SCOPED_TRACE("frame " + std::to_string(s));
      const int expected = StepValue(c.start, c.target, c.steps, s);
      if (!c.uploaded.empty()) {
        EXPECT_EQ(expected, c.uploaded[s]);
      }
      EXPECT_EQ(uploads[s].entries, 256);
      EXPECT_EQ(uploads[s].rgb, Flat(static_cast<std::uint8_t>(expected)));
      EXPECT_EQ(uploads[s].retrace_waits_before, s + 1);
      EXPECT_TRUE(uploads[s].right_after_retrace);
      EXPECT_GE(expected, std::min(c.start, c.target));
      EXPECT_LE(expected, std::max(c.start, c.target));
    }
    // Falling components always end on the target.
    if (c.target <= c.start) {
      EXPECT_EQ(uploads.back().rgb, Flat(static_cast<std::uint8_t>(c.target)));
    }
  }
}

TEST(StepFade, FadesEveryComponentOnItsOwn) {
  Palette start{}, target{};
  for (int j = 0; j < 768; ++j) {
    start[j] = static_cast<std::uint8_t>((j * 7) % 64);
    target[j] = static_cast<std::uint8_t>((j * 13 + 5) % 64);
  }
  for (const int steps : {1, 3, 4, 10}) {
    SCOPED_TRACE("steps " + std::to_string(steps));
    Bench bench(Flat(0));
    bench.fade.start = start;
    bench.fade.target = target;
    bench.Run(
        [&] { display::StepFade(bench.machine, bench.fade, static_cast<std::uint8_t>(steps)); });

    const auto uploads = dac_trace::PaletteUploads(bench.machine.record());
    ASSERT_EQ(uploads.size(), static_cast<std::size_t>(steps + 1));
    for (int s = 0; s <= steps; ++s) {
      for (int j = 0; j < 768; ++j) {
        ASSERT_EQ(uploads[s].rgb[j], StepValue(start[j], target[j], steps, s))
            << "frame " << s << ", component " << j;
      }
    }
    EXPECT_EQ(uploads.front().rgb, start);
    EXPECT_EQ(bench.fade.start, start);
    EXPECT_EQ(bench.fade.target, target);
    EXPECT_EQ(bench.Dac(), uploads.back().rgb);
  }
}

TEST(StepFade, OneStepUploadsTheStartThenTheTarget) {
  const Palette start = TestPalette();
  Palette target = start;
  std::reverse(target.begin(), target.end());
  Bench bench(Flat(0));
  bench.fade.start = start;
  bench.fade.target = target;
  bench.Run([&] { display::StepFade(bench.machine, bench.fade, 1); });

  const auto uploads = dac_trace::Uploads(bench.machine.record());
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].rgb, start);
  EXPECT_EQ(uploads[1].rgb, target);
  EXPECT_EQ(bench.machine.record().retrace_waits, 2u);
  EXPECT_EQ(bench.Dac(), target);
}

// The flash of the song rows: P, white, white, three palettes on the way back, P.
TEST(FlashPalette, FourStepsFromWhiteShowsTheGoldenSequence) {
  const Palette p = TestPalette();
  Bench bench(p);
  bench.Run([&] { display::FlashPalette(bench.machine, bench.fade, 4, 63); });

  const auto uploads = dac_trace::Uploads(bench.machine.record());
  ASSERT_EQ(uploads.size(), 7u);
  EXPECT_EQ(bench.machine.record().retrace_waits, 7u);
  const Palette white = Flat(63);
  EXPECT_EQ(uploads[0].rgb, p);
  EXPECT_EQ(uploads[1].rgb, white);
  EXPECT_EQ(uploads[2].rgb, white);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE("frame " + std::to_string(2 + k));
    for (int j = 0; j < 768; ++j) {
      const int c = p[j];
      ASSERT_EQ(uploads[2 + k].rgb[j], 63 + FloorDiv(k * (c - 63), 4)) << "component " << j;
    }
  }
  EXPECT_EQ(uploads[6].rgb, p);
  int white_frames = 0;
  for (std::size_t f = 0; f < uploads.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_EQ(uploads[f].entries, 256);
    EXPECT_EQ(uploads[f].retrace_waits_before, static_cast<int>(f) + 1);
    EXPECT_TRUE(uploads[f].right_after_retrace);
    if (uploads[f].rgb == white) ++white_frames;
  }
  EXPECT_EQ(white_frames, 2);
  EXPECT_EQ(bench.Dac(), p);
  EXPECT_EQ(bench.fade.start, white);
  EXPECT_EQ(bench.fade.target, p);
}

// The way back is a stepped fade from the flat level to P. From white every
// component falls, so any step count comes back to P exactly; from a lower
// level the components that rise come back exactly only when steps divides
// 256 x (c - level), and otherwise end one short, as the floor rule gives.
TEST(FlashPalette, ComesBackByTheFloorRule) {
  struct Case {
    int steps, level;
    bool back_exactly;
  };
  const Case cases[] = {{4, 63, true},  {1, 0, true},   {3, 63, true},  {4, 20, true},
                        {7, 20, false}, {3, 31, false}, {255, 63, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("steps " + std::to_string(c.steps) + ", level " + std::to_string(c.level));
    const Palette p = TestPalette();
    Bench bench(p);
    bench.Run([&] {
      display::FlashPalette(bench.machine, bench.fade, static_cast<std::uint8_t>(c.steps),
                            static_cast<std::uint8_t>(c.level));
    });
    const auto uploads = dac_trace::Uploads(bench.machine.record());
    ASSERT_EQ(uploads.size(), static_cast<std::size_t>(c.steps + 3));
    EXPECT_EQ(bench.machine.record().retrace_waits, static_cast<std::uint64_t>(c.steps + 3));
    const Palette flat = Flat(static_cast<std::uint8_t>(c.level));
    EXPECT_EQ(uploads[0].rgb, p);
    EXPECT_EQ(uploads[1].rgb, flat);
    for (int s = 0; s <= c.steps; ++s) {
      for (int j = 0; j < 768; ++j) {
        ASSERT_EQ(uploads[2 + s].rgb[j], StepValue(c.level, p[j], c.steps, s))
            << "way back, frame " << s << ", component " << j;
      }
    }
    EXPECT_EQ(bench.Dac(), uploads.back().rgb);
    EXPECT_EQ(bench.Dac() == p, c.back_exactly);
  }
}

// A fade of part reach: the full fade's accesses at its times, each component
// ending reach/256 of the way from its first reading to the target's, rounded
// toward its own; colours 0 and 255 untouched.
TEST(FadeTowardColour, PartReachKeepsTheFullFadesAccessesAndStopsPartWay) {
  const Palette p = TestPalette();
  Bench full(p);
  full.Run([&] { display::FadeTowardColour(full.machine, 0, 0, 0); });
  for (const int reach : {256, 128, 0}) {
    SCOPED_TRACE("reach " + std::to_string(reach));
    Bench bench(p);
    bench.Run([&] { display::FadeTowardColour(bench.machine, 0, 0, 0, reach); });
    const auto& events = bench.machine.record().events;
    const auto& full_events = full.machine.record().events;
    ASSERT_EQ(events.size(), full_events.size());
    for (std::size_t e = 0; e < events.size(); ++e) {
      ASSERT_EQ(events[e].time_ns, full_events[e].time_ns) << "access " << e;
      ASSERT_EQ(events[e].port, full_events[e].port) << "access " << e;
    }
    const Palette after = bench.Dac();
    for (int j = 0; j < 768; ++j) {
      const bool passed = j >= 3 && j < 765;
      const int expected = passed ? p[j] - p[j] * reach / 256 : p[j];
      ASSERT_EQ(after[j], expected) << "component " << j;
    }
    if (reach == 256) {
      EXPECT_EQ(after, full.Dac());
    }
  }
}

// A flash of part reach: the same accesses at the same times as the full one,
// its peak reach/256 of the way from each component to the level (rounded
// toward the component), and back to P exactly.
TEST(FlashPalette, PartReachKeepsTheFullFlashsAccessesAndCapsItsPeak) {
  const Palette p = TestPalette();
  Bench full(p);
  full.Run([&] { display::FlashPalette(full.machine, full.fade, 4, 63); });
  const auto full_uploads = dac_trace::Uploads(full.machine.record());
  for (const int reach : {256, 128, 64, 0}) {
    SCOPED_TRACE("reach " + std::to_string(reach));
    Bench bench(p);
    bench.Run([&] { display::FlashPalette(bench.machine, bench.fade, 4, 63, reach); });
    const pc::Record& record = bench.machine.record();
    ASSERT_EQ(record.events.size(), full.machine.record().events.size());
    EXPECT_EQ(bench.machine.Now(), full.machine.Now());
    const auto uploads = dac_trace::Uploads(record);
    ASSERT_EQ(uploads.size(), 7u);
    Palette peak;
    for (int j = 0; j < 768; ++j)
      peak[j] = static_cast<std::uint8_t>(p[j] + (63 - p[j]) * reach / 256);
    EXPECT_EQ(uploads[1].rgb, peak);
    EXPECT_EQ(uploads[2].rgb, peak);
    for (std::size_t f = 0; f < uploads.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      EXPECT_EQ(uploads[f].time_ns, full_uploads[f].time_ns);
      for (int j = 0; j < 768; ++j) {
        ASSERT_LE(uploads[f].rgb[j], peak[j]) << "component " << j;
        ASSERT_GE(uploads[f].rgb[j], p[j]) << "component " << j;
      }
    }
    if (reach == 256) {
      EXPECT_EQ(uploads[1].rgb, Flat(63));
      for (std::size_t f = 0; f < uploads.size(); ++f)
        EXPECT_EQ(uploads[f].rgb, full_uploads[f].rgb);
    }
    if (reach == 128) {
      // Half way to white: black peaks at 31, a mid grey of 20 at 41, white stays.
      const int black = static_cast<int>(std::find(p.begin(), p.end(), 0) - p.begin());
      const int grey = static_cast<int>(std::find(p.begin(), p.end(), 20) - p.begin());
      const int white = static_cast<int>(std::find(p.begin(), p.end(), 63) - p.begin());
      EXPECT_EQ(uploads[1].rgb[black], 31);
      EXPECT_EQ(uploads[1].rgb[grey], 41);
      EXPECT_EQ(uploads[1].rgb[white], 63);
    }
    EXPECT_EQ(bench.Dac(), p);
  }
}

}  // namespace
