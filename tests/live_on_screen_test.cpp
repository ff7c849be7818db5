// What a user sees of the host itself, in real time: the show played again
// with --loop, the warning on the screen as the show starts, the keys'
// messages over the picture, screenshots at 4:3, and the terminal view's
// colours; in a window under Xvfb and in the terminal view under tmux.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "show/closing.h"
#include "support/live_display.h"
#include "support/live_session.h"
#include "support/png_read.h"
#include "support/tmux_pane.h"

namespace {

using namespace std::chrono_literals;

// Pixels of a window capture that are white, as the host's text is, within a
// rectangle of it.
int WhitePixels(const support::Screenshot& shot, int left, int top, int width, int height) {
  int white = 0;
  for (int y = std::max(top, 0); y < std::min(top + height, shot.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(left + width, shot.width); ++x) {
      const std::uint8_t* p = shot.At(x, y);
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
  }
  return white;
}

class LiveWindowShow : public support::LiveDisplayTest {
 protected:
  // Starts the program with a home of its own in the test's directory, whose
  // desktop names a pictures directory there, and waits for its window.
  void Start(const std::vector<std::string>& args) { Start(relief_, args); }
  void Start(support::Child& relief, const std::vector<std::string>& args) {
    std::filesystem::create_directories(cwd_.path() / ".config");
    std::filesystem::create_directories(cwd_.path() / "Pictures");
    std::ofstream(cwd_.path() / ".config/user-dirs.dirs")
        << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    const std::string home = cwd_.path().string();
    ASSERT_TRUE(
        relief.Start(support::ReliefBinary(), args,
                     {"DISPLAY=" + xvfb_.display(), "SDL_AUDIODRIVER=dummy", "HOME=" + home},
                     {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"},
                     cwd_.path()));
    window_ = std::make_unique<support::XWindowProbe>(xvfb_.display());
    ASSERT_TRUE(window_->connected());
    ASSERT_TRUE(window_->FindWindowOf(relief.pid(), 15s))
        << "no window; the program said: " << relief.Stderr();
  }
  bool Key(const std::string& keys) { return window_->Key(xvfb_.display(), keys); }

  support::Child relief_;
  std::unique_ptr<support::XWindowProbe> window_;
};

// Two passes, each shortened by an Escape 0.3 s and 9 s into the run (the
// second pass begins about 8 s in), then Q during the third.
TEST_F(LiveWindowShow, LoopPlaysTheShowAgainUntilQ) {
  if (!DisplayReady()) return;
  Start({"--loop", "--stats", "--keys", "0.3:Escape,9:Escape"});
  std::this_thread::sleep_for(21s);
  ASSERT_TRUE(relief_.Running()) << "the show did not end after its credits";
  ASSERT_TRUE(Key("q"));
  EXPECT_EQ(relief_.Wait(20s), 0) << relief_.Stderr();
  std::smatch passes;
  const std::string stderr_text = relief_.Stderr();
  ASSERT_TRUE(std::regex_search(stderr_text, passes, std::regex("passes=([0-9]+)"))) << stderr_text;
  EXPECT_GE(std::stoi(passes[1]), 3) << "two whole passes, and a third begun";
}

// The warning stands in the middle of the window for the show's first
// seconds, white on a dark box, and is gone later; --gentle shows none.
TEST_F(LiveWindowShow, TheWarningShowsAsTheShowStartsButNotWhenGentle) {
  if (!DisplayReady()) return;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool warned;
  };
  const Case cases[] = {
      {"the show", {"--frames", "1000000"}, true},
      {"the gentle show", {"--frames", "1000000", "--gentle"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Child relief;
    Start(relief, c.args);
    std::this_thread::sleep_for(1500ms);
    const support::Screenshot first = window_->Capture();
    ASSERT_GT(first.width, 0);
    const int middle = WhitePixels(first, 0, first.height / 3, first.width, first.height / 3);
    if (c.warned) {
      EXPECT_GT(middle, 2000) << "the warning's text in the middle of the window";
      std::this_thread::sleep_for(6s);
      const support::Screenshot later = window_->Capture();
      EXPECT_LT(WhitePixels(later, 0, later.height / 3, later.width, later.height / 3), middle / 10)
          << "gone after the first seconds";
    } else {
      EXPECT_LT(middle, 200) << "no warning on the gentle show";
    }
    relief.Signal(SIGTERM);
    relief.Wait(10s);
  }
}

// Volume, mute, pause and F12 say what they did at the top left of the picture;
// the screenshot goes to the pictures directory's relief/ at 4:3.
TEST_F(LiveWindowShow, KeysSayWhatTheyDidAndScreenshotsAreFourByThree) {
  if (!DisplayReady()) return;
  Start({"--frames", "1000000", "--gentle"});
  std::this_thread::sleep_for(1s);
  const auto corner = [&] {
    const support::Screenshot shot = window_->Capture();
    return WhitePixels(shot, 0, 0, shot.width / 2, shot.height / 6);
  };
  const int before = corner();
  struct Step {
    const char* key;
    const char* says;
  } steps[] = {{"minus", "volume 71 %"},
               {"m", "muted"},
               {"Pause", "paused"},
               {"F12", "saved ~/Pictures/..."}};
  for (const Step& step : steps) {
    ASSERT_TRUE(Key(step.key));
    std::this_thread::sleep_for(400ms);
    EXPECT_GT(corner(), before + 150) << step.key << " shows \"" << step.says << "\"";
  }
  const std::filesystem::path shot = cwd_.path() / "Pictures/relief/relief-001.png";
  // The picture is written after the key's message shows, a while later under
  // a sanitizer on a busy machine.
  EXPECT_TRUE(support::WaitFor(
      [&] {
        return relief_.Stderr().find("screenshot saved as " + shot.string()) != std::string::npos;
      },
      15s))
      << relief_.Stderr();
  const host::RgbImage image = png_read::Read(shot.string());
  EXPECT_EQ(image.width * 3, image.height * 4) << image.width << "x" << image.height;
  EXPECT_EQ(image.width, 1600) << "five times mode 13h's width, six times its height";
  ASSERT_TRUE(Key("q"));
  EXPECT_EQ(relief_.Wait(20s), 0) << relief_.Stderr();
}

// The terminal view under tmux.
class LiveTerminalShow : public support::TmuxTest {
 protected:
  // Starts the program in the pane with these options, its standard error and
  // exit code kept in files.
  void StartShow(const std::string& options, const std::string& environment = "") {
    ASSERT_TRUE(StartPane(environment + " SDL_AUDIODRIVER=dummy " + support::Quoted(RELIEF_BINARY) +
                          " --display terminal " + options +
                          " 2> stderr.txt; echo \"relief exit $?\" > exit.txt\n"));
  }
  bool Shows(const std::string& text, std::chrono::seconds limit) {
    return WaitFor([&] { return Pane(false).find(text) != std::string::npos; }, limit);
  }
  static std::string Credit(std::string_view line) {
    line.remove_prefix(line.find_first_not_of(' '));
    return std::string(line);
  }
  std::string LastLine() {
    std::string pane = Pane(false);
    while (!pane.empty() && pane.back() == '\n') pane.pop_back();
    return pane.substr(pane.rfind('\n') + 1);
  }
};

TEST_F(LiveTerminalShow, LoopPlaysTheShowAgainUntilQ) {
  StartShow("--loop");
  ASSERT_TRUE(Shows(support::kHalfBlock, 20s)) << Pane(false) << Read("stderr.txt");
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    Tmux({"send-keys", "-t", "show", "Escape"});
    ASSERT_TRUE(Shows(Credit(show::kCreditLine1), 30s)) << "the credits: " << Pane(false);
    ASSERT_TRUE(Shows(support::kHalfBlock, 30s)) << "the show again: " << Pane(false);
    EXPECT_TRUE(Read("exit.txt").empty());
  }
  Tmux({"send-keys", "-t", "show", "q"});
  ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 20s)) << Pane(false);
  EXPECT_EQ(Read("exit.txt"), "relief exit 0\n") << Read("stderr.txt");
}

TEST_F(LiveTerminalShow, TheWarningShowsAsTheShowStartsButNotWhenGentle) {
  struct Case {
    const char* options;
    bool warned;
  } cases[] = {{"", true}, {"--gentle", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Tmux({"kill-session", "-t", "show"});
    std::filesystem::remove(dir_ / "exit.txt");
    StartShow(std::string("--frames 1000000 ") + c.options);
    ASSERT_TRUE(Shows(support::kHalfBlock, 20s)) << Pane(false) << Read("stderr.txt");
    EXPECT_EQ(Pane(false).find("PHOTOSENSITIVITY WARNING") != std::string::npos, c.warned)
        << Pane(false);
    if (c.warned) {
      EXPECT_TRUE(
          WaitFor([&] { return Pane(false).find("PHOTOSENSITIVITY") == std::string::npos; }, 15s))
          << "gone after the first seconds";
    }
    Tmux({"send-keys", "-t", "show", "q"});
    ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 20s));
  }
}

