// The whole show many times over, with keys pressed at random moments and the
// machine at random speeds: every run must end in the closing's exact final
// state. The seed is printed; RELIEF_SOAK_SEED repeats a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "pc/sim_machine.h"
#include "show/closing.h"
#include "support/intro_rig.h"

namespace {

constexpr int kBatches = 5;
constexpr int kRunsPerBatch = 10;

// Text that is not a number parses as 0, which then serves as an ordinary seed. Each batch adds
// its index to this base, so batches 0 to 4 use five neighbouring seeds, and the seed printed by
// batch 3 becomes batch 0's when it is put in the variable.
std::uint64_t BaseSeed() {
  if (const char* text = std::getenv("RELIEF_SOAK_SEED")) return std::strtoull(text, nullptr, 10);
  return 20261222;
}

std::string TextRow(const pc::DisplayState& screen, int row) {
  std::string text;
  for (int column = 0; column < pc::kTextColumns; ++column) {
    text += static_cast<char>(screen.text[row * pc::kTextColumns + column] & 0xFF);
  }
  // In a blank row find_last_not_of finds nothing and returns npos; npos + 1 wraps to 0, so the
  // result is an empty string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

class Soak : public ::testing::TestWithParam<int> {};

TEST_P(Soak, EveryRunEndsOnTheCredits) {
  const std::uint64_t seed = BaseSeed() + GetParam();
  std::printf("soak seed %llu (RELIEF_SOAK_SEED=%llu repeats batch 0 with it)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  const pc::KeyStroke keys[] = {pc::kEscapeKey, {' ', 0x39}, {'a', 0x1E}, {0, 0x48}, {13, 0x1C}};

  for (int run = 0; run < kRunsPerBatch; ++run) {
    pc::MachineSettings settings;
    // The runs of a batch share one generator, and the number of draws depends on each run's key
    // count. Adding, removing or reordering a draw changes this run and those after it, so a seed
    // noted before no longer repeats the same runs.
    settings.port_cost_ns = std::uniform_int_distribution<std::uint64_t>(250, 2000)(random);
    settings.frame_time_ns =
        std::uniform_int_distribution<std::uint64_t>(7'000'000, 28'000'000)(random);
    support::IntroRig rig(settings);
    pc::SimMachine& machine = rig.machine;
    std::string script;
    const int key_count = std::uniform_int_distribution<int>(0, 4)(random);
    for (int k = 0; k < key_count; ++k) {
      // An undisturbed show lasts about 60 s, so times up to 62 s put keys in every phase of it
      // and sometimes after its end. Keys that shorten the show leave later ones unread.
      const std::uint64_t at =
          std::uniform_int_distribution<std::uint64_t>(0, 62'000'000'000)(random);
      const pc::KeyStroke key = keys[std::uniform_int_distribution<int>(0, 4)(random)];
      machine.ScriptKey(at, key);
      script += std::to_string(at / 1e9) + "s:" + std::to_string(key.ascii) + " ";
    }
    SCOPED_TRACE("run " + std::to_string(run) + ", port cost " +
                 std::to_string(settings.port_cost_ns) + " ns, frame time " +
                 std::to_string(settings.frame_time_ns) + " ns, keys " + script);

    ASSERT_EQ(rig.Run([&] { rig.intro.ProgramEntry(); }), 0) << machine.standard_output();
    pc::DisplayState screen;
    machine.CopyDisplay(screen);
    EXPECT_EQ(screen.mode, pc::kModeText);
    EXPECT_EQ(TextRow(screen, 0), show::kCreditLine1);
    EXPECT_EQ(TextRow(screen, 1), show::kCreditLine2);
    EXPECT_EQ(screen.cursor_row, 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(screen.dac[7 * 3 + k], 47);
    EXPECT_EQ(machine.ConsoleAttribute(), 0x07);
    EXPECT_EQ(machine.standard_output(), "");
    int handle = 0;
    EXPECT_EQ(machine.Files().Open("f.m", handle), pc::dos_error::kFileNotFound);
    // Every block the program obtained went back, except the work buffer, which
    // lasts to the end of the program.
    EXPECT_EQ(machine.heap().blocks(), 1u);
    EXPECT_EQ(machine.heap().used(), pc::Heap::Charge(65535));
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, Soak, ::testing::Range(0, kBatches));

}  // namespace
