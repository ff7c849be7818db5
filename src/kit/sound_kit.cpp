/*
 * Takes one S3M module from a DOS file to a sound device and back down again. The calls run
 * StartSoundSystem, LoadModuleFile, StartPlayback, StopPlayback, ReleaseModule, StopSoundSystem,
 * and started_, module_ and playing_ record how far that has gone, so that a call out of turn can
 * be refused. Fail, the exit hook, the destructor and StopSoundSystem meet in ShutDown, which
 * reads the same flags to see what is left to undo.
 */
#include "kit/sound_kit.h"

#include <vector>

#include "kit/clocked_devices.h"

namespace kit {

// Its address is the handle callers hold; the calls that take one compare it with module_.
struct Module {
  std::uint32_t file_bytes = 0;
  int orders = 0;
};

namespace {

constexpr int kReadChunkBytes = 16 * 1024;

std::string OpenError(int dos_error) {
  switch (dos_error) {
    case pc::dos_error::kFileNotFound:
      return "File does not exist";
    case pc::dos_error::kPathNotFound:
      return "Path not found";
    case pc::dos_error::kTooManyOpenFiles:
      return "Too many open files";
    case pc::dos_error::kAccessDenied:
      return "Access denied";
    default:
      return "Unable to open file";
  }
}

// Puts the No Sound device in place of null, so the rest of the kit uses device_ without a null
// check.
std::unique_ptr<SoundDevice> OrNoSound(pc::Machine& machine, std::unique_ptr<SoundDevice> device) {
  return device ? std::move(device) : MakeNoSoundDevice(machine);
}

}  // namespace

// kind_ and latency_ns_ are read from device_, which works only because device_ is declared before
// them in the class.
SoundKit::SoundKit(pc::Machine& machine, std::unique_ptr<SoundDevice> device, KitSettings settings)
    : machine_(machine),
      device_(OrNoSound(machine, std::move(device))),
      kind_(device_->kind()),
      latency_ns_(device_->latency_ns()),
      settings_(std::move(settings)) {}

// An empty make_device is not called, since that would throw; null is passed on and becomes No
// Sound. Only the KitSettings part of the options is kept.
SoundKit::SoundKit(pc::Machine& machine, const SoundOptions& options)
    : SoundKit(machine, options.make_device ? options.make_device(machine) : nullptr, options) {}

SoundKit::~SoundKit() {
  // ShutDown also removes the exit hook, whose lambda holds this and must not outlive the kit. Its
  // failure text is dropped here.
  if (started_) ShutDown();
}

// --- The error exit.

void SoundKit::Fail(std::string_view message) {
  // A failure of the shut-down takes precedence: FailShuttingDown does not return, so the message
  // is then never printed.
  const std::string failure = ShutDown();
  if (!failure.empty()) FailShuttingDown(failure);
  machine_.SetVideoMode(pc::kModeText);
  machine_.WriteStandardOutput("MIDAS Error: " + std::string(message) + "\n");
  // Unlike the kit's DOS original, which ended with 0 here, a failure is not
  // reported as success.
  machine_.Exit(1);
}

void SoundKit::FailShuttingDown(const std::string& failure) {
  machine_.SetVideoMode(pc::kModeText);
  machine_.WriteStandardOutput("FATAL MIDAS uninitialization failure: " + failure + "\n");
  machine_.Exit(1);
}

// Playback stops first, because the device draws on the player that is released next. Clearing
// started_ makes a second call skip the player's closing and return an empty failure.
std::string SoundKit::ShutDown() {
  StopPlayer();
  module_.reset();
  player_.Release();
  // The device goes whether or not the player started: the kit's shut-down is
  // the end of the program's sound.
  device_->Close();
  std::string failure;
  if (started_) {
    failure = settings_.fail_stop_with;
    player_.Close();
    machine_.RemoveExitHook(exit_hook_);
    exit_hook_ = 0;
    started_ = false;
  }
  return failure;
}

// --- Set-up: the defaults, then the player opened and the exit hook set.

void SoundKit::SetSoundDefaults() {
  mix_rate_hz_ = kMixRateHz;
}

void SoundKit::StartSoundSystem() {
  if (started_) Fail("Sound system already started");
  // started_ is still false if this fails, so the ShutDown inside Fail does not close a player
  // that never opened.
  if (!player_.Open()) Fail("Out of conventional memory");
  started_ = true;
  ever_started_ = true;
  // Every way out of the program from here on closes the device.
  exit_hook_ = machine_.AddExitHook([this] {
    const std::string failure = ShutDown();
    if (!failure.empty()) FailShuttingDown(failure);
  });
}

// --- Loading a module from a DOS file.

ModuleHandle SoundKit::LoadModuleFile(const char* file_name, ModulePlayer player) {
  if (!started_) Fail("Sound system not started");
  if (module_) Fail("A module is already loaded");
  if (player != ModulePlayer::kS3m) Fail("Unknown module player");

  pc::DosFiles& files = machine_.Files();
  int handle = -1;
  if (const int error = files.Open(file_name, handle)) Fail(OpenError(error));
  std::vector<std::uint8_t> bytes;
  bool too_big = false;
  // The buffer grows by a chunk, then shrinks to what arrived, until a read gives nothing. A
  // 20,000-byte file comes as 16,384, 3,616 and 0 bytes.
  for (;;) {
    const std::size_t at = bytes.size();
    if (at >= settings_.memory_bytes) {
      too_big = true;
      break;
    }
    bytes.resize(at + kReadChunkBytes);
    std::uint32_t read = 0;
    if (files.Read(handle, bytes.data() + at, kReadChunkBytes, read) != 0) {
      // Fail does not return, so the handle has to be closed first.
      files.Close(handle);
      Fail("Unable to read file");
    }
    bytes.resize(at + read);
    if (read == 0) break;
  }
  // The file is closed before anything else is looked at, so that the caller may
  // delete it whatever happens next.
  if (files.Close(handle) != 0) Fail("Unable to close file");
  if (too_big || bytes.size() > settings_.memory_bytes) Fail("Out of conventional memory");

  // The size the module's own data calls for is checked before the player sees the bytes: 0 means
  // no valid module, more than was read means a file cut short.
  const std::uint64_t promised = S3mPromisedBytes(bytes);
  if (promised == 0) Fail("Invalid module file");
  if (promised > bytes.size()) Fail("Unexpected end of file");
  // The failing cases need no break, as Fail never returns.
  switch (player_.Load(bytes)) {
    case PlayerResult::kDone:
      break;
    case PlayerResult::kNoMemory:
      Fail("Out of conventional memory");
    case PlayerResult::kFailed:
      Fail("Invalid module file");
  }
  module_ = std::make_unique<Module>();
  module_->file_bytes = static_cast<std::uint32_t>(bytes.size());
  module_->orders = player_.orders();
  return module_.get();
}

// --- Playback, the song place and the shut-down.

void SoundKit::StartPlayback(ModuleHandle module, int /*extra_channels*/) {
  // Null is tested by itself because it would equal an empty module_.
  if (!module || module != module_.get()) Fail("Invalid module handle");
  if (playing_) Fail("Module already playing");
  switch (player_.Start(mix_rate_hz_)) {
    case PlayerResult::kDone:
      break;
    case PlayerResult::kNoMemory:
      Fail("Out of conventional memory");
    case PlayerResult::kFailed:
      Fail("Unable to start playback");
  }
  // Set before the device starts, so that a shut-down from here on stops both device and player.
  playing_ = true;
  device_->Start(player_);
}

SongPlace SoundKit::QuerySongPlace() {
  return player_.PlaceHeardBy(device_->HeardNs());
}

void SoundKit::StopPlayback(ModuleHandle module) {
  if (!module || module != module_.get()) Fail("Invalid module handle");
  StopPlayer();
}

void SoundKit::StopPlayer() {
  if (!playing_) return;
  // The device stops before the player ends, so it no longer asks for ticks from a song that is
  // over.
  device_->Stop();
  player_.End();
  playing_ = false;
}

void SoundKit::ReleaseModule(ModuleHandle module) {
  if (!module || module != module_.get()) Fail("Invalid module handle");
  if (playing_) StopPlayback(module);
  player_.Release();
  // With module_ empty, the old handle is refused by later calls, and another module may be
  // loaded.
  module_.reset();
}

void SoundKit::StopSoundSystem() {
  if (!started_) return;
  const std::string failure = ShutDown();
  if (!failure.empty()) FailShuttingDown(failure);
}

}  // namespace kit
