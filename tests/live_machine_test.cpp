// The live PC on the host's real clock: its costs and waits take real time, by
// sleeping, and keys and exit requests reach it from another thread. Each test
// takes well under a second.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pc/live_machine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the calling thread: a wait that spins spends as much as it waits.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void WriteFrame(pc::Machine& machine) {
  static const std::array<std::uint8_t, pc::kScreenBytes> frame{};
  machine.WriteVideo(0, frame.data(), frame.size());
}

TEST(LiveMachine, FramesTakeTheirFrameTimeAsSleep) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 10'000'000;
  pc::LiveMachine machine(settings);
  double wall_ms = 0, cpu_ms = 0;
  std::int64_t lead_ns = 0;
  ASSERT_EQ(machine.Run([&] {
    const auto start = Clock::now();
    const double cpu = ThreadCpuMs();
    for (int i = 0; i < 30; ++i) WriteFrame(machine);
    wall_ms = MsSince(start);
    cpu_ms = ThreadCpuMs() - cpu;
    lead_ns = static_cast<std::int64_t>(machine.Now() - machine.RealNs());
  }),
            0);
  EXPECT_GE(wall_ms, 29 * 10.0) << "30 frames of 10 ms";
  EXPECT_LT(wall_ms, 30 * 10.0 + 100);
  EXPECT_LT(cpu_ms, wall_ms / 4) << "the machine sleeps, it does not spin";
  EXPECT_LE(std::abs(lead_ns), 2 * static_cast<std::int64_t>(pc::LiveMachine::kSlackNs));
}

TEST(LiveMachine, ClockFollowsRealTimeWhenTheProgramIsSlower) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  pc::LiveMachine machine(settings);
  std::uint64_t after_ns = 0;
  ASSERT_EQ(machine.Run([&] {
    std::this_thread::sleep_for(100ms);
    WriteFrame(machine);
    after_ns = machine.Now();
  }),
            0);
  EXPECT_GE(after_ns, 100'000'000u) << "frames that cost nothing still catch up with real time";
}

TEST(LiveMachine, RetraceWaitsSleepFromRetraceToRetrace) {
  pc::LiveMachine machine;
  double wall_ms = 0, cpu_ms = 0;
  ASSERT_EQ(machine.Run([&] {
    // One wait, then 20 more as display::WaitRetrace makes them.
    auto wait_retrace = [&] {
      while (!(machine.In(pc::kInputStatusPort) & pc::kRetraceBit)) {
      }
      while (machine.In(pc::kInputStatusPort) & pc::kRetraceBit) {
      }
    };
    wait_retrace();
    const auto start = Clock::now();
    const double cpu = ThreadCpuMs();
    for (int i = 0; i < 20; ++i) wait_retrace();
    wall_ms = MsSince(start);
    cpu_ms = ThreadCpuMs() - cpu;
  }),
            0);
  EXPECT_NEAR(wall_ms, 20 * pc::kFramePeriodNs / 1e6, 15.0) << "one display frame each";
  EXPECT_LT(cpu_ms, wall_ms / 4);
  EXPECT_EQ(machine.record().retrace_waits, 21u) << "no retrace missed";
}

TEST(LiveMachine, TickCountFollowsRealTime) {
  pc::LiveMachine machine;
  std::uint32_t ticks = 0;
  ASSERT_EQ(machine.Run([&] {
    const std::uint32_t first = machine.TickCount();
    std::this_thread::sleep_for(550ms);
    ticks = machine.TickCount() - first;
  }),
            0);
  EXPECT_NEAR(ticks, 550 / 54.925, 1.0) << "18.2 ticks a second";
}

TEST(LiveMachine, WaitForAKeySleepsUntilOneIsPressed) {
  pc::LiveMachine machine;
  std::uint8_t first = 0, second = 0;
  double wall_ms = 0, cpu_ms = 0;
  std::thread keyboard([&] {
    std::this_thread::sleep_for(150ms);
    machine.PressKey({0, 0x4B});  // Left: an extended key
  });
  ASSERT_EQ(machine.Run([&] {
    const auto start = Clock::now();
    const double cpu = ThreadCpuMs();
    first = machine.ReadCharacter();
    second = machine.ReadCharacter();
    wall_ms = MsSince(start);
    cpu_ms = ThreadCpuMs() - cpu;
  }),
            0);
  keyboard.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0x4B);
  EXPECT_GE(wall_ms, 140.0);
  EXPECT_LT(wall_ms, 400.0) << "the key wakes the wait";
  EXPECT_LT(cpu_ms, 20.0);
}

TEST(LiveMachine, ScriptedKeyArrivesAtItsMachineTime) {
  pc::LiveMachine machine;
  machine.ScriptKey(200'000'000, pc::kEscapeKey);
  std::uint8_t key = 0;
  std::uint64_t at_ns = 0;
  ASSERT_EQ(machine.Run([&] {
    key = machine.ReadCharacter();
    at_ns = machine.RealNs();
  }),
            0);
  EXPECT_EQ(key, 27);
  EXPECT_GE(at_ns, 200'000'000u);
  EXPECT_LT(at_ns, 300'000'000u);
}

