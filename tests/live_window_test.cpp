// The real program in a window on an X server of the test's own (Xvfb): what it
// draws, how fast it presents frames, its keys and its ways out. Each test
// takes a few seconds of real time.
#include <signal.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "effect/bump_light.h"
#include "host/core/screen_pixels.h"
#include "show/closing.h"
#include "support/live_display.h"
#include "support/live_session.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(thread_sanitizer) || __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

class LiveWindow : public support::LiveDisplayTest {
 protected:
  // Starts the program on the test's display, in a fresh directory of its own,
  // with SDL's silent audio driver: these tests are about the window.
  void Start(support::Child& relief, const std::vector<std::string>& args) {
    ASSERT_TRUE(StartOnDisplay(relief, args, cwd_.path()));
  }

  // Starts the program and waits for its window.
  void StartWithWindow(support::Child& relief, support::XWindowProbe& window,
                       const std::vector<std::string>& args) {
    Start(relief, args);
    ASSERT_TRUE(window.connected());
    ASSERT_TRUE(window.FindWindowOf(relief.pid(), 15s))
        << "no window; the program said: " << relief.Stderr();
  }
};

// Frame cycles that outlast any test: the run ends at the first waiting key.
constexpr const char* kManyFrames = "1000000";

// The light ramp's colours as the window shows them, 8 bits a component.
std::vector<host::Rgb8> RampColours() {
  effect::LightRamp ramp;
  effect::BuildLightRamp(ramp);
  std::vector<host::Rgb8> colours;
  for (int i = 0; i < 128; ++i) {
    colours.push_back({host::Expand6To8(ramp[i * 3]), host::Expand6To8(ramp[i * 3 + 1]),
                       host::Expand6To8(ramp[i * 3 + 2])});
  }
  return colours;
}

bool NearRamp(const std::uint8_t* pixel, const std::vector<host::Rgb8>& ramp) {
  // The final smooth fit blends neighbouring pixels, whose brightness differs
  // little: a blend stays within a few steps of the ramp.
  constexpr int kTolerance = 10;
  return std::ranges::any_of(ramp, [&](const host::Rgb8& c) {
    return std::abs(pixel[0] - c.r) <= kTolerance && std::abs(pixel[1] - c.g) <= kTolerance &&
           std::abs(pixel[2] - c.b) <= kTolerance;
  });
}

bool Black(const std::uint8_t* pixel) {
  return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
}

// Whether the window comes to show a frame with at least `pixels` that are not
// black within the timeout.
bool WaitForLitFrame(support::XWindowProbe& window, int pixels, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const support::Screenshot shot = window.Capture();
    int lit = 0;
    for (std::size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
      if (!Black(&shot.rgb[i]) && ++lit >= pixels) return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The bounds of the pixels that are not black, over one screenshot or several.
struct LitArea {
  int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;

  void Add(const support::Screenshot& image) {
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        if (Black(image.At(x, y))) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // Whether this reaches each edge of the other to within the tolerance.
  bool Reaches(const LitArea& other, int tolerance) const {
    return left <= other.left + tolerance && right >= other.right - tolerance &&
           top <= other.top + tolerance && bottom >= other.bottom - tolerance;
  }
};

// Looks at the window, whose size is width x height, often for up to 8 s, until
// between them the looks have lit all of `whole` (to within 4 pixels) and four
// are kept, 400 ms apart, for their colours. Gives the area lit.
LitArea LookUntilLit(support::XWindowProbe& window, const LitArea& whole, int width, int height,
                     std::vector<support::Screenshot>& kept) {
  LitArea seen;
  const auto give_up = std::chrono::steady_clock::now() + 8s;
  auto next_kept = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < give_up &&
         (kept.size() < 4 || !seen.Reaches(whole, 4))) {
    support::Screenshot shot = window.Capture();
    EXPECT_EQ(shot.width, width);
    EXPECT_EQ(shot.height, height);
    if (shot.width != width || shot.height != height) break;
    seen.Add(shot);
    if (const auto now = std::chrono::steady_clock::now(); now >= next_kept) {
      kept.push_back(std::move(shot));
      next_kept = now + 400ms;
    }
    std::this_thread::sleep_for(20ms);
  }
  return seen;
}

// A number that --stats reports, by its name.
double Stat(const std::string& text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + "=([0-9.]+)"))) return -1;
  return std::stod(match[1]);
}

