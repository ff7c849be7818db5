#include "kit/sound_kit.h"

#include <SDL.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "pc/sim_machine.h"

namespace kit {

struct Module {
  std::uint32_t file_bytes = 0;
  int orders = 0;
};

struct SoundKit::Player {
  xmp_context context = nullptr;
  // What the last tick played; one side renders at a time.
  xmp_frame_info info{};
};

struct SoundKit::AudioDevice {
  SDL_AudioDeviceID id = 0;
  bool own_subsystem = false;
  SDL_AudioSpec obtained{};
  // The rest of the last tick, still to be handed to the device.
  const std::int16_t* pending = nullptr;
  int pending_frames = 0;
};

namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr int kReadChunkBytes = 16 * 1024;
constexpr std::uint64_t kHeardTimeMask = (1ull << 40) - 1;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

// Gives back the audio subsystem the kit started; when no other part of the
// program uses SDL (the terminal view, the recorder), SDL itself too, so that
// what it keeps for the process (hints, its own threads' state) goes with it.
void QuitOwnAudio(bool audio_started) {
  if (audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

// SDL's drivers that play into nothing: detection takes No Sound instead, whose
// pace follows the machine's clock and not a driver's sleep.
bool IsSilentDriver(const char* name) {
  return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "disk") == 0);
}

}  // namespace

const char* SoundDeviceName(SoundDevice device) {
  switch (device) {
    case SoundDevice::kDetect:
      return "detect";
    case SoundDevice::kVirtual:
      return "virtual";
    case SoundDevice::kAudio:
      return "audio";
    case SoundDevice::kNoSound:
      return "No Sound";
  }
  return "?";
}

SoundKit::SoundKit(pc::Machine& machine, SoundOptions options)
    : machine_(machine), options_(std::move(options)), epoch_ns_(SteadyNs()) {}

SoundKit::~SoundKit() {
  if (started_) ShutDown();
}

std::uint64_t SoundKit::SteadyMicros() const {
  return static_cast<std::uint64_t>(SteadyNs() - epoch_ns_) / 1000;
}

// --- The error exit.

void SoundKit::Fail(std::string_view message) {
  const std::string failure = ShutDown();
  machine_.SetVideoMode(pc::kModeText);
  if (failure.empty()) {
    machine_.WriteStandardOutput("MIDAS Error: " + std::string(message) + "\n");
  } else {
    machine_.WriteStandardOutput("FATAL MIDAS uninitialization failure: " + failure + "\n");
  }
  // Unlike the kit's DOS original, which ended with 0 here, a failure is not
  // reported as success.
  machine_.Exit(1);
}

std::string SoundKit::ShutDown() {
  StopPlayer();
  if (module_) {
    xmp_release_module(player_->context);
    module_.reset();
  }
  std::string failure;
  if (started_) {
    failure = options_.fail_stop_with;
    CloseAudioDevice();
    xmp_free_context(player_->context);
    player_.reset();
    machine_.RemoveExitHook(exit_hook_);
    exit_hook_ = 0;
    started_ = false;
  }
  return failure;
}

// --- 1, 2: set-up.

void SoundKit::SetSoundDefaults() {
  mix_rate_hz_ = kMixRateHz;
  requested_ = options_.device;
}

void SoundKit::StartSoundSystem() {
  if (started_) Fail("Sound system already started");
  auto player = std::make_unique<Player>();
  player->context = xmp_create_context();
  if (!player->context) Fail("Out of conventional memory");
  player_ = std::move(player);
  started_ = true;
  // Every way out of the program from here on closes the device.
  exit_hook_ = machine_.AddExitHook([this] {
    const std::string failure = ShutDown();
    if (!failure.empty()) {
      machine_.SetVideoMode(pc::kModeText);
      machine_.WriteStandardOutput("FATAL MIDAS uninitialization failure: " + failure + "\n");
      machine_.Exit(1);
    }
  });

  std::string error;
  switch (requested_) {
    case SoundDevice::kDetect:
      if (dynamic_cast<pc::SimMachine*>(&machine_)) {
        device_ = SoundDevice::kVirtual;
      } else {
        device_ = OpenAudioDevice(true, error) ? SoundDevice::kAudio : SoundDevice::kNoSound;
      }
      break;
    case SoundDevice::kAudio:
      if (!OpenAudioDevice(false, error)) Fail("Unable to open the audio device: " + error);
      device_ = SoundDevice::kAudio;
      break;
    default:
      device_ = requested_;
      break;
  }
}

