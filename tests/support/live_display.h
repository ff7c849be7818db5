#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/live_session.h"
#include "support/temp_directory.h"

namespace support {

// The fixture of the Live tests that run the program in a window: each test has
// an X server of its own (a fresh Xvfb, so that no window, grab or lost client
// of one test reaches the next) and a fresh directory to run the program in.
// Skipped where Xvfb is not installed.
class LiveDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    switch (xvfb_.Start(reason)) {
      case Xvfb::Outcome::kStarted:
        break;
      case Xvfb::Outcome::kNotInstalled:
        GTEST_SKIP() << reason;
      case Xvfb::Outcome::kFailed:
        FAIL() << reason;
    }
    ASSERT_FALSE(cwd_.path().empty()) << "no directory for the program";
  }

  // Whether the base SetUp left the test to run: a derived SetUp returns at once
  // when it did not.
  bool DisplayReady() const { return !IsSkipped() && !HasFatalFailure(); }

  // Starts program (the one under test, or one that starts it: strace, sh) with
  // args on the test's display and SDL's audio driver audio_driver, in cwd; the
  // host's own Wayland display and video driver are taken away from it.
  bool StartOnDisplay(Child& child, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::string& audio_driver = "dummy",
                      const std::string& program = ReliefBinary()) {
    return child.Start(program, args,
                       {"DISPLAY=" + xvfb_.display(), "SDL_AUDIODRIVER=" + audio_driver},
                       {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, cwd);
  }

  Xvfb xvfb_;
  TempDirectory cwd_;
};

}  // namespace support