// Whether any process of the program's process group is left.
bool ProcessGroupGone(pid_t group) {
  return kill(-group, 0) == -1 && errno == ESRCH;
}

TEST_F(LiveWindow, ShowsLitFramesInTheRampsColoursAtFourByThree) {
  support::Child relief;
  support::XWindowProbe window(xvfb_.display());
  StartWithWindow(relief, window, {"--frames", kManyFrames});
  // A window wider than 4:3: the picture is the centred 960x720 of it, with
  // black bars of 120 columns on either side.
  ASSERT_TRUE(window.Resize(1200, 720, 5s));
  // The screen stays black until the program has started up and drawn its
  // first frame, which a slow (sanitized) build takes a while to reach; the
  // frame or two presented while the window takes its new size are let by.
  const int lit_pixels = 960 * 720 / 10;
  ASSERT_TRUE(WaitForLitFrame(window, lit_pixels, 15s))
      << "nothing drawn; the program said: " << relief.Stderr();
  std::this_thread::sleep_for(300ms);
  // The lights go round an ellipse in 256 frames, 3.7 seconds, and light the
  // picture's edges only for a few frames of each round: the window is looked
  // at often, until between them the looks have lit all of the picture. The
  // renderer lights columns 0..317 and rows 0..197 of the 320x200 frame.
  const LitArea whole = {120, 120 + 960 * 318 / 320, 0, 720 * 198 / 200};
  std::vector<support::Screenshot> shots;  // kept for their colours, 400 ms apart
  const LitArea seen = LookUntilLit(window, whole, 1200, 720, shots);
  ASSERT_TRUE(relief.Running()) << "the window was looked at during the show";
  EXPECT_TRUE(seen.Reaches(whole, 4)) << "lit columns " << seen.left << ".." << seen.right
                                      << ", rows " << seen.top << ".." << seen.bottom;
  EXPECT_GE(seen.left, 119) << "the bars stay black";
  EXPECT_LE(seen.right, 1080) << "the bars stay black";
  EXPECT_LE(seen.bottom, whole.bottom + 4) << "the frame's last two rows stay black";
  const auto ramp = RampColours();
  for (std::size_t shot = 0; shot < shots.size(); ++shot) {
    SCOPED_TRACE("shot " + std::to_string(shot));
    const support::Screenshot& image = shots[shot];
    int lit = 0, off_ramp = 0;
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
      if (Black(&image.rgb[i])) continue;
      ++lit;
      if (!NearRamp(&image.rgb[i], ramp)) ++off_ramp;
    }
    EXPECT_GT(lit, lit_pixels) << "the lights are drawn";
    EXPECT_LE(off_ramp, lit / 1000) << "lit pixels show the ramp's colours";
  }
  window.Close();
  EXPECT_EQ(relief.Wait(20s), 0) << relief.Stderr();
}

