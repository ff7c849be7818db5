/*
 * Checks how long timing::WaitTicks runs and what ends it, using the simulated machine's own clock
 * and key queue. GoogleTest builds a new fixture, and so a new machine, for each test, but within
 * a test the clock, retrace count and unread keys carry over from one wait to the next. Wait
 * therefore reports differences, and the order of key presses and waits matters.
 */
#include <gtest/gtest.h>

#include "pc/bios_ticks.h"
#include "pc/sim_machine.h"
#include "timing/tick_wait.h"

namespace {

class TickWaitTest : public ::testing::Test {
 protected:
  // The ull suffix keeps the product in 64 bits: noon is 43,200,000,000,000 ns.
  explicit TickWaitTest(std::uint64_t start_ns = 12ull * 3600 * 1'000'000'000)
      : machine_([start_ns] {
          pc::MachineSettings settings;
          settings.start_time_of_day_ns = start_ns;
          return settings;
        }()) {}
  // How long WaitTicks(ticks) takes, and how many retrace waits it made.
  std::pair<double, std::uint64_t> Wait(std::int32_t ticks) {
    const std::uint64_t start = machine_.Now();
    const std::uint64_t waits = machine_.record().retrace_waits;
    timing::WaitTicks(machine_, ticks);
    return {static_cast<double>(machine_.Now() - start), machine_.record().retrace_waits - waits};
  }
  pc::SimMachine machine_;
};

TEST_F(TickWaitTest, ZeroOrLessWaitsOneDisplayFrame) {
  for (int ticks : {0, -5}) {
    SCOPED_TRACE(ticks);
    EXPECT_EQ(Wait(ticks).second, 1u);
  }
}

TEST_F(TickWaitTest, WaitingEscapeEndsAtTheFirstPollAndIsTaken) {
  machine_.PressKey(pc::kEscapeKey);
  // Zero retraces means the keyboard is polled before the first retrace wait.
  EXPECT_EQ(Wait(120), std::make_pair(0.0, std::uint64_t{0}));
  EXPECT_FALSE(machine_.KeyWaiting());
}

TEST_F(TickWaitTest, OtherKeysAreDroppedOnePerPoll) {
  machine_.PressKey({'a', 0x1E});
  const auto [ns, waits] = Wait(10);
  EXPECT_FALSE(machine_.KeyWaiting());
  // The first of the ten ticks may already be partly over, so only nine full periods are certain.
  EXPECT_GT(ns, 9 * pc::kTickPeriodNs);

  machine_.PressKey({'b', 0x30});
  machine_.PressKey(pc::kEscapeKey);
  EXPECT_EQ(Wait(120).second, 1u) << "the letter is dropped, Escape ends the next poll";
}

TEST_F(TickWaitTest, ExtendedKeyIsReadOnTwoPollsAndScanCode27EndsTheWait) {
  machine_.PressKey({0, 0x48});  // Up: 0, then 72
  const auto [ns, waits] = Wait(3);
  EXPECT_FALSE(machine_.KeyWaiting());
  // Had the 0 or the 72 ended the wait, there would have been no retrace or just one.
  EXPECT_GT(waits, 2u);

  machine_.PressKey({0, 27});
  EXPECT_EQ(Wait(120).second, 1u) << "0 on the first poll, 27 on the second";
}

TEST_F(TickWaitTest, EscapeDuringTheWaitEndsItWithinAFrame) {
  const std::uint64_t press = machine_.Now() + 1'000'000'000;
  machine_.ScriptKey(press, pc::kEscapeKey);
  // Left alone, 120 ticks last over six seconds, so stopping near the one-second press must be the
  // key's doing.
  timing::WaitTicks(machine_, 120);
  EXPECT_GE(machine_.Now(), press);
  EXPECT_LE(machine_.Now(), press + pc::kFramePeriodNs + pc::kRetraceNs);
}

TEST_F(TickWaitTest, NTicksLastBetweenNMinusOneAndNPeriodsPlusAFrame) {
  for (int ticks : {1, 2, 7, 120}) {
    for (int phase = 0; phase < 6; ++phase) {
      SCOPED_TRACE("ticks " + std::to_string(ticks) + " phase " + std::to_string(phase));
      const auto [ns, waits] = Wait(ticks);
      // For one tick the lower bound is 0, as the next tick may be due at once.
      EXPECT_GE(ns, (ticks - 1) * pc::kTickPeriodNs);
      EXPECT_LE(ns, ticks * pc::kTickPeriodNs + pc::kFramePeriodNs + pc::kRetraceNs);
      // Move to another place within a tick period for the next case.
      machine_.Idle(machine_.Now() + 9'000'000);
    }
  }
}

class MidnightTickWaitTest : public TickWaitTest {
 protected:
  // Two seconds before the day ends, so a wait of 120 ticks runs past midnight.
  MidnightTickWaitTest() : TickWaitTest(pc::kBiosDayNs - 2'000'000'000) {}
};

TEST_F(MidnightTickWaitTest, WaitAcrossMidnightEndsAfterItsTicks) {
  const std::uint32_t before = machine_.TickCount();
  const auto [ns, waits] = Wait(120);
  // Proves the wait really crossed the reset; otherwise the bounds below would test only an
  // ordinary wait.
  EXPECT_LT(machine_.TickCount(), before) << "the count went back to 0 on the way";
  EXPECT_GE(ns, 119 * pc::kTickPeriodNs);
  EXPECT_LE(ns, 120 * pc::kTickPeriodNs + pc::kFramePeriodNs + pc::kRetraceNs);
}

}  // namespace
