#include "kit/sdl_audio_device.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kit/tick_feed.h"

namespace kit {
namespace {

std::uint64_t SteadyNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// ALSA reports every failed step of opening a device on standard error, and
// later ones (an underrun) too, wherever the program draws. Its handler is set,
// once, to drop them; the library stays loaded so that SDL's later loading of
// it finds the handler in place.
extern "C" void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
      set(&DropAlsaMessage);
    }
  });
}

// Standard error goes to /dev/null for the life of this, so that what a sound
// library prints while a driver is tried and a device opened never reaches the
// terminal. The host opens its device before its view or window starts.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Gives back the audio subsystem the device started; when no other part of the
// program uses SDL (the terminal view, the recorder), SDL itself too, so that
// what it keeps for the process (hints, its own threads' state) goes with it.
void QuitOwnAudio() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (SDL_WasInit(0) == 0) SDL_Quit();
}

bool IsSilentDriver(const char* name) {
  return name && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "disk") == 0);
}

class SdlAudioDevice final : public SoundDevice {
 public:
  SdlAudioDevice(SampleSink sink, bool own_subsystem)
      : sink_(std::move(sink)), own_subsystem_(own_subsystem), epoch_ns_(SteadyNs()) {}
  ~SdlAudioDevice() override { Close(); }

  // False with SDL's reason.
  bool Open(int buffer_frames, std::string& error) {
    SDL_AudioSpec want{};
    want.freq = kMixRateHz;
    want.format = AUDIO_S16SYS;
    want.channels = kChannelsOut;
    want.samples = static_cast<Uint16>(buffer_frames);
    want.callback = &SdlAudioDevice::FillAudio;
    want.userdata = this;
    // SDL converts whatever the device wants from this format.
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_, 0);
    if (id_ == 0) {
      error = SDL_GetError();
      return false;
    }
    // What the callback mixes is heard once the buffer queued before it has
    // played: one buffer later.
    latency_ns_ = std::uint64_t{obtained_.samples} * kNsPerSecond / obtained_.freq;
    return true;
  }

  DeviceKind kind() const override { return DeviceKind::kAudio; }

  void Start(Player& player) override {
    feed_.Start(player);
    // Unpausing takes the device's lock: what was set above is seen by the
    // callback.
    SDL_PauseAudioDevice(id_, 0);
  }

  // Pausing waits for a callback under way: the player is the kit's again.
  void Stop() override { SDL_PauseAudioDevice(id_, 1); }

  void Close() override {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
    if (own_subsystem_) QuitOwnAudio();
    own_subsystem_ = false;
  }

  std::uint64_t HeardNs() const override { return SteadyNs() - epoch_ns_; }
  std::uint64_t latency_ns() const override { return latency_ns_; }

 private:
  static void FillAudio(void* device, std::uint8_t* stream, int bytes) {
    static_cast<SdlAudioDevice*>(device)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                               bytes / (kChannelsOut * 2));
  }

  // What this call mixes is heard a buffer's latency after it. The sink gets
  // what is played, at the output's volume.
  void Fill(std::int16_t* out, int frames) {
    const std::uint64_t called_ns = SteadyNs() - epoch_ns_;
    feed_.Fill(out, frames, obtained_.freq, called_ns + latency_ns_, *controls());
    if (sink_) sink_(called_ns, {out, static_cast<std::size_t>(frames) * kChannelsOut});
  }

  const SampleSink sink_;
  bool own_subsystem_;
  const std::uint64_t epoch_ns_;  // the steady clock when the device was made
  SDL_AudioDeviceID id_ = 0;
  SDL_AudioSpec obtained_{};
  std::uint64_t latency_ns_ = 0;
  TickFeed feed_;
};

}  // namespace

AudioDeviceOpening OpenAudioDevice(const AudioDeviceSettings& settings) {
  QuietAlsa();
  QuietStandardError quiet;
  AudioDeviceOpening opening;
  bool own_subsystem = false;
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (!settings.driver.empty()) {
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, settings.driver.c_str(), SDL_HINT_OVERRIDE);
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      opening.error = SDL_GetError();
      if (SDL_WasInit(0) == 0) SDL_Quit();
      return opening;
    }
    own_subsystem = true;
  }
  if (!settings.accept_silent_drivers && IsSilentDriver(SDL_GetCurrentAudioDriver())) {
    if (own_subsystem) QuitOwnAudio();
    return opening;
  }
  auto device = std::make_unique<SdlAudioDevice>(settings.sample_sink, own_subsystem);
  if (device->Open(settings.buffer_frames, opening.error)) opening.device = std::move(device);
  return opening;
}

}  // namespace kit
