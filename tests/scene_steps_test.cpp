// The intro's own steps, as the scene script runs them through the intro's
// driver: each must do exactly what its display operation does with the step's
// parameters (Flash is FlashPalette(4, 63), Relight a fade to black and the
// 128 entries of the light ramp, Load a decode into the source buffer), port
// access for port access, at the same machine times.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "display/fades.h"
#include "display/picture.h"
#include "display/screen.h"
#include "pc/bios_ticks.h"
#include "show/scenes.h"
#include "support/dac_trace.h"
#include "support/intro_rig.h"

namespace {

pc::MachineSettings RecordedPorts() {
  pc::MachineSettings settings;
  settings.record_ports = true;
  return settings;
}

// What an intro did in one step after its start-up, with picture 1 in the
// source buffer: the record from the step's start, the DAC, the screen and the
// source buffer after it.
struct AfterStep {
  pc::Record record;
  std::uint64_t start_ns = 0;
  dac_trace::Rgb dac{};
  pc::DisplayState screen;
  std::vector<std::uint8_t> source;
};

AfterStep RunStep(const std::function<void(show::Intro& intro)>& step) {
  support::IntroRig rig(RecordedPorts());
  AfterStep after;
  EXPECT_EQ(rig.Run([&] {
    rig.intro.StartUp();
    rig.intro.LoadPicture(1);
    rig.machine.record().Clear();
    after.start_ns = rig.machine.Now();
    step(rig.intro);
    after.record = rig.machine.record();
    after.dac = dac_trace::DacContents(rig.machine);
    rig.machine.CopyDisplay(after.screen);
    after.source.assign(rig.intro.source_buffer, rig.intro.source_buffer + pc::kScreenBytes);
    rig.machine.Exit(0);
  }),
            0);
  return after;
}

struct StepCase {
  const char* name;
  show::Step step;
  // The operation and parameters the step stands for.
  std::function<void(show::Intro& intro)> same_as;
  int uploads_from_entry_0;
  int last_upload_entries;  // 0 when there is no upload
  std::uint64_t retrace_waits;
  int writes_to_entry_1;
};

const StepCase kSteps[] = {
    {"Flash",
     {show::StepKind::kFlash},
     [](show::Intro& i) { display::FlashPalette(i.machine, i.fade_state, 4, 63); },
     // Two uploads to white, then four steps back and the first: 4 + 3.
     7,
     256,
     7,
     0},
    {"Relight",
     {show::StepKind::kRelight},
     [](show::Intro& i) {
       display::FadeTowardColour(i.machine, 0, 0, 0);
       display::UploadPalette(i.machine, i.light_ramp.data(), 128);
     },
     // 63 passes over colours 1..254 with no wait, then the ramp.
     1,
     128,
     0,
     63},
    {"Load 3",
     {show::StepKind::kLoad, 3},
     [](show::Intro& i) {
       display::DecodePicture(i.machine, i.source_buffer, 3, display::kTargetSourceBuffer);
     },
     0,
     0,
     0,
     0},
    {"Load 8",
     {show::StepKind::kLoad, 8},
     [](show::Intro& i) {
       display::DecodePicture(i.machine, i.source_buffer, 8, display::kTargetSourceBuffer);
     },
     0,
     0,
     0,
     0},
};

bool SameEvents(const pc::Record& a, const pc::Record& b, std::string& difference) {
  if (a.events.size() != b.events.size()) {
    difference =
        std::to_string(a.events.size()) + " events against " + std::to_string(b.events.size());
    return false;
  }
  for (std::size_t i = 0; i < a.events.size(); ++i) {
    const pc::Event& x = a.events[i];
    const pc::Event& y = b.events[i];
    if (x.time_ns != y.time_ns || x.kind != y.kind || x.port != y.port || x.value != y.value) {
      difference = "event " + std::to_string(i) + " differs";
      return false;
    }
  }
  return true;
}

TEST(SceneSteps, EachStepIsItsOperationWithItsParameters) {
  for (const StepCase& c : kSteps) {
    SCOPED_TRACE(c.name);
    const AfterStep by_step =
        RunStep([&](show::Intro& intro) { intro.IntroDriver().run_step(c.step); });
    const AfterStep by_operation = RunStep(c.same_as);

    std::string difference;
    EXPECT_TRUE(SameEvents(by_step.record, by_operation.record, difference)) << difference;
    EXPECT_EQ(by_step.dac, by_operation.dac);
    EXPECT_EQ(by_step.source, by_operation.source);
    EXPECT_TRUE(by_step.screen.video == by_operation.screen.video);

    const auto uploads = dac_trace::Uploads(by_step.record);
    ASSERT_EQ(uploads.size(), static_cast<std::size_t>(c.uploads_from_entry_0));
    if (!uploads.empty()) {
      EXPECT_EQ(uploads.back().entries, c.last_upload_entries);
    }
    EXPECT_EQ(by_step.record.retrace_waits, c.retrace_waits);
    EXPECT_EQ(dac_trace::EntryWrites(by_step.record, 1).size(),
              static_cast<std::size_t>(c.writes_to_entry_1));
  }
}

// The parameters themselves, seen on the DAC: the Flash goes to white (63) and
// comes back in four steps; the Relight leaves the ramp on 0..127 and black
// above; a Load changes no colour and puts the picture in the source buffer.
TEST(SceneSteps, WhatEachStepLeaves) {
  const AfterStep flash = RunStep([](show::Intro& i) { i.Flash(); });
  const auto flash_uploads = dac_trace::Uploads(flash.record);
  ASSERT_EQ(flash_uploads.size(), 7u);
  dac_trace::Rgb white;
  white.fill(63);
  EXPECT_EQ(flash_uploads[1].rgb, white) << "level 63";
  EXPECT_EQ(flash_uploads.back().rgb, flash_uploads.front().rgb) << "back where it started";
  for (int s = 2; s < 6; ++s) {
    EXPECT_NE(flash_uploads[s].rgb, flash_uploads.back().rgb) << "step " << s - 1 << " of 4";
  }

  const AfterStep relight = RunStep([](show::Intro& i) { i.Relight(); });
  effect::LightRamp ramp;
  effect::BuildLightRamp(ramp);
  EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), relight.dac.begin()));
  EXPECT_TRUE(std::all_of(relight.dac.begin() + 128 * 3, relight.dac.end() - 3, [](std::uint8_t v) {
    return v == 0;
  })) << "entries 128..254 faded to black";

  const AfterStep load = RunStep([](show::Intro& i) { i.LoadPicture(6); });
  EXPECT_EQ(load.record.port_writes, 0u);
  EXPECT_EQ(load.record.port_reads, 0u);
  std::vector<std::uint8_t> picture(pc::kScreenBytes);
  display::ExpandPicture(display::PictureFile(6), picture.data());
  EXPECT_EQ(load.source, picture);
}

}  // namespace