bool SoundKit::OpenAudioDevice(bool detecting, std::string& error) {
  auto audio = std::make_unique<AudioDevice>();
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (!options_.audio_driver.empty()) {
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, options_.audio_driver.c_str(),
                              SDL_HINT_OVERRIDE);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      QuitOwnAudio(false);
      return false;
    }
    audio->own_subsystem = true;
  }
  const auto give_up = [&](const char* why) {
    error = why;
    if (audio->own_subsystem) QuitOwnAudio(true);
    return false;
  };
  if (detecting && IsSilentDriver(SDL_GetCurrentAudioDriver())) {
    return give_up("a silent audio driver");
  }
  SDL_AudioSpec want{};
  want.freq = mix_rate_hz_;
  want.format = AUDIO_S16SYS;
  want.channels = kChannelsOut;
  want.samples = static_cast<Uint16>(options_.audio_buffer_frames);
  want.callback = &SoundKit::FillAudio;
  want.userdata = this;
  // SDL converts whatever the device wants from this format.
  audio->id = SDL_OpenAudioDevice(nullptr, 0, &want, &audio->obtained, 0);
  if (audio->id == 0) return give_up(SDL_GetError());
  // What the callback mixes is heard once the buffer queued before it has
  // played: one buffer later.
  latency_ns_ = std::uint64_t{audio->obtained.samples} * kNsPerSecond / audio->obtained.freq;
  audio_ = std::move(audio);
  return true;
}

void SoundKit::CloseAudioDevice() {
  if (!audio_) return;
  SDL_CloseAudioDevice(audio_->id);
  if (audio_->own_subsystem) QuitOwnAudio(true);
  audio_.reset();
}

// --- 3: loading.

ModuleHandle SoundKit::LoadModuleFile(const char* file_name, ModulePlayer player) {
  if (!started_) Fail("Sound system not started");
  if (module_) Fail("A module is already loaded");
  if (player != ModulePlayer::kS3m) Fail("Unknown module player");

  pc::DosFiles& files = machine_.Files();
  int handle = -1;
  if (const int error = files.Open(file_name, handle)) Fail(OpenError(error));
  std::vector<std::uint8_t> bytes;
  bool too_big = false;
  for (;;) {
    const std::size_t at = bytes.size();
    if (at >= options_.memory_bytes) {
      too_big = true;
      break;
    }
    bytes.resize(at + kReadChunkBytes);
    std::uint32_t read = 0;
    if (files.Read(handle, bytes.data() + at, kReadChunkBytes, read) != 0) {
      files.Close(handle);
      Fail("Unable to read file");
    }
    bytes.resize(at + read);
    if (read == 0) break;
  }
  // The file is closed before anything else is looked at, so that the caller may
  // delete it whatever happens next.
  if (files.Close(handle) != 0) Fail("Unable to close file");
  if (too_big || bytes.size() > options_.memory_bytes) Fail("Out of conventional memory");

  const std::uint64_t promised = S3mPromisedBytes(bytes);
  if (promised == 0) Fail("Invalid module file");
  if (promised > bytes.size()) Fail("Unexpected end of file");
  const int result =
      xmp_load_module_from_memory(player_->context, bytes.data(), static_cast<long>(bytes.size()));
  if (result == -XMP_ERROR_SYSTEM) Fail("Out of conventional memory");
  if (result != 0) Fail("Invalid module file");

  xmp_module_info info{};
  xmp_get_module_info(player_->context, &info);
  module_ = std::make_unique<Module>();
  module_->file_bytes = static_cast<std::uint32_t>(bytes.size());
  module_->orders = info.mod ? info.mod->len : 0;
  return module_.get();
}

// --- 4..8: playback and shut-down.

void SoundKit::StartPlayback(ModuleHandle module, int /*extra_channels*/) {
  if (!module || module != module_.get()) Fail("Invalid module handle");
  if (playing_) Fail("Module already playing");
  const int result = xmp_start_player(player_->context, mix_rate_hz_, 0);
  if (result == -XMP_ERROR_SYSTEM) Fail("Out of conventional memory");
  if (result != 0) Fail("Unable to start playback");
  place_.store(0, std::memory_order_release);
  row_start_count_.store(0, std::memory_order_release);
  frames_rendered_ = 0;
  playing_ = true;
  if (audio_) {
    audio_->pending = nullptr;
    audio_->pending_frames = 0;
    // Unpausing takes the device's lock: what was set above is seen by the
    // callback.
    SDL_PauseAudioDevice(audio_->id, 0);
  } else {
    start_ns_ = machine_.Now();
    machine_.SetTimerHandler([this](std::uint64_t due_ns) { return OnTimer(due_ns); }, start_ns_);
  }
}

SongPlace SoundKit::QuerySongPlace() {
  if (device_ != SoundDevice::kAudio) {
    return UnpackSongPlace(place_.load(std::memory_order_acquire));
  }
  // The latest row start already heard; rows mixed ahead are not heard yet.
  const std::uint64_t now_us = SteadyMicros();
  const std::uint64_t count = row_start_count_.load(std::memory_order_acquire);
  const std::uint64_t oldest = count > kRowStarts ? count - kRowStarts : 0;
  for (std::uint64_t i = count; i > oldest; --i) {
    const std::uint64_t entry = row_starts_[(i - 1) % kRowStarts].load(std::memory_order_acquire);
    if ((entry >> 24) <= now_us) {
      const std::uint32_t place = static_cast<std::uint32_t>(entry & 0xFFFFFF);
      const SongPlace heard = {static_cast<std::uint16_t>(place >> 12),
                               static_cast<std::uint16_t>(place & 0xFFF)};
      place_.store(PackSongPlace(heard), std::memory_order_release);
      return heard;
    }
  }
  return UnpackSongPlace(place_.load(std::memory_order_acquire));
}