// Integer scaling keeps 4:3 as whole multiples can: the window opens where 4x
// by 5x of 320x200 fits (1280x1000 on the test's 1280x1024 screen); in a window
// too narrow for that, the picture is 3x by 4x, 960x800, centred on black.
TEST_F(LiveWindow, IntegerScaleShowsWholeMultiplesNearFourByThree) {
  support::Child relief;
  support::XWindowProbe window(xvfb_.display());
  StartWithWindow(relief, window, {"--frames", kManyFrames, "--scale", "integer"});
  int width = 0, height = 0;
  ASSERT_TRUE(window.Size(width, height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1000);
  ASSERT_TRUE(window.Resize(1200, 1000, 5s));
  ASSERT_TRUE(WaitForLitFrame(window, 960 * 800 / 10, 15s))
      << "nothing drawn; the program said: " << relief.Stderr();
  std::this_thread::sleep_for(300ms);
  const LitArea whole = {120, 120 + 3 * 318 - 1, 100, 100 + 4 * 198 - 1};
  std::vector<support::Screenshot> shots;
  const LitArea seen = LookUntilLit(window, whole, 1200, 1000, shots);
  ASSERT_TRUE(relief.Running()) << "the window was looked at during the show";
  EXPECT_TRUE(seen.Reaches(whole, 4)) << "lit columns " << seen.left << ".." << seen.right
                                      << ", rows " << seen.top << ".." << seen.bottom;
  EXPECT_GE(seen.left, 120) << "the bars stay black";
  EXPECT_LE(seen.right, 120 + 960 - 1) << "the bars stay black";
  EXPECT_GE(seen.top, 100) << "the bars stay black";
  EXPECT_LE(seen.bottom, 100 + 800 - 1) << "the bars stay black";
  window.Close();
  EXPECT_EQ(relief.Wait(20s), 0) << relief.Stderr();
}

TEST_F(LiveWindow, PresentsSeventyFramesASecondAtFps70) {
  support::Child relief;
  Start(relief, {"--fps", "70", "--frames", "385", "--stats"});
  ASSERT_EQ(relief.Wait(30s), 0) << relief.Stderr();
  const std::string stats = relief.Stderr();
  SCOPED_TRACE(stats);
  EXPECT_NEAR(Stat(stats, "frames"), 385, 0.5);
  if (kSanitized) {
    // A sanitizer build may compute a frame slower than the cap: it only
    // shows that the cap holds.
    EXPECT_LE(Stat(stats, "real_fps"), 72.0);
    return;
  }
  EXPECT_GE(Stat(stats, "real_seconds"), 5.0);
  EXPECT_NEAR(Stat(stats, "real_fps"), 70.0, 2.0) << "frames seen by the scan-out, in real time";
  EXPECT_NEAR(Stat(stats, "machine_fps"), 70.0, 2.0);
}

TEST_F(LiveWindow, PresentsManyMoreFramesUnlimited) {
  support::Child relief;
  Start(relief, {"--fps", "0", "--stats"});
  std::this_thread::sleep_for(3s);
  relief.Signal(SIGTERM);
  ASSERT_EQ(relief.Wait(30s), 143) << relief.Stderr();
  const std::string stats = relief.Stderr();
  SCOPED_TRACE(stats);
  EXPECT_GT(Stat(stats, "real_seconds"), 1.5);
  // A sanitizer build computes each frame many times slower: there it only
  // shows frames presented.
  EXPECT_GT(Stat(stats, "real_fps"), kSanitized ? 1.0 : 3 * 70.0);
}

TEST_F(LiveWindow, EveryWayOutIsOrderly) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // What ends the run, given the program and its window.
    void (*end)(support::Child&, support::XWindowProbe&, const std::string& display);
    int code;
  };
  const Case cases[] = {
      {"the window closed", {}, [](auto&, auto& w, auto&) { w.Close(); }, 0},
      {"SIGINT", {}, [](auto& r, auto&, auto&) { r.Signal(SIGINT); }, 130},
      {"SIGTERM", {}, [](auto& r, auto&, auto&) { r.Signal(SIGTERM); }, 143},
      {"a key typed",
       {"--frames", kManyFrames},
       [](auto&, auto& w, auto& d) { ASSERT_TRUE(w.Key(d, "space")); },
       0},
      {"a scripted key",
       {"--frames", kManyFrames, "--keys", "1.5:Escape"},
       [](auto&, auto&, auto&) {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Child relief;
    support::XWindowProbe window(xvfb_.display());
    StartWithWindow(relief, window, c.args);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(relief.Running()) << relief.Stderr();
    c.end(relief, window, xvfb_.display());
    EXPECT_EQ(relief.Wait(10s), c.code) << relief.Stderr();
    EXPECT_TRUE(ProcessGroupGone(relief.pid())) << "no process left behind";
    EXPECT_FALSE(fs::exists(cwd_ / "f.m")) << "no scratch file left behind";
    EXPECT_EQ(relief.Stderr().find("relief:"), std::string::npos) << relief.Stderr();
  }
}

TEST_F(LiveWindow, PlaysTheWholeIntroWithSoundAndEndsOnTheCredits) {
  support::Child relief;
  Start(relief, {});
  // About a minute: the show, the closing picture, the fade and the credits.
  ASSERT_EQ(relief.Wait(120s), 0) << relief.Stderr();
  const std::string out = relief.Stdout();
  const std::string credits =
      std::string(show::kCreditLine1) + "\n" + std::string(show::kCreditLine2) + "\n";
  ASSERT_GE(out.size(), credits.size());
  EXPECT_EQ(out.substr(out.size() - credits.size()), credits) << out;
  EXPECT_FALSE(fs::exists(cwd_ / "f.m"));
  EXPECT_EQ(relief.Stderr(), "");
}

TEST_F(LiveWindow, FullscreenKeysBelongToTheHost) {
  support::Child relief;
  support::XWindowProbe window(xvfb_.display());
  // The frame cycles end at the first key that reaches the keyboard buffer.
  StartWithWindow(relief, window, {"--frames", kManyFrames});
  for (const char* keys : {"F11", "alt+Return", "F11"}) {
    SCOPED_TRACE(keys);
    ASSERT_TRUE(window.Key(xvfb_.display(), keys));
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(relief.Running()) << "the key reached the program";
  }
  ASSERT_TRUE(window.Key(xvfb_.display(), "Escape"));
  EXPECT_EQ(relief.Wait(10s), 0) << relief.Stderr();
}

// The command line, and no display at all: no X server needed.
TEST(LiveCommandLine, AnswersEachOptionAndRefusesBadOnesInOneLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* output;  // in standard output (code 0) or standard error
  };
  const Case cases[] = {
      {{"--help"}, 0, "--fps N"},
      {{"--version"}, 0, "relief 0."},
      {{"--bogus"}, 2, "relief: unknown option '--bogus'"},
      {{"--fps", "fast"}, 2, "relief: --fps: 'fast'"},
      {{"--fps"}, 2, "relief: --fps needs a value"},
      {{"--scale", "blurry"}, 2, "relief: --scale: 'blurry'"},
      {{"--keys", "1:NoSuchKey"}, 2, "relief: --keys: unknown key 'NoSuchKey'"},
      {{"extra"}, 2, "relief: unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    support::Child relief;
    ASSERT_TRUE(relief.Start(support::ReliefBinary(), c.args, {}, {"DISPLAY", "WAYLAND_DISPLAY"}));
    ASSERT_EQ(relief.Wait(10s), c.code);
    const std::string output = c.code == 0 ? relief.Stdout() : relief.Stderr();
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    if (c.code != 0) {
      EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
  }
}

TEST(LiveCommandLine, WithoutADisplayNamesTheWaysOutAndExitsTwo) {
  support::Child relief;
  ASSERT_TRUE(relief.Start(support::ReliefBinary(), {}, {},
                           {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"}));
  ASSERT_EQ(relief.Wait(10s), 2);
  const std::string message = relief.Stderr();
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_NE(message.find("no window"), std::string::npos) << message;
  EXPECT_NE(message.find("--display terminal"), std::string::npos) << message;
  EXPECT_NE(message.find("--record"), std::string::npos) << message;
}

}  // namespace
