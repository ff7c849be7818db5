/*
 * Puts one fuzz input through the picture decoder or the sound kit on a simulated PC and returns
 * the first promise that broke, worded as what should have held. The decode check keeps one
 * machine and its static buffers across calls, so calls must not overlap and each has to reset
 * what it compares. The kit check builds a fresh machine, disk and kit per input, gathers
 * observations through callbacks while the program runs, and judges them once Run has returned its
 * exit code.
 */
#include "fuzz/fuzz_checks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "display/picture.h"
#include "display/screen.h"
#include "kit/clocked_devices.h"
#include "kit/sound_kit.h"
#include "pc/memory_disk.h"
#include "pc/sim_machine.h"

namespace fuzz {
namespace {

// One machine for every decode, in mode 13h with a SourceBuffer, as the show has.
struct DecodeRig {
  pc::SimMachine machine{Settings()};
  std::uint8_t* source = nullptr;
  DecodeRig() {
    machine.SetVideoMode(pc::kModeGraphics);
    source = machine.GetMem(display::kFrameBufferBytes, "GetMem(SourceBuffer)");
  }
  static pc::MachineSettings Settings() {
    pc::MachineSettings settings;
    settings.frame_time_ns = 0;
    return settings;
  }
};

// The messages the kit has for a module file it cannot load or play.
constexpr std::string_view kKitMessages[] = {
    "File does not exist",        "Invalid module file",      "Unexpected end of file",
    "Out of conventional memory", "Unable to start playback",
};

constexpr std::uint64_t kPlayStepNs = 100'000'000;
constexpr int kPlaySteps = 30;  // three seconds of the song
const std::uint32_t kKitMemoryBytes = kit::SoundOptions{}.memory_bytes;

}  // namespace

std::string CheckDecodePicture(std::span<const std::uint8_t> file) {
  static DecodeRig rig;
  constexpr int kPixels = pc::kScreenBytes;
  const std::size_t size = file.size();

  static std::array<std::uint8_t, kPixels> pixels;
  // The array is static, so without this the previous input's pixels would stand where this one's
  // data stops, and the comparison at the end would fail.
  pixels.fill(0);
  const display::PictureExpansion e = display::ExpandPicture(file, pixels.data());
  if (e.pixels < 0 || e.pixels > kPixels) return "0 to 64000 pixels";
  // A file shorter than the data offset may still report that offset, hence the larger of the two.
  if (e.next_byte > std::max(size, display::kPictureDataOffset)) return "stops within the file";
  // One unread byte is tolerated: with 1000 bytes and too few pixels, stopping at 999 passes and
  // at 998 fails.
  if (e.pixels < kPixels && size > display::kPictureDataOffset && e.next_byte + 1 < size) {
    return "stops short of 64000 pixels only at the end of the data";
  }

  // The whole decode, to the screen or the SourceBuffer: the expanded pixels, then
  // 0 for those the data did not reach; the heap as it was.
  const int target = size % 2 ? display::kTargetScreen : display::kTargetSourceBuffer;
  // Measured against the level before the call, not zero, because the rig's SourceBuffer stays
  // allocated.
  const auto heap_used = rig.machine.heap().used();
  rig.machine.record().Clear();
  display::DecodePictureFile(rig.machine, rig.source, file, target);
  if (rig.machine.heap().used() != heap_used) return "the scratch block is released";
  const std::uint8_t* result = rig.source;
  static pc::DisplayState display_state;
  if (target == display::kTargetScreen) {
    rig.machine.CopyDisplay(display_state);
    result = display_state.video.data();
  }
  if (std::memcmp(result, pixels.data(), kPixels) != 0) return "the target holds the picture";
  return {};
}

std::string CheckKitLoad(std::span<const std::uint8_t> file) {
  pc::SimMachine machine;
  auto owned_disk = std::make_unique<pc::MemoryDisk>();
  // The machine takes ownership below; this reference serves the checks made after the run.
  pc::MemoryDisk& disk = *owned_disk;
  disk.Put("f.m", file);
  machine.SetFiles(std::move(owned_disk));

  bool samples_in_order = true;
  std::uint64_t next_sample_ns = 0;
  const kit::SampleSink sink = [&](std::uint64_t start_ns, std::span<const std::int16_t> samples) {
    // Zero means no block has come yet. The end time is rounded down to a nanosecond, so one
    // either way is allowed: if 5000 is expected, 4999 to 5001 pass.
    if (next_sample_ns && (start_ns + 1 < next_sample_ns || start_ns > next_sample_ns + 1)) {
      samples_in_order = false;
    }
    next_sample_ns = start_ns + samples.size() / kit::kChannelsOut * 1'000'000'000ull /
                                    static_cast<std::uint64_t>(kit::kMixRateHz);
  };
  kit::SoundKit sound(machine, kit::MakeVirtualDevice(machine, sink));

  std::string output;
  bool kit_down_at_report = true;
  bool text_mode_at_report = true;
  machine.SetStandardOutputSink([&](std::string_view text) {
    output += text;
    // The state is taken at the moment of the write, since by the end of the run it would no
    // longer show the order. The flags only ever fall, so a later good write can't hide a bad one.
    kit_down_at_report = kit_down_at_report && !sound.started() && !sound.playing();
    pc::DisplayState display_state;
    machine.CopyDisplay(display_state);
    text_mode_at_report = text_mode_at_report && display_state.mode == pc::kModeText;
  });

  enum class Stage { kSetUp, kLoading, kStarting, kPlaying, kStopped };
  // An error exit leaves the program midway, so the last value set tells which call ended it.
  Stage stage = Stage::kSetUp;
  std::string broken;
  const int code = machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    stage = Stage::kLoading;
    kit::ModuleHandle module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    stage = Stage::kStarting;
    sound.StartPlayback(module, 0);
    stage = Stage::kPlaying;
    // A broken promise ends the loop but not the program, so the shut-down below still runs.
    for (int step = 0; step < kPlaySteps && broken.empty(); ++step) {
      machine.Idle(machine.Now() + kPlayStepNs);
      if (sound.QuerySongPlace().row >= 64) broken = "an S3M row is 0 to 63";
    }
    sound.StopPlayback(module);
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
    stage = Stage::kStopped;
  });
  if (!broken.empty()) return broken;
  if (sound.started() || sound.playing()) return "the kit is shut down at the end";
  if (disk.open_files() != 0) return "the loader closes f.m";
  const auto left = disk.Contents("f.m");
  if (!left || !std::equal(left->begin(), left->end(), file.begin(), file.end())) {
    return "the kit leaves f.m as it was";
  }

  // What the kit must say of a file it cannot take, before libxmp sees it.
  const std::uint64_t promised = kit::S3mPromisedBytes(file);
  std::string_view must_fail;
  // Size is tested first, so an oversized file must report memory whatever its header promises.
  // Otherwise 4000 bytes that promise 5000 must report an unexpected end.
  if (file.size() > kKitMemoryBytes) {
    must_fail = "Out of conventional memory";
  } else if (promised == 0) {
    must_fail = "Invalid module file";
  } else if (promised > file.size()) {
    must_fail = "Unexpected end of file";
  }

  if (code == 0) {
    if (!must_fail.empty()) return "fails with " + std::string(must_fail);
    if (stage != Stage::kStopped) return "a program that returns has run to its end";
    if (!output.empty()) return "nothing on standard output after a good load";
    if (!samples_in_order) return "the samples follow each other in time";
    return {};
  }
  if (code != 1) return "the kit's error exit gives exit code 1";
  if (stage != Stage::kLoading && stage != Stage::kStarting) {
    return "only loading and starting fail";
  }
  constexpr std::string_view kPrefix = "MIDAS Error: ";
  if (!output.starts_with(kPrefix) || !output.ends_with('\n') ||
      std::count(output.begin(), output.end(), '\n') != 1) {
    return "one line, \"MIDAS Error: \" and the message";
  }
  // The checks above guarantee the prefix and a newline, so the length can't wrap. "Invalid module
  // file" with both is 33 characters, and 33 - 13 - 1 leaves its 19.
  const std::string_view message =
      std::string_view(output).substr(kPrefix.size(), output.size() - kPrefix.size() - 1);
  if (std::find(std::begin(kKitMessages), std::end(kKitMessages), message) ==
      std::end(kKitMessages)) {
    return "one of the kit's messages";
  }
  // With no required message, a failure with any listed one is accepted.
  if (!must_fail.empty() && message != must_fail) return "fails with " + std::string(must_fail);
  if (!kit_down_at_report) return "the kit is shut down before its report";
  if (!text_mode_at_report) return "the report is made in text mode";
  return {};
}

}  // namespace fuzz