TEST(LiveMachine, ExitRequestEndsAWaitForAKeyThroughTheExitHooks) {
  pc::LiveMachine machine;
  std::atomic<bool> hook_ran{false};
  std::thread host([&] {
    std::this_thread::sleep_for(100ms);
    machine.RequestExit(143);
  });
  const auto start = Clock::now();
  const int code = machine.Run([&] {
    machine.AddExitHook([&] { hook_ran = true; });
    machine.ReadCharacter();
  });
  host.join();
  EXPECT_EQ(code, 143);
  EXPECT_TRUE(hook_ran);
  EXPECT_LT(MsSince(start), 400.0);
}

TEST(LiveMachine, ExitRequestEndsALongFrameSleep) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 5'000'000'000;  // a frame of five seconds
  pc::LiveMachine machine(settings);
  std::thread host([&] {
    std::this_thread::sleep_for(100ms);
    machine.RequestExit(130);
  });
  const auto start = Clock::now();
  const int code = machine.Run([&] { WriteFrame(machine); });
  host.join();
  EXPECT_EQ(code, 130);
  EXPECT_LT(MsSince(start), 1000.0);
}

// The host's scan-out reads the display while the program writes it: each
// copy holds whole frames (copied in or written in place) and whole DAC
// entries, however the entries were written (one port access at a time or as
// a block). Under ThreadSanitizer this is also the check that every access
// takes the display lock.
TEST(LiveMachine, AScanOutFromAnotherThreadSeesWholeFramesAndWholeEntries) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  settings.port_cost_ns = 0;
  pc::LiveMachine machine(settings);
  std::atomic<bool> done{false};
  int copies = 0;
  std::string torn;
  std::thread host([&] {
    auto state = std::make_unique<pc::DisplayState>();
    while (!done.load() && torn.empty()) {
      machine.CopyDisplay(*state);
      ++copies;
      const auto& video = state->video;
      if (std::count(video.begin(), video.end(), video[0]) != pc::kScreenBytes) {
        torn = "half a frame";
      }
      for (int entry = 0; entry < 256; ++entry) {
        const std::uint8_t* rgb = &state->dac[entry * 3];
        if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) torn = "half an entry";
      }
    }
  });
  ASSERT_EQ(machine.Run([&] {
    std::array<std::uint8_t, pc::kScreenBytes> frame{};
    std::array<std::uint8_t, 768> palette{};
    const auto start = Clock::now();
    for (std::uint8_t n = 0; MsSince(start) < 200; ++n) {
      frame.fill(n);
      if (n % 2) {
        machine.WriteVideo(0, frame.data(), frame.size());
      } else {
        machine.WriteVideoFrame([&](std::uint8_t* video) { std::fill_n(video, frame.size(), n); });
      }
      palette.fill(n & 0x3F);
      machine.Out(pc::kDacWriteIndexPort, 0);
      if (n % 2) {
        machine.OutBlock(pc::kDacDataPort, palette.data(), palette.size());
      } else {
        for (const std::uint8_t component : palette) machine.Out(pc::kDacDataPort, component);
      }
    }
  }),
            0);
  done.store(true);
  host.join();
  EXPECT_EQ(torn, "");
  EXPECT_GT(copies, 10);
}

TEST(LiveMachine, TimerRunsAtItsDueTimesWhileTheProgramWaits) {
  pc::LiveMachine machine;
  machine.ScriptKey(300'000'000, pc::kEscapeKey);
  int runs = 0;
  ASSERT_EQ(machine.Run([&] {
    machine.SetTimerHandler(
        [&](std::uint64_t now_ns) {
          ++runs;
          return now_ns + 10'000'000;
        },
        10'000'000);
    machine.ReadCharacter();
  }),
            0);
  EXPECT_NEAR(runs, 30, 2) << "every 10 ms for 300 ms";
}

