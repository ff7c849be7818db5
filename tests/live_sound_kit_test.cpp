// The sound kit in real time: the No Sound device on a real clock and the audio
// device's own thread on SDL's dummy driver. These take a few seconds each.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/sound_kit.h"
#include "pc/memory_disk.h"
#include "support/real_clock_machine.h"
#include "support/s3m_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRowMs = 5 * 2500.0 / 136;

struct Change {
  Clock::time_point at;
  kit::SongPlace place;
};

// Plays the fixture on a real-clock PC for a while, noting each change of place.
std::vector<Change> PlayFor(support::RealClockMachine& machine, kit::SoundKit& sound,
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
      machine.TickCount();  // the machine's clock catches up and runs the timer
      const kit::SongPlace place = sound.QuerySongPlace();
      if (place != last) changes.push_back({Clock::now(), place});
      last = place;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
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
  kit::SoundOptions options;
  options.device = kit::SoundDevice::kNoSound;
  kit::SoundKit sound(machine, options);
  Clock::time_point started;
  const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(3000), started);
  EXPECT_EQ(sound.device(), kit::SoundDevice::kNoSound);
  ASSERT_GE(changes.size(), 30u);
  ExpectRowsInOrder(changes);
  const double per_row = MsBetween(changes[1].at, changes.back().at) /
                         (changes.back().place.row - changes[1].place.row);
  std::printf("No Sound on a real clock: %.3f ms a row over %d rows (the song's %.3f ms)\n",
              per_row, changes.back().place.row - changes[1].place.row, kRowMs);
  EXPECT_NEAR(per_row, kRowMs, kRowMs * 0.01) << "within 1 %";
}

TEST(LiveSoundKit, DetectionPassesOverSilentAudioDrivers) {
  support::RealClockMachine machine;
  kit::SoundOptions options;
  options.audio_driver = "dummy";
  kit::SoundKit sound(machine, options);
  Clock::time_point started;
  const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(400), started);
  EXPECT_EQ(sound.device(), kit::SoundDevice::kNoSound);
  ExpectRowsInOrder(changes);
}

// The audio device's callback plays on SDL's own thread while this one asks
// where the song is; a ThreadSanitizer build runs this one to show they share
// nothing unguarded.
TEST(LiveSoundKit, AudioThreadPublishesTheRowsHeard) {
  support::RealClockMachine machine;
  kit::SoundOptions options;
  options.device = kit::SoundDevice::kAudio;
  options.audio_driver = "dummy";
  std::atomic<std::uint64_t> frames{0};
  options.sample_sink = [&](std::uint64_t, std::span<const std::int16_t> samples) {
    frames += samples.size() / kit::kChannelsOut;
  };
  kit::SoundKit sound(machine, options);
  Clock::time_point started;
  const auto changes = PlayFor(machine, sound, std::chrono::milliseconds(1500), started);
  EXPECT_EQ(sound.device(), kit::SoundDevice::kAudio);
  EXPECT_GT(sound.audio_latency_ns(), 0u);
  ASSERT_GE(changes.size(), 10u);
  ExpectRowsInOrder(changes);
  // Row 1 is mixed within the first few callbacks but is reported only when its
  // turn to be heard comes, most of a row after the start.
  EXPECT_GT(MsBetween(started, changes[1].at), kRowMs * 0.8);
  EXPECT_GT(frames.load(), 0u);
}

}  // namespace
