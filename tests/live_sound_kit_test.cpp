// The sound kit in real time: the No Sound device on a real clock and the audio
// device's own thread on SDL's dummy driver. These take a few seconds each.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <SDL.h>

#include "kit/clocked_devices.h"
#include "kit/sdl_audio_device.h"
#include "kit/sound_kit.h"
#include "pc/live_machine.h"
#include "pc/memory_disk.h"
#include "support/real_clock_machine.h"
#include "support/s3m_fixture.h"
#include "support/temp_directory.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRowMs = 5 * 2500.0 / 136;

struct Change {
  Clock::time_point at;
  kit::SongPlace place;
};

// A little of the program's time: the clock moves on and the timer runs.
void Step(support::RealClockMachine& machine) {
  machine.TickCount();
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}
// The live machine's clock moves by what the program spends: a frame.
void Step(pc::LiveMachine& machine) {
  static const std::array<std::uint8_t, pc::kScreenBytes> frame{};
  machine.WriteVideo(0, frame.data(), frame.size());
}

// Plays the fixture on a real-clock PC for a while, noting each change of place.
template <class RealTimeMachine>
std::vector<Change> PlayFor(RealTimeMachine& machine, kit::SoundKit& sound,
                            std::chrono::milliseconds how_long, Clock::time_point& started) {
  auto disk = std::make_unique<pc::MemoryDisk>();
  disk->Put("f.m", support::SongFixture());
  machine.SetFiles(std::move(disk));
  std::vector<Change> changes;
  const int code = machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    auto module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    started = Clock::now();
    sound.StartPlayback(module, 0);
    kit::SongPlace last = sound.QuerySongPlace();
    changes.push_back({started, last});
    while (Clock::now() - started < how_long) {
      Step(machine);
      const kit::SongPlace place = sound.QuerySongPlace();
      if (place != last) changes.push_back({Clock::now(), place});
      last = place;
    }
    sound.StopPlayback(module);
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
  });
  EXPECT_EQ(code, 0) << machine.standard_output();
  return changes;
}

void ExpectRowsInOrder(const std::vector<Change>& changes) {
  for (std::size_t i = 1; i < changes.size(); ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    const kit::SongPlace before = changes[i - 1].place, now = changes[i].place;
    EXPECT_EQ(now.position, before.position) << "still in position 0";
    EXPECT_EQ(now.row, before.row + 1) << "none skipped, none out of order";
  }
}

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

TEST(LiveSoundKit, NoSoundDeviceKeepsTheSongsPaceOnARealClock) {
  support::RealClockMachine machine;
  kit::SoundKit sound(machine, kit::MakeNoSoundDevice(machine));
  Clock::time_point started;
  const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(3000), started);
  EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kNoSound);
  ASSERT_GE(changes.size(), 30u);
  ExpectRowsInOrder(changes);
  const double per_row = MsBetween(changes[1].at, changes.back().at) /
                         (changes.back().place.row - changes[1].place.row);
  std::printf("No Sound on a real clock: %.3f ms a row over %d rows (the song's %.3f ms)\n",
              per_row, changes.back().place.row - changes[1].place.row, kRowMs);
  EXPECT_NEAR(per_row, kRowMs, kRowMs * 0.01) << "within 1 %";
}

TEST(LiveSoundKit, SilentDriversArePassedOverWhenNotAccepted) {
  kit::AudioDeviceSettings settings;
  settings.driver = "dummy";
  settings.accept_silent_drivers = false;
  kit::AudioDeviceOpening opening = kit::OpenAudioDevice(settings);
  EXPECT_EQ(opening.device, nullptr);
  EXPECT_EQ(opening.error, "") << "asked for silence: no failure to report";
  EXPECT_EQ(SDL_WasInit(0), 0u) << "SDL is given back";
}

// The audio device's callback plays on SDL's own thread while this one asks
// where the song is; a ThreadSanitizer build runs this one to show they share
// nothing unguarded.
TEST(LiveSoundKit, AudioThreadPublishesTheRowsHeard) {
  support::RealClockMachine machine;
  kit::AudioDeviceSettings settings;
  settings.driver = "dummy";
  std::atomic<std::uint64_t> frames{0};
  std::atomic<std::uint64_t> sides_differ{0};
  settings.sample_sink = [&](std::uint64_t, std::span<const std::int16_t> samples) {
    frames += samples.size() / kit::kChannelsOut;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
      sides_differ += samples[i] != samples[i + 1];
    }
  };
  kit::AudioDeviceOpening opening = kit::OpenAudioDevice(settings);
  ASSERT_NE(opening.device, nullptr) << opening.error;
  kit::SoundKit sound(machine, std::move(opening.device));
  Clock::time_point started;
  const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(1500), started);
  EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kAudio);
  EXPECT_GT(sound.audio_latency_ns(), 0u);
  ASSERT_GE(changes.size(), 10u);
  ExpectRowsInOrder(changes);
  // Row 1 is mixed within the first few callbacks but is reported only when its
  // turn to be heard comes, most of a row after the start.
  EXPECT_GT(MsBetween(started, changes[1].at), kRowMs * 0.8);
  EXPECT_GT(frames.load(), 0u);
  EXPECT_EQ(sides_differ.load(), 0u) << "the mono module the same on both channels";
}