// A pause stops the machine's clock where it is: the program stops at its next
// frame, and on resuming it goes on at its own pace, with no burst of frames to
// make up for the time paused.
TEST(LiveMachine, APauseStopsTheClockAndResumesWithoutAJump) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 10'000'000;
  pc::LiveMachine machine(settings);
  struct Frame {
    std::uint64_t machine_ns;
    Clock::time_point at;
  };
  std::vector<Frame> frames;
  frames.reserve(100);
  std::uint64_t real_paused_early = 0, real_paused_late = 0;
  std::thread host([&] {
    std::this_thread::sleep_for(150ms);
    machine.HoldClock();
    std::this_thread::sleep_for(20ms);
    real_paused_early = machine.RealNs();
    std::this_thread::sleep_for(280ms);
    real_paused_late = machine.RealNs();
    machine.ReleaseClock();
  });
  const auto start = Clock::now();
  ASSERT_EQ(machine.Run([&] {
    for (int i = 0; i < 40; ++i) {
      WriteFrame(machine);
      frames.push_back({machine.Now(), Clock::now()});
    }
  }),
            0);
  host.join();
  EXPECT_EQ(real_paused_early, real_paused_late) << "real time stands still while paused";
  // The frame that spans the pause, and the frames on either side of it.
  std::size_t gap = 0;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (frames[i].at - frames[i - 1].at > 200ms) gap = i;
  }
  ASSERT_GT(gap, 5u) << "the pause came after some frames";
  ASSERT_LT(gap, frames.size() - 10) << "and before the last";
  EXPECT_EQ(frames[gap].machine_ns - frames[gap - 1].machine_ns, settings.frame_time_ns)
      << "the machine's clock moved one frame across the pause";
  for (std::size_t i = gap + 1; i < gap + 10; ++i) {
    EXPECT_GE(frames[i].at - frames[i - 1].at, 7ms) << "frame " << i << ": no catching up";
  }
  EXPECT_EQ(frames.back().machine_ns, 40 * settings.frame_time_ns);
  EXPECT_GE(MsSince(start), 400 + 300 - 15) << "the pause is added to the run";
}

// The window closed while the machine is paused ends the program at once.
TEST(LiveMachine, ExitRequestEndsAPause) {
  pc::LiveMachine machine;
  std::thread host([&] {
    std::this_thread::sleep_for(50ms);
    machine.HoldClock();
    std::this_thread::sleep_for(100ms);
    machine.RequestExit(0);
  });
  const auto start = Clock::now();
  std::atomic<bool> hook_ran{false};
  const int code = machine.Run([&] {
    machine.AddExitHook([&] { hook_ran = true; });
    for (;;) WriteFrame(machine);
  });
  host.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(hook_ran);
  EXPECT_LT(MsSince(start), 400.0);
}

// The timer and the scripted keys keep machine time: neither runs while paused.
TEST(LiveMachine, TimerAndScriptedKeysWaitWithThePause) {
  pc::LiveMachine machine;
  machine.ScriptKey(200'000'000, pc::kEscapeKey);
  std::atomic<int> runs{0};
  std::thread host([&] {
    std::this_thread::sleep_for(100ms);
    machine.HoldClock();
    std::this_thread::sleep_for(300ms);
    machine.ReleaseClock();
  });
  const auto start = Clock::now();
  double key_ms = 0;
  ASSERT_EQ(machine.Run([&] {
    machine.SetTimerHandler(
        [&](std::uint64_t now_ns) {
          ++runs;
          return now_ns + 10'000'000;
        },
        10'000'000);
    machine.ReadCharacter();
    key_ms = MsSince(start);
  }),
            0);
  host.join();
  EXPECT_GE(key_ms, 200 + 300 - 15) << "the key came at 200 ms of machine time";
  EXPECT_LT(key_ms, 200 + 300 + 100);
  EXPECT_NEAR(runs.load(), 20, 2) << "every 10 ms of machine time, none while paused";
}

// While the host's process is stopped the clock is held: a program that waits
// frames meanwhile waits, and the held time is not the program's.
TEST(LiveMachine, AHeldClockStandsStillAndWaitsWaitForIt) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 10'000'000;
  pc::LiveMachine machine(settings);
  std::atomic<int> frames{0};
  std::thread host([&] {
    while (frames < 5) std::this_thread::sleep_for(1ms);
    machine.HoldClock();
    std::this_thread::sleep_for(200ms);
    machine.ReleaseClock();
  });
  const auto start = Clock::now();
  std::uint64_t real_ns = 0;
  ASSERT_EQ(machine.Run([&] {
    for (int i = 0; i < 20; ++i, ++frames) WriteFrame(machine);
    real_ns = machine.RealNs();
  }),
            0);
  host.join();
  const double wall_ms = MsSince(start);
  EXPECT_GE(wall_ms, 20 * 10.0 + 200) << "the frames waited while the clock was held";
  EXPECT_LT(real_ns, 20 * 10'000'000ull + 60'000'000) << "the held time is not counted";
}

// The user's pause and a suspended job hold the clock each: resumed from one,
// it stays held for the other.
TEST(LiveMachine, HoldsNest) {
  pc::LiveMachine machine;
  machine.HoldClock();
  machine.HoldClock();
  const std::uint64_t held = machine.RealNs();
  machine.ReleaseClock();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(machine.RealNs(), held) << "one hold is left";
  machine.ReleaseClock();
  std::this_thread::sleep_for(20ms);
  EXPECT_GE(machine.RealNs(), held + 15'000'000) << "both released, it runs";
  machine.ReleaseClock();
  std::this_thread::sleep_for(20ms);
  machine.HoldClock();
  const std::uint64_t again = machine.RealNs();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(machine.RealNs(), again) << "a release too many is no hold to come";
}

}  // namespace