void SoundKit::StopPlayback(ModuleHandle module) {
  if (!module || module != module_.get()) Fail("Invalid module handle");
  StopPlayer();
}

void SoundKit::StopPlayer() {
  if (!playing_) return;
  if (audio_) {
    // Pausing waits for a callback under way: the player is the show's again.
    SDL_PauseAudioDevice(audio_->id, 1);
  } else {
    machine_.ClearTimerHandler();
  }
  xmp_end_player(player_->context);
  playing_ = false;
}

void SoundKit::ReleaseModule(ModuleHandle module) {
  if (!module || module != module_.get()) Fail("Invalid module handle");
  if (playing_) StopPlayback(module);
  xmp_release_module(player_->context);
  module_.reset();
}

void SoundKit::StopSoundSystem() {
  if (!started_) return;
  const std::string failure = ShutDown();
  if (!failure.empty()) {
    machine_.SetVideoMode(pc::kModeText);
    machine_.WriteStandardOutput("FATAL MIDAS uninitialization failure: " + failure + "\n");
    machine_.Exit(1);
  }
}

// --- The players' sides.

std::uint64_t SoundKit::OnTimer(std::uint64_t due_ns) {
  xmp_frame_info& info = player_->info;
  if (xmp_play_frame(player_->context) != 0) {
    // Nothing more to play: keep the timer's slot at a tick's pace.
    return due_ns + kNsPerSecond / 50;
  }
  xmp_get_frame_info(player_->context, &info);
  if (info.frame == 0) {
    place_.store(
        PackSongPlace({static_cast<std::uint16_t>(info.pos), static_cast<std::uint16_t>(info.row)}),
        std::memory_order_release);
  }
  const int frames = info.buffer_size / (kChannelsOut * 2);
  if (device_ == SoundDevice::kVirtual && options_.sample_sink) {
    options_.sample_sink(due_ns, {static_cast<const std::int16_t*>(info.buffer),
                                  static_cast<std::size_t>(frames) * kChannelsOut});
  }
  frames_rendered_ += static_cast<std::uint64_t>(std::max(frames, 1));
  return start_ns_ + frames_rendered_ * kNsPerSecond / static_cast<std::uint64_t>(mix_rate_hz_);
}

void SoundKit::FillAudio(void* kit, std::uint8_t* stream, int bytes) {
  static_cast<SoundKit*>(kit)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                    bytes / (kChannelsOut * 2));
}

void SoundKit::Fill(std::int16_t* out, int frames) {
  AudioDevice& audio = *audio_;
  xmp_frame_info& info = player_->info;
  const std::uint64_t called_us = SteadyMicros();
  const std::uint64_t heard_us = called_us + latency_ns_ / 1000;
  int done = 0;
  while (done < frames) {
    if (audio.pending_frames == 0) {
      if (xmp_play_frame(player_->context) != 0) break;
      xmp_get_frame_info(player_->context, &info);
      audio.pending = static_cast<const std::int16_t*>(info.buffer);
      audio.pending_frames = info.buffer_size / (kChannelsOut * 2);
      if (info.frame == 0) {
        const std::uint64_t offset_us = static_cast<std::uint64_t>(done) * 1'000'000 /
                                        static_cast<std::uint64_t>(audio.obtained.freq);
        PushRowStart(heard_us + offset_us, static_cast<std::uint32_t>(info.pos & 0xFFF) << 12 |
                                               static_cast<std::uint32_t>(info.row & 0xFFF));
      }
      if (audio.pending_frames == 0) break;
    }
    const int n = std::min(frames - done, audio.pending_frames);
    std::memcpy(out + done * kChannelsOut, audio.pending,
                static_cast<std::size_t>(n) * kChannelsOut * sizeof(std::int16_t));
    audio.pending += n * kChannelsOut;
    audio.pending_frames -= n;
    done += n;
  }
  if (done < frames) {
    std::memset(out + done * kChannelsOut, 0,
                static_cast<std::size_t>(frames - done) * kChannelsOut * sizeof(std::int16_t));
  }
  if (options_.sample_sink) {
    options_.sample_sink(called_us * 1000, {out, static_cast<std::size_t>(frames) * kChannelsOut});
  }
}

void SoundKit::PushRowStart(std::uint64_t heard_us, std::uint32_t place) {
  const std::uint64_t count = row_start_count_.load(std::memory_order_relaxed);
  row_starts_[count % kRowStarts].store((heard_us & kHeardTimeMask) << 24 | place,
                                        std::memory_order_release);
  row_start_count_.store(count + 1, std::memory_order_release);
}

}  // namespace kit