// Paused, the machine's clock and the song stop together, whichever device
// plays: no row is heard while paused, and on resuming the song goes on from
// the row it stopped at, at its pace, with none skipped to catch up.
TEST(LiveSoundKit, APauseStopsTheSongWithTheClock) {
  struct Case {
    const char* name;
    bool audio;
  } cases[] = {{"No Sound", false}, {"the audio device", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::LiveMachine machine;
    std::unique_ptr<kit::SoundDevice> device;
    if (c.audio) {
      kit::AudioDeviceSettings audio;
      audio.driver = "dummy";
      device = std::move(kit::OpenAudioDevice(audio).device);
      ASSERT_NE(device, nullptr);
    } else {
      device = kit::MakeNoSoundDevice(machine);
    }
    const std::shared_ptr<kit::OutputControls> output = device->controls();
    kit::SoundKit sound(machine, std::move(device));
    constexpr auto kPause = std::chrono::milliseconds(800);
    std::thread host([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      output->SetPaused(true);
      machine.HoldClock();
      std::this_thread::sleep_for(kPause);
      machine.ReleaseClock();
      output->SetPaused(false);
    });
    Clock::time_point started;
    const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(2500), started);
    host.join();
    ExpectRowsInOrder(changes);
    double longest_ms = 0;
    for (std::size_t i = 1; i < changes.size(); ++i) {
      longest_ms = std::max(longest_ms, MsBetween(changes[i - 1].at, changes[i].at));
    }
    EXPECT_GT(longest_ms, 800) << "no row heard while paused";
    EXPECT_LT(longest_ms, 800 + 2 * kRowMs);
    const double rows = changes.back().place.row;
    EXPECT_NEAR(rows, (2500 - 800) / kRowMs, 2.0) << "the pause is not made up for";
  }
}

}  // namespace

namespace {

// What the program wrote on its terminal, standard error included, run in the
// terminal view for its start-up only, with SDL_AUDIODRIVER as given (null:
// unset).
struct TerminalRun {
  int exit_code = -1;
  std::string terminal;
};

TerminalRun RunInTerminalWithDriver(const char* driver) {
  support::TempDirectory dir;
  TerminalRun run;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) {
    if (driver) {
      setenv("SDL_AUDIODRIVER", driver, 1);
    } else {
      unsetenv("SDL_AUDIODRIVER");
    }
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(RELIEF_BINARY, RELIEF_BINARY, "--display", "terminal", "--frames", "0", nullptr);
    _exit(127);
  }
  const auto limit = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (Clock::now() > limit) kill(child, SIGKILL);
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.terminal.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // the program has gone and closed the terminal
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

std::size_t Count(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

// The audio libraries' own complaints never reach the terminal; when no device
// opens, relief says so once, before the terminal view takes the screen.
TEST(LiveSoundKit, NoSoundDeviceIsSaidOnceBeforeTheShow) {
  constexpr std::string_view kSaid = "relief: no sound device can be opened (";
  constexpr std::string_view kViewStarts = "\x1b[?1049h";
  struct Case {
    const char* name;
    const char* driver;
    int said;  // -1: either, as this machine's own audio output allows
  } cases[] = {
      {"a driver that is not there", "no-such-driver", 1},
      {"SDL's silent driver, asked for", "dummy", 0},
      {"this machine's own choice", nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TerminalRun run = RunInTerminalWithDriver(c.driver);
    EXPECT_EQ(run.exit_code, 0) << run.terminal;
    EXPECT_EQ(Count(run.terminal, "ALSA lib"), 0u) << run.terminal;
    const std::size_t said = Count(run.terminal, kSaid);
    if (c.said >= 0) {
      EXPECT_EQ(said, static_cast<std::size_t>(c.said)) << run.terminal;
    }
    EXPECT_LE(said, 1u) << run.terminal;
    if (said == 1) {
      EXPECT_LT(run.terminal.find(kSaid), run.terminal.find(kViewStarts)) << "before the show";
      const std::size_t line_end = run.terminal.find('\n', run.terminal.find(kSaid));
      EXPECT_NE(run.terminal.substr(run.terminal.find(kSaid), line_end).find("plays silently"),
                std::string::npos)
          << run.terminal;
    }
    ASSERT_NE(run.terminal.find(kViewStarts), std::string::npos) << "the view ran";
  }
}