TEST_F(LiveTerminalShow, KeysSayWhatTheyDidOnTheBottomLine) {
  StartShow("--frames 1000000 --gentle");
  ASSERT_TRUE(Shows(support::kHalfBlock, 20s)) << Pane(false) << Read("stderr.txt");
  struct Step {
    const char* key;
    const char* says;
  } steps[] = {{"-", "volume 71 %"}, {"m", "muted"}, {"C-s", "paused"}};
  for (const Step& step : steps) {
    Tmux({"send-keys", "-t", "show", step.key});
    EXPECT_TRUE(WaitFor([&] { return LastLine().find(step.says) != std::string::npos; }, 5s))
        << step.key << ": " << LastLine();
  }
  Tmux({"send-keys", "-t", "show", "q"});
  ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 20s));
  EXPECT_EQ(Read("exit.txt"), "relief exit 0\n");
}

// --color picks the colours whatever the terminal says; the credits stay on
// the pane after the show, grey on their own black, readable on a light
// terminal as on a dark one.
TEST_F(LiveTerminalShow, ColorChoosesTheColoursAndTheCreditsKeepTheirBlack) {
  StartShow("--color 256 --keys 0.3:Escape", "COLORTERM=truecolor");
  ASSERT_TRUE(Shows(support::kHalfBlock, 20s)) << Pane(false) << Read("stderr.txt");
  const std::string drawn = Pane(true);
  EXPECT_NE(drawn.find("38;5;"), std::string::npos) << "256 colours";
  EXPECT_EQ(drawn.find("38;2;"), std::string::npos) << "no 24-bit colour though announced";
  ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 40s)) << Pane(false);
  EXPECT_EQ(Read("exit.txt"), "relief exit 0\n") << Read("stderr.txt");
  const std::string left = Pane(true);
  const std::size_t credit = left.find(Credit(show::kCreditLine1));
  ASSERT_NE(credit, std::string::npos) << left;
  const std::string line = left.substr(left.rfind('\n', credit) + 1, credit);
  EXPECT_NE(line.find("48;5;16m"), std::string::npos) << "the credits on black: " << line;
}

// Where the view cannot be (standard output a pipe), one line says why, and
// no warning of a show that does not start comes before it.
TEST_F(LiveTerminalShow, ARefusedViewIsOneLine) {
  ASSERT_TRUE(StartPane("clear\n" + support::Quoted(RELIEF_BINARY) +
                        " --display terminal | cat; echo \"relief exit $?\" > exit.txt\n"));
  ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 20s)) << Pane(false);
  std::string pane = Pane(false);
  while (!pane.empty() && (pane.back() == '\n' || pane.back() == ' ')) pane.pop_back();
  EXPECT_EQ(pane, "relief: the terminal view needs a terminal on standard input and output");
}

}  // namespace