// The closing's parameters: the picture stays 120 ticks, the fade to black is
// 63 passes and 64 waits, and the credits' grey rises 0..47, one level every
// 2 ticks.
TEST(ClosingSteps, WaitsFadesAndLevels) {
  support::IntroRig rig(RecordedPorts());
  EXPECT_EQ(rig.Run([&] {
    rig.intro.StartUp();
    rig.machine.record().Clear();
    rig.intro.RunClosing();
  }),
            0);
  const pc::Record& record = rig.machine.record();
  const auto first = [&](auto predicate) {
    return std::find_if(record.events.begin(), record.events.end(), predicate);
  };
  // The picture reaches the screen when its scratch block is freed; the fade
  // starts with the first read of the DAC.
  const auto shown = first([](const pc::Event& e) { return e.kind == pc::EventKind::kFree; });
  const auto shown_picture = std::find_if(shown + 1, record.events.end(), [](const pc::Event& e) {
    return e.kind == pc::EventKind::kFree;
  });
  ASSERT_NE(shown_picture, record.events.end()) << "the source buffer, then the picture's block";
  const auto fade = std::find_if(shown_picture, record.events.end(), [](const pc::Event& e) {
    return e.kind == pc::EventKind::kPortWrite && e.port == pc::kDacReadIndexPort;
  });
  ASSERT_NE(fade, record.events.end());
  const double shown_ticks =
      static_cast<double>(fade->time_ns - shown_picture->time_ns) / pc::kTickPeriodNs;
  // WaitTicks(n) lasts more than n - 1 ticks and at most n ticks and a frame.
  EXPECT_GT(shown_ticks, 119.0) << "WaitTicks(120)";
  EXPECT_LE(shown_ticks, 120.3) << "WaitTicks(120)";

  const auto entry_7 = dac_trace::EntryWrites(record, 7);
  ASSERT_EQ(entry_7.size(), 63u + 48u) << "63 fade passes, then 48 credit levels";
  for (int level = 0; level <= 47; ++level) {
    const dac_trace::EntryWrite& w = entry_7[63 + level];
    EXPECT_EQ(w.rgb, (std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(level),
                                                  static_cast<std::uint8_t>(level),
                                                  static_cast<std::uint8_t>(level)}))
        << "level " << level;
    // A wait ends within a display frame (0.26 ticks) of a tick, so from the
    // second one on each lasts 2 ticks give or take a frame.
    if (level >= 2) {
      const double ticks =
          static_cast<double>(w.time_ns - entry_7[62 + level].time_ns) / pc::kTickPeriodNs;
      EXPECT_GE(ticks, 1.7) << "WaitTicks(2) before level " << level;
      EXPECT_LE(ticks, 2.3) << "WaitTicks(2) before level " << level;
    }
  }
  EXPECT_EQ(entry_7[62].retrace_waits_before - entry_7[0].retrace_waits_before, 62)
      << "a retrace wait after each pass of FadeToBlack";
}
