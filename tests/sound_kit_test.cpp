/*
 * Checks that the sound kit keeps the song's pace, reports the row being heard, shuts down however
 * the program ends and scales its output exactly. Most tests run a small program inside a
 * simulated PC: it sets the defaults, starts the sound system, loads "f.m" from a memory disk and
 * plays it, while port reads or video writes move virtual time along. The others drive a player
 * directly, some through a tick feed, on a clock they keep themselves. Samples are caught by a
 * sink or in a filled buffer, and song places are compared with the times at which their rows are
 * due.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/clocked_devices.h"
#include "kit/sound_kit.h"
#include "kit/tick_feed.h"
#include "pc/memory_disk.h"
#include "pc/sim_machine.h"
#include "support/s3m_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kTickMs = 2500.0 / 136;  // one player tick at tempo 136
constexpr double kRowMs = 5 * kTickMs;    // speed 5: 91.9 ms
// Rows of position 8 last nine ticks, 165.4 ms, instead of five. The pace test expects this length
// there and keeps those rows out of its average.
constexpr double kSilentRowMs = 9 * kTickMs;

// A song place and the machine time of the first poll that saw it. The length of a row is the
// difference between two neighbouring entries.
struct Change {
  std::uint64_t time_ns;
  kit::SongPlace place;
};

// A simulated PC with a disk holding the module as "f.m".
struct Rig {
  explicit Rig(std::span<const std::uint8_t> module, pc::MachineSettings settings = {})
      : machine(settings) {
    auto owned = std::make_unique<pc::MemoryDisk>();
    // The machine takes ownership of the disk two lines below. This plain pointer stays so that
    // tests can remove, replace or erase the file and count open ones, and it must not be used
    // after the machine is gone.
    disk = owned.get();
    disk->Put("f.m", module);
    machine.SetFiles(std::move(owned));
  }
  pc::SimMachine machine;
  pc::MemoryDisk* disk;
};

// Polls the song place every 0.1 ms and notes each change. A row lasts at least 91.9 ms, so no row
// can slip by between two polls, and a gap in the list means that the kit itself skipped one. The
// loop stops at 9 * 64 + 2 = 578 entries: 576 rows of the nine positions, then rows 0 and 1 of the
// second round, which also give the last row of position 8 an end time.
TEST(SoundKit, WholeSongInVirtualTimeRunsEveryRowInOrderAtItsPace) {
  pc::MachineSettings settings;
  settings.port_cost_ns = 100'000;  // each poll below moves the clock 0.1 ms
  Rig rig(support::TheTune(), settings);
  kit::SoundKit sound(rig.machine, kit::MakeVirtualDevice(rig.machine, {}));
  std::vector<Change> changes;
  const int code = rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kVirtual);
    kit::ModuleHandle module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    EXPECT_EQ(sound.QuerySongPlace(), (kit::SongPlace{0, 0})) << "before playback";
    sound.StartPlayback(module, 0);
    kit::SongPlace last = sound.QuerySongPlace();
    EXPECT_EQ(last, (kit::SongPlace{0, 0}));
    changes.push_back({rig.machine.Now(), last});
    // Through position 8 and into the song's second time round.
    while (changes.size() < 9 * 64 + 2) {
      // The port is read for its cost alone: it moves the clock on between two queries. The value
      // read is not used.
      rig.machine.In(0x61);
      const kit::SongPlace place = sound.QuerySongPlace();
      if (place != last) changes.push_back({rig.machine.Now(), place});
      last = place;
    }
    sound.StopPlayback(module);
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
  });
  ASSERT_EQ(code, 0) << rig.machine.standard_output();
  ASSERT_EQ(changes.size(), 9u * 64 + 2);

  double total_ms = 0;
  for (std::size_t i = 0; i < 9 * 64; ++i) {
    const kit::SongPlace want = {static_cast<std::uint16_t>(i / 64),
                                 static_cast<std::uint16_t>(i % 64)};
    SCOPED_TRACE("position " + std::to_string(want.position) + " row " + std::to_string(want.row));
    ASSERT_EQ(changes[i].place, want) << "none skipped, none out of order, no early wrap";
    // Entry i + 1 exists even for the last i, 575, because the list holds two entries beyond the
    // nine positions.
    const double ms = (changes[i + 1].time_ns - changes[i].time_ns) / 1e6;
    // A tick's tolerance: the place is published by whole player ticks.
    const double expected = want.position == 8 ? kSilentRowMs : kRowMs;
    EXPECT_NEAR(ms, expected, kTickMs);
    if (want.position < 8) total_ms += ms;
  }
  // Single rows may be off by a whole tick of 18.4 ms, but such errors cancel over 512 rows. The
  // average must therefore be within 0.5 %, about 0.46 ms, which catches a steady drift that the
  // check on each row would let through.
  EXPECT_NEAR(total_ms / (8 * 64), kRowMs, kRowMs * 0.005) << "the pace over positions 0..7";
  EXPECT_EQ(changes[9 * 64].place, (kit::SongPlace{0, 0})) << "after the last position, position 0";
  EXPECT_EQ(changes[9 * 64 + 1].place, (kit::SongPlace{0, 1}));
}

TEST(SoundKit, VirtualDeviceHandsEverySampleToTheSinkInTimeOrder) {
  Rig rig(support::SongFixture());
  std::uint64_t next_ns = 0;
  std::uint64_t frames = 0;
  int loud = 0;
  bool contiguous = true;
  const kit::SampleSink sink = [&](std::uint64_t start_ns, std::span<const std::int16_t> samples) {
    // Each block should start where the one before ended. The end is computed with a division that
    // drops the fraction of a nanosecond, so a difference of 1 ns either way still counts as
    // contiguous. The first block has no predecessor and is not compared.
    if (frames > 0 && (start_ns + 1 < next_ns || start_ns > next_ns + 1)) contiguous = false;
    frames += samples.size() / 2;
    next_ns = start_ns + samples.size() / 2 * 1'000'000'000ull / kit::kMixRateHz;
    // Counts single samples, left and right separately, whose size is above 1000, so that near
    // silence cannot pass for music.
    for (std::int16_t s : samples) loud += std::abs(s) > 1000;
  };
  kit::SoundKit sound(rig.machine, kit::MakeVirtualDevice(rig.machine, sink));
  std::uint64_t started_ns = 0, stopped_ns = 0;
  rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    auto module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    started_ns = rig.machine.Now();
    sound.StartPlayback(module, 0);
    // 140 frames of 1/70 s make about two seconds of playing. The sample count is later compared
    // with the machine time that really passed, so the exact length does not matter.
    for (int i = 0; i < 140; ++i) {
      static const std::uint8_t frame[pc::kScreenBytes] = {};
      rig.machine.WriteVideo(0, frame, sizeof frame);  // 1/70 s each
    }
    stopped_ns = rig.machine.Now();
    sound.StopPlayback(module);
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
  });
  EXPECT_TRUE(contiguous);
  const double expected_frames = (stopped_ns - started_ns) / 1e9 * kit::kMixRateHz;
  EXPECT_NEAR(static_cast<double>(frames), expected_frames, 811) << "within one tick";
  EXPECT_GT(loud, 1000) << "the notes are heard";
}

// Releasing a module that still plays stops it first: nothing more of it is
// heard, the song place stands where it was, and the kit loads and plays a
// module again afterwards.
TEST(SoundKit, ReleasingAPlayingModuleStopsItFirst) {
  Rig rig(support::SongFixture());
  enum Stage { kPlaying, kReleased, kAgain };
  // Picks the counter that the sink adds to. It changes only after ReleaseModule has returned, so
  // sound made during the release still counts as playing, while sound made later, even during the
  // second load, counts against the released stage. It moves to kAgain before StartPlayback so
  // that the first new tick is counted there.
  Stage stage = kPlaying;
  int loud[3] = {0, 0, 0};
  const kit::SampleSink sink = [&](std::uint64_t, std::span<const std::int16_t> samples) {
    for (std::int16_t s : samples) loud[stage] += std::abs(s) > 1000;
  };
  kit::SoundKit sound(rig.machine, kit::MakeVirtualDevice(rig.machine, sink));
  const auto play_a_second = [&] {
    static const std::uint8_t frame[pc::kScreenBytes] = {};
    for (int i = 0; i < 70; ++i) rig.machine.WriteVideo(0, frame, sizeof frame);
  };
  kit::SongPlace released_at{}, after_release{}, again{};
  const int code = rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    kit::ModuleHandle module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    sound.StartPlayback(module, 0);
    play_a_second();
    sound.ReleaseModule(module);
    stage = kReleased;
    released_at = sound.QuerySongPlace();
    play_a_second();
    after_release = sound.QuerySongPlace();
    module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    stage = kAgain;
    sound.StartPlayback(module, 0);
    play_a_second();
    again = sound.QuerySongPlace();
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
  });
  ASSERT_EQ(code, 0) << rig.machine.standard_output();
  EXPECT_GT(loud[kPlaying], 1000) << "the notes are heard while it plays";
  EXPECT_EQ(loud[kReleased], 0) << "nothing once released";
  EXPECT_EQ(after_release, released_at) << "the place stands";
  EXPECT_GT(loud[kAgain], 1000) << "a module loaded again plays";
  EXPECT_NE(again, (kit::SongPlace{0, 0})) << "and its song moves on";
}

struct FailureCase {
  const char* name;
  Bytes file;  // empty: no file at all
  std::uint32_t memory_bytes;
  const char* output;
};

TEST(SoundKit, LoadFailuresEndThroughTheKitsErrorExit) {
  const Bytes song = support::SongFixture();
  // The fixture's last sample ends at its last byte, so dropping 100 bytes cuts into that sample
  // and leaves the header and tables whole.
  const Bytes cut_sample(song.begin(), song.end() - 100);
  // 0x70 bytes keep the complete 0x60-byte header and only 16 bytes of what follows. The module is
  // recognised as valid, and reading then runs off the end, hence "Unexpected end of file" and not
  // "Invalid module file".
  const Bytes cut_tables(song.begin(), song.begin() + 0x70);
  Bytes garbage(song.size());
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37);
  Bytes other_type = song;
  other_type[0x1D] = 17;
  const FailureCase cases[] = {
      {"no file", {}, 256 * 1024, "MIDAS Error: File does not exist\n"},
      {"garbage", garbage, 256 * 1024, "MIDAS Error: Invalid module file\n"},
      {"empty", Bytes{0}, 256 * 1024, "MIDAS Error: Invalid module file\n"},
      {"not type 16", other_type, 256 * 1024, "MIDAS Error: Invalid module file\n"},
      {"last sample cut", cut_sample, 256 * 1024, "MIDAS Error: Unexpected end of file\n"},
      {"tables cut", cut_tables, 256 * 1024, "MIDAS Error: Unexpected end of file\n"},
      {"too big", song, 2000, "MIDAS Error: Out of conventional memory\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The rig stores whatever the case holds, and the next two lines correct the two special
    // cases. An empty vector means that the file is removed; a single zero byte is a marker for a
    // file that exists with length 0, since the empty vector is already taken.
    Rig rig(c.file);
    if (c.file.empty()) rig.disk->Remove("f.m");
    if (c.file == Bytes{0}) rig.disk->Put("f.m", {});
    kit::SoundOptions options;
    options.memory_bytes = c.memory_bytes;
    kit::SoundKit sound(rig.machine, options);
    bool returned = false;
    const int code = rig.machine.Run([&] {
      // Starting from graphics mode gives the later check its meaning: text mode at the end shows
      // that the error exit switched the screen back.
      rig.machine.SetVideoMode(pc::kModeGraphics);
      sound.SetSoundDefaults();
      sound.StartSoundSystem();
      sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
      // Reached only if the load returns. A failed load ends the program from inside the call, so
      // callers need no check of the handle for failure.
      returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_EQ(code, 1) << "a failure is not reported as success";
    EXPECT_EQ(rig.machine.standard_output(), c.output);
    pc::DisplayState display;
    rig.machine.CopyDisplay(display);
    EXPECT_EQ(display.mode, pc::kModeText);
    EXPECT_FALSE(sound.started()) << "the kit shut down what it started";
    EXPECT_EQ(rig.disk->open_files(), 0) << "the file was closed";
  }
}

TEST(SoundKit, TheFileIsClosedBeforeTheLoaderReturns) {
  Rig rig(support::SongFixture());
  kit::SoundKit sound(rig.machine);
  rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    EXPECT_EQ(rig.disk->open_files(), 0);
    EXPECT_EQ(rig.disk->Erase("f.m"), 0) << "the caller may delete it";
  });
}

// fail_stop_with makes the kit's shutdown fail. In the first case the program reaches
// StopSoundSystem normally. In the second the load fails, its error exit shuts the kit down, and
// that fails in turn. The output must then be the fatal line alone, without the message about the
// missing file, and the kit must still count as stopped.
TEST(SoundKit, FailureWhileShuttingDownIsFatal) {
  struct Case {
    const char* name;
    bool load_missing;
  } cases[] = {{"in StopSoundSystem", false}, {"after another failure", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(support::SongFixture());
    if (c.load_missing) rig.disk->Remove("f.m");
    kit::SoundOptions options;
    options.fail_stop_with = "Timer not restored";
    kit::SoundKit sound(rig.machine, options);
    const int code = rig.machine.Run([&] {
      sound.SetSoundDefaults();
      sound.StartSoundSystem();
      auto module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
      sound.StartPlayback(module, 0);
      sound.StopPlayback(module);
      sound.ReleaseModule(module);
      sound.StopSoundSystem();
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(rig.machine.standard_output(),
              "FATAL MIDAS uninitialization failure: Timer not restored\n");
    EXPECT_FALSE(sound.started());
  }
}

// Each case leaves while the song is playing, without StopPlayback, ReleaseModule or
// StopSoundSystem. That playing() and started() are false afterwards is therefore the work of the
// shutdown that runs as the program ends, and the case's exit code and output must come through it
// unchanged.
TEST(SoundKit, EveryWayOutShutsTheKitDown) {
  struct Case {
    const char* name;
    int code;
    std::function<void(pc::Machine&)> leave;
    const char* output;
  } cases[] = {
      {"runtime error", 5, [](pc::Machine& m) { m.RuntimeError(5, "Erase(f.m)"); },
       "Runtime error 005 at Erase(f.m).\n"},
      {"exit", 0, [](pc::Machine& m) { m.Exit(0); }, ""},
      {"window closed", 0,
       [](pc::Machine& m) {
         m.RequestExit(0);
         m.KeyWaiting();
       },
       ""},
      {"program returns", 0, [](pc::Machine&) {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(support::SongFixture());
    kit::SoundKit sound(rig.machine);
    const int code = rig.machine.Run([&] {
      sound.SetSoundDefaults();
      sound.StartSoundSystem();
      sound.StartPlayback(sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m), 0);
      c.leave(rig.machine);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(rig.machine.standard_output(), c.output);
    EXPECT_FALSE(sound.playing());
    EXPECT_FALSE(sound.started());
  }
}

TEST(SoundKit, NoSoundDeviceKeepsThePace) {
  Rig rig(support::SongFixture());
  kit::SoundKit sound(rig.machine, kit::MakeNoSoundDevice(rig.machine));
  kit::SongPlace at_one_second;
  rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    sound.StartPlayback(sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m), 0);
    static const std::uint8_t frame[pc::kScreenBytes] = {};
    // Seventy frames of 1/70 s make one second: 1000 / 91.9 = 10.9, so rows 0 to 9 are over and
    // row 10 is under way.
    for (int i = 0; i < 70; ++i) rig.machine.WriteVideo(0, frame, sizeof frame);
    at_one_second = sound.QuerySongPlace();
  });
  EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kNoSound);
  // One second holds 10.9 rows.
  EXPECT_EQ(at_one_second, (kit::SongPlace{0, 10}));
}

// A device that renders when the test says, each tick stamped with the time
// the test gives, and that has heard up to the time the test sets.
class SteppedDevice : public kit::SoundDevice {
 public:
  kit::DeviceKind kind() const override { return kit::DeviceKind::kAudio; }
  void Start(kit::Player& player) override { player_ = &player; }
  void Stop() override { player_ = nullptr; }
  std::uint64_t HeardNs() const override { return heard_ns; }
  // After Stop, or before Start, the pointer is null and the assertion fails instead of calling
  // through it. It fails as well when the player has no tick to give.
  void Render(std::uint64_t at_ns) { ASSERT_TRUE(player_ && player_->RenderTick(at_ns)); }
  std::uint64_t heard_ns = 0;

 private:
  kit::Player* player_ = nullptr;
};

// Each row start is stamped with the time it will be heard; the place changes
// when that time comes, not when the row is rendered.
TEST(SoundKit, ThePlaceIsTheLatestRowStartHeard) {
  Rig rig(support::SongFixture());
  auto owned = std::make_unique<SteppedDevice>();
  // The reference is taken before the pointer is moved into the kit. The kit owns the device from
  // then on, so the reference may be used only while the kit lives.
  SteppedDevice& device = *owned;
  kit::SoundKit sound(rig.machine, std::move(owned));
  constexpr std::uint64_t kTickNs = 1000;
  constexpr std::uint64_t kFirstHeardNs = 50'000;  // a latency of 50 ticks
  struct Case {
    const char* name;
    std::uint64_t heard_ns;
    kit::SongPlace place;
  };
  // Row n starts at 50,000 + n * 5,000 ns, five ticks of 1,000 ns each. Row 1 is thus due at
  // 55,000 and row 2 at 60,000, and 59,999 still belongs to row 1. Before anything is heard the
  // place is already 0, 0. Past the end it stays at the last row rendered, row 19, due at 145,000.
  const Case cases[] = {
      {"nothing heard yet", kFirstHeardNs - 1, {0, 0}},
      {"row 0 heard", kFirstHeardNs, {0, 0}},
      {"the last tick of row 0", kFirstHeardNs + 4 * kTickNs, {0, 0}},
      {"row 1 at its time", kFirstHeardNs + 5 * kTickNs, {0, 1}},
      {"between rows 1 and 2", kFirstHeardNs + 10 * kTickNs - 1, {0, 1}},
      {"row 2", kFirstHeardNs + 10 * kTickNs, {0, 2}},
      {"long after the last tick rendered", ~std::uint64_t{0}, {0, 19}},
  };
  rig.machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    sound.StartPlayback(sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m), 0);
    // Twenty rows of five ticks rendered ahead of what is heard.
    for (std::uint64_t tick = 0; tick < 100; ++tick) device.Render(kFirstHeardNs + tick * kTickNs);
    for (const Case& c : cases) {
      device.heard_ns = c.heard_ns;
      EXPECT_EQ(sound.QuerySongPlace(), c.place) << c.name;
    }
  });
  EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kAudio);
}

// A player that plays elsewhere (the web page's, in its audio thread) feeds
// the row clock with the rows it reports; when its output is held, the rows it
// told of from then on are taken back and noted again at their later times.
TEST(SoundKit, RowsNotedFromElsewhereAreHeardAtTheirTimesAndCanBeTakenBack) {
  kit::Player player;
  ASSERT_TRUE(player.Open());
  ASSERT_EQ(player.Load(support::SongFixture()), kit::PlayerResult::kDone);
  ASSERT_EQ(player.Start(kit::kMixRateHz), kit::PlayerResult::kDone);
  // Rows 0 to 9 are noted at 1000, 1100 and so on to 1900. Taking back from 1350 removes rows 4 to
  // 9, the first of them at 1400, and leaves the four rows 0 to 3.
  for (std::uint16_t row = 0; row < 10; ++row) player.NoteRowStart(1000 + row * 100, {0, row});
  // Held from 1350 on for 10000: rows 4 to 9 come again, later by the hold.
  player.ForgetRowStartsFrom(1350);
  EXPECT_EQ(player.rows_started(), 4u);
  for (std::uint16_t row = 4; row < 10; ++row) {
    // Row 4 returns at 11,400, which is its old 1,400 plus the hold of 10,000. Until then row 3
    // stays the latest row heard, as the case at 5000 shows.
    player.NoteRowStart(11'000 + row * 100, {0, row});
  }
  struct Case {
    const char* name;
    std::uint64_t now_ns;
    kit::SongPlace place;
  };
  const Case cases[] = {
      {"before the first row", 999, {0, 0}}, {"row 3, before the hold", 1300, {0, 3}},
      {"during the hold", 5000, {0, 3}},     {"row 4 after the hold", 11'400, {0, 4}},
      {"the last row", 20'000, {0, 9}},
  };
  for (const Case& c : cases) EXPECT_EQ(player.PlaceHeardBy(c.now_ns), c.place) << c.name;
  // This empties the row list, so it has to come after the cases above. With no row left the place
  // falls back to 0, 0.
  player.ForgetRowStartsFrom(0);
  EXPECT_EQ(player.PlaceHeardBy(20'000), (kit::SongPlace{0, 0})) << "all taken back";
  player.End();
}

// A module whose master volume has the stereo bit clear plays the same mix on
// both channels; with the bit set the channels' pans are kept (every channel
// here at pan 7, just left of centre).
TEST(SoundKit, MonoModulePlaysTheSameOnBothChannels) {
  const Bytes fixture = support::SongFixture();
  Bytes stereo_fixture = fixture;
  stereo_fixture[0x33] |= 0x80;
  const auto tune = support::TheTune();
  struct Case {
    const char* name;
    Bytes module;
    bool stereo;
  } cases[] = {
      {"the committed tune", Bytes(tune.begin(), tune.end()), false},
      {"the fixture", fixture, false},
      {"the fixture with the stereo bit set", stereo_fixture, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(kit::S3mIsStereo(c.module), c.stereo);
    Rig rig(c.module);
    std::uint64_t frames = 0, differing = 0, left_sum = 0, right_sum = 0;
    const kit::SampleSink sink = [&](std::uint64_t, std::span<const std::int16_t> samples) {
      for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        ++frames;
        differing += samples[i] != samples[i + 1];
        // abs works on the sample widened to int, so even -32768 gives 32768 without overflow. The
        // sums are 64 bits wide and have ample room for three seconds.
        left_sum += static_cast<std::uint64_t>(std::abs(samples[i]));
        right_sum += static_cast<std::uint64_t>(std::abs(samples[i + 1]));
      }
    };
    kit::SoundKit sound(rig.machine, kit::MakeVirtualDevice(rig.machine, sink));
    rig.machine.Run([&] {
      sound.SetSoundDefaults();
      sound.StartSoundSystem();
      auto module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
      sound.StartPlayback(module, 0);
      static const std::uint8_t frame[pc::kScreenBytes] = {};
      for (int i = 0; i < 3 * 70; ++i) rig.machine.WriteVideo(0, frame, sizeof frame);
      sound.StopPlayback(module);
      sound.ReleaseModule(module);
      sound.StopSoundSystem();
    });
    ASSERT_GT(frames, 3u * 44'000);
    ASSERT_GT(left_sum, frames * 100) << "the notes are heard";
    if (c.stereo) {
      EXPECT_GT(differing, frames / 4) << "the sides differ wherever a note sounds";
      EXPECT_GT(left_sum, right_sum) << "pan 7 is left of centre";
    } else {
      EXPECT_EQ(differing, 0u) << "left and right sample for sample";
    }
  }
}

// An audio device's buffers from the fixture, at 512 frames each, on a clock
// the test keeps.
struct FedPlayer {
  // The player must be opened, loaded and started, in that order, before the feed gets it. The
  // checks are EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor. The destructor undoes the steps in reverse: End, Release, Close.
  FedPlayer() {
    const Bytes module = support::SongFixture();
    EXPECT_TRUE(player.Open());
    EXPECT_EQ(player.Load(module), kit::PlayerResult::kDone);
    EXPECT_EQ(player.Start(kit::kMixRateHz), kit::PlayerResult::kDone);
    feed.Start(player);
  }
  ~FedPlayer() {
    player.End();
    player.Release();
    player.Close();
  }
  // One buffer, heard at the buffer's place on the test's clock.
  std::vector<std::int16_t> Fill() {
    // The buffer starts out filled with ones, not zeros. A feed that left samples unwritten would
    // otherwise look as if it had played silence, and the pause test could not tell the two apart.
    std::vector<std::int16_t> buffer(kFrames * kit::kChannelsOut, 1);
    feed.Fill(buffer.data(), kFrames, kit::kMixRateHz, clock_ns, controls);
    clock_ns += kFrames * 1'000'000'000ull / kit::kMixRateHz;
    return buffer;
  }
  static constexpr int kFrames = 512;
  kit::Player player;
  kit::TickFeed feed;
  kit::OutputControls controls;
  std::uint64_t clock_ns = 0;
};

// A row that starts with a tick inside a device's buffer is heard at the
// tick's own first frame, not at the buffer's start: the song place the show
// reads moves on when the row is heard.
TEST(SoundKit, ARowStartingInsideABufferIsHeardAtItsOwnFrame) {
  // 200 buffers of 512 frames are 102,400 frames. The reference collects only ticks that start
  // before that frame, so the fed player has rendered each row start compared below.
  constexpr int kBuffers = 200;
  constexpr std::uint64_t kTotalFrames = std::uint64_t{kBuffers} * FedPlayer::kFrames;
  // The ticks' first frames, counted by rendering the ticks one after another,
  // each noted as heard at its first frame's index.
  kit::Player reference;
  const Bytes module = support::SongFixture();
  ASSERT_TRUE(reference.Open());
  ASSERT_EQ(reference.Load(module), kit::PlayerResult::kDone);
  ASSERT_EQ(reference.Start(kit::kMixRateHz), kit::PlayerResult::kDone);
  std::vector<std::uint64_t> tick_frames;
  for (std::uint64_t frame = 0; frame < kTotalFrames;) {
    tick_frames.push_back(frame);
    // The reference is given frame numbers as its times, so its PlaceHeardBy is asked in frames,
    // while the fed player's is asked in nanoseconds. ns_of_frame converts between the two.
    const auto tick = reference.RenderTick(frame);
    ASSERT_TRUE(tick && !tick->empty());
    frame += tick->size() / kit::kChannelsOut;
  }
  FedPlayer fed;
  for (int i = 0; i < kBuffers; ++i) fed.Fill();
  const auto ns_of_frame = [](std::uint64_t frame) {
    return frame * 1'000'000'000ull / kit::kMixRateHz;
  };
  // Within a microsecond of the frame (a frame is 22.7 µs): the fed clock's
  // nanoseconds are rounded down a buffer at a time.
  constexpr std::uint64_t kSlackNs = 1000;
  int rows_inside = 0;
  for (const std::uint64_t frame : tick_frames) {
    // The first tick has no frame before it: frame - 1 would wrap round to the largest value and
    // ask for the latest row of all.
    if (frame == 0) continue;
    const kit::SongPlace row = reference.PlaceHeardBy(frame);
    if (row == reference.PlaceHeardBy(frame - 1)) continue;  // no row starts with this tick
    // Only a row off a buffer boundary can tell the tick's own frame from the buffer's start. With
    // ticks of 810 frames, row 1 starts at frame 4050, which is 466 frames into its buffer;
    // stamped with the buffer's start it would be due over 10 ms early.
    if (frame % FedPlayer::kFrames != 0) ++rows_inside;
    SCOPED_TRACE("row starting at frame " + std::to_string(frame));
    EXPECT_EQ(fed.player.PlaceHeardBy(ns_of_frame(frame) + kSlackNs), row);
    EXPECT_NE(fed.player.PlaceHeardBy(ns_of_frame(frame) - kSlackNs), row) << "not before";
  }
  EXPECT_GT(rows_inside, 5) << "rows that start inside a buffer";
  reference.End();
  reference.Release();
  reference.Close();
}

// While the output is paused the player is asked for nothing: silence is
// played, the song's place stands still, and on resuming the song goes on from
// the very sample it stopped at.
TEST(SoundKit, APausedAudioOutputHoldsTheSongAndLosesNothing) {
  // Both players yield 40 buffers of music, the paused one as 10 and 30 around 50 silent ones. Ten
  // buffers are 5120 frames, or six ticks of 810 and 260 frames of the seventh, so the pause falls
  // inside a tick. The rest of that tick has to be kept and played first on resuming, or the
  // comparison fails.
  FedPlayer reference, paused;
  std::vector<std::int16_t> expected, heard;
  for (int i = 0; i < 40; ++i) {
    const auto buffer = reference.Fill();
    expected.insert(expected.end(), buffer.begin(), buffer.end());
  }
  for (int i = 0; i < 10; ++i) {
    const auto buffer = paused.Fill();
    heard.insert(heard.end(), buffer.begin(), buffer.end());
  }
  paused.controls.SetPaused(true);
  // Asking for the largest possible time gives the last row rendered so far, whenever it is due.
  // If it is unchanged after the pause, no new row was rendered meanwhile.
  const kit::SongPlace before = paused.player.PlaceHeardBy(~std::uint64_t{0});
  for (int i = 0; i < 50; ++i) {
    const auto buffer = paused.Fill();
    ASSERT_EQ(std::ranges::count(buffer, 0), static_cast<long>(buffer.size()))
        << "buffer " << i << " while paused is silent";
  }
  EXPECT_EQ(paused.player.PlaceHeardBy(~std::uint64_t{0}), before) << "no row rendered";
  // The clock ran on through the silent buffers, so this is the time of the first buffer after the
  // pause. One nanosecond earlier the place must still be the one from before it.
  const std::uint64_t resumed_ns = paused.clock_ns;
  paused.controls.SetPaused(false);
  for (int i = 0; i < 30; ++i) {
    const auto buffer = paused.Fill();
    heard.insert(heard.end(), buffer.begin(), buffer.end());
  }
  EXPECT_TRUE(heard == expected) << "the same sound, the pause cut out";
  ASSERT_GT(std::ranges::count_if(expected, [](std::int16_t v) { return v != 0; }), 1000)
      << "the notes are heard";
  const kit::SongPlace after = paused.player.PlaceHeardBy(~std::uint64_t{0});
  EXPECT_EQ(reference.player.PlaceHeardBy(~std::uint64_t{0}), after);
  EXPECT_EQ(paused.player.PlaceHeardBy(resumed_ns - 1), before)
      << "the rows after the pause are heard after it";
}

// One step is 3 dB, and the gain is a fraction of 65536: step 1 gives 65536 * 10^(-3/20) = 46396,
// about 71 %. Step 14 is silence instead of 42 dB down, and steps outside 0 to 14 are treated as
// the nearer end. Muting makes the gain 0 but leaves the reported volume at 100, so the setting
// survives it.
TEST(SoundKit, VolumeAndMuteScaleTheOutput) {
  struct Case {
    const char* name;
    int step;
    bool muted;
    std::uint32_t gain_q16;
    int percent;
  } cases[] = {
      {"full", 0, false, 65536, 100},
      {"3 dB down", 1, false, 46396, 71},
      {"6 dB down: half the amplitude", 2, false, 32846, 50},
      {"39 dB down, the softest", 13, false, 735, 1},
      {"silence", 14, false, 0, 0},
      {"muted", 0, true, 0, 100},
      {"below the softest is silence", 40, false, 0, 0},
      {"above full is full", -3, false, 65536, 100},
  };
  FedPlayer reference;
  const auto unscaled = reference.Fill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::OutputControls controls;
    controls.SetVolumeStep(c.step);
    controls.SetMuted(c.muted);
    EXPECT_EQ(controls.gain_q16(), c.gain_q16);
    EXPECT_EQ(controls.volume(), c.percent);
    // Each case takes a fresh player, so that its first buffer holds the same music as the
    // reference's first.
    FedPlayer fed;
    fed.controls.SetVolumeStep(c.step);
    fed.controls.SetMuted(c.muted);
    const auto scaled = fed.Fill();
    for (std::size_t i = 0; i < scaled.size(); ++i) {
      // The product fits 32 bits even at full gain: -32768 * 65536 is exactly the lowest 32-bit
      // value.
      ASSERT_EQ(scaled[i],
                static_cast<std::int16_t>(unscaled[i] * std::int32_t(c.gain_q16) / 65536))
          << "sample " << i;
    }
  }
  std::int16_t extremes[] = {32767, -32768, 1000, -1};
  // 8192 / 65536 is one eighth, and fractions are cut toward zero: 32767 / 8 = 4095.875 gives
  // 4095, and -1 / 8 gives 0. Scaling by an arithmetic right shift would round down and turn that
  // -1 into -1 again, a faint offset where there should be silence.
  kit::ScaleSamples(extremes, 8192);
  EXPECT_EQ(extremes[0], 4095);
  EXPECT_EQ(extremes[1], -4096);
  EXPECT_EQ(extremes[2], 125);
  EXPECT_EQ(extremes[3], 0);
}

TEST(S3mPromisedBytes, CountsTablesPatternsAndSamples) {
  const Bytes song = support::SongFixture();
  EXPECT_EQ(kit::S3mPromisedBytes(song), song.size()) << "the last sample ends at the last byte";
  Bytes longer = song;
  longer.resize(song.size() + 64);
  EXPECT_EQ(kit::S3mPromisedBytes(longer), song.size()) << "trailing bytes are allowed";
  // 0x5F bytes are one short of the 0x60-byte header, so nothing can be counted and the answer is
  // 0.
  EXPECT_EQ(kit::S3mPromisedBytes(Bytes(song.begin(), song.begin() + 0x5F)), 0u);
  const auto tune = support::TheTune();
  EXPECT_EQ(kit::S3mPromisedBytes(tune), tune.size());
}

}  // namespace
