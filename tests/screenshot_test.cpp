/*
 * Saves simulated PC screens as PNG files and checks the name chosen, the image size and the
 * pixels. Each test gets an empty directory of its own, fills a display state, saves it, then
 * reads the result back from disk. A failed save is recognised by an empty returned path together
 * with an error text.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/core/screen_pixels.h"
#include "host/window/screenshot.h"
#include "pc/sim_machine.h"
#include "support/png_read.h"

namespace {

namespace fs = std::filesystem;

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps tests running in parallel out of each other's directories.
    dir_ = fs::temp_directory_path() /
           ("relief-shots-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ScreenshotTest, TakesTheFirstFreeNameAndLeavesEveryFileAsItWas) {
  pc::SimMachine machine;
  auto display = std::make_unique<pc::DisplayState>();
  machine.SetVideoMode(pc::kModeGraphics);
  std::vector<std::uint8_t> frame(pc::kScreenBytes);
  // Uses all 256 colour indices; 320 % 256 = 64, so each row starts 64 further on and a shifted
  // row would show.
  for (int i = 0; i < pc::kScreenBytes; ++i) frame[i] = static_cast<std::uint8_t>(i % 256);
  machine.WriteVideo(0, frame.data(), frame.size());
  machine.CopyDisplay(*display);

  // relief-001.png is taken by a file, relief-002.png by a link to a file that
  // does not exist: neither is written through.
  { std::ofstream(dir_ / "relief-001.png") << "keep"; }
  // The link dangles, so fs::exists on it is false although the name is taken; writing through it
  // would create "target".
  fs::create_symlink(dir_ / "target", dir_ / "relief-002.png");

  std::string error;
  const std::string first = host::SaveScreenshot(*display, dir_.string(), error);
  EXPECT_EQ(first, (dir_ / "relief-003.png").string()) << error;
  // The trailing slash must not be doubled in the returned path, which is compared as text.
  const std::string second = host::SaveScreenshot(*display, dir_.string() + "/", error);
  EXPECT_EQ(second, (dir_ / "relief-004.png").string()) << error;

  std::ifstream kept(dir_ / "relief-001.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
  EXPECT_FALSE(fs::exists(dir_ / "target"));

  const host::RgbImage image = png_read::Read(first);
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  EXPECT_TRUE(image.rgb == host::GraphicsImage(*display).rgb) << "the screen through the DAC";
}

TEST_F(ScreenshotTest, TextModeIsShotAt720x400) {
  pc::SimMachine machine;
  auto display = std::make_unique<pc::DisplayState>();
  // No mode has been set, so this copies the machine's start-up screen.
  machine.CopyDisplay(*display);
  std::string error;
  const std::string path = host::SaveScreenshot(*display, dir_.string(), error);
  ASSERT_FALSE(path.empty()) << error;
  const host::RgbImage image = png_read::Read(path);
  EXPECT_EQ(image.width, 720);
  EXPECT_EQ(image.height, 400);
}

TEST_F(ScreenshotTest, ADirectoryThatCannotTakeItGivesAMessage) {
  auto display = std::make_unique<pc::DisplayState>();
  std::string error;
  // "missing" is never created, so the save has to fail.
  EXPECT_EQ(host::SaveScreenshot(*display, (dir_ / "missing").string(), error), "");
  EXPECT_NE(error.find("missing/relief-001.png"), std::string::npos) << error;
}

}  // namespace
