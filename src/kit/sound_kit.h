#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.h"

// The sound kit: sets up an output device, loads an S3M module from a DOS file,
// plays it in the background and reports where the song is. It plays through
// libxmp. Its operations are called in this order, and none returns an error: a
// failure ends the program through the kit's own error exit ("MIDAS Error: ...",
// exit code 1).
namespace kit {

// Where the song is: the index in the order list of the pattern playing and the
// row of it most recently started.
struct SongPlace {
  std::uint16_t position = 0;
  std::uint16_t row = 0;
  friend bool operator==(SongPlace, SongPlace) = default;
};

// A song place in one word, so that it travels between threads whole.
constexpr std::uint32_t PackSongPlace(SongPlace place) {
  return static_cast<std::uint32_t>(place.position) << 16 | place.row;
}
constexpr SongPlace UnpackSongPlace(std::uint32_t packed) {
  return {static_cast<std::uint16_t>(packed >> 16), static_cast<std::uint16_t>(packed & 0xFFFF)};
}

enum class SoundDevice {
  kDetect,   // the virtual device on a simulated PC, else an audio device, else No Sound
  kVirtual,  // renders on the machine's clock and hands the samples to the sink
  kAudio,    // the host's audio output through SDL; its callback runs the player
  kNoSound,  // renders nothing audible; the song keeps its pace on the machine's clock
};
const char* SoundDeviceName(SoundDevice device);

inline constexpr int kMixRateHz = 44'100;
inline constexpr int kChannelsOut = 2;  // interleaved 16-bit stereo

// Receives every sample the virtual and audio devices render, in playing order:
// interleaved 16-bit stereo frames at the mix rate, the first of them heard at
// start_ns on the machine's clock (the virtual device) or on the host's steady
// clock (the audio device). The virtual device calls it on the machine's thread,
// the audio device on its own audio thread.
using SampleSink =
    std::function<void(std::uint64_t start_ns, std::span<const std::int16_t> samples)>;

// How the host sets the kit up; the program itself configures nothing.
struct SoundOptions {
  SoundDevice device = SoundDevice::kDetect;
  // SDL's audio driver for the audio device ("dummy" plays into nothing); empty
  // leaves the choice to SDL. Detection passes over SDL's silent drivers.
  std::string audio_driver;
  // Frames the audio device asks for at once: 512 is 11.6 ms at 44.1 kHz.
  int audio_buffer_frames = 512;
  SampleSink sample_sink;
  // The conventional memory left to the kit for a module file.
  std::uint32_t memory_bytes = 256 * 1024;
  // A failure that StopSoundSystem reports instead of closing down, for tests of
  // the shut-down failure; empty in normal use.
  std::string fail_stop_with;
};

// The players the kit has.
enum class ModulePlayer { kS3m };

struct Module;
using ModuleHandle = Module*;

class SoundKit {
 public:
  explicit SoundKit(pc::Machine& machine, SoundOptions options = {});
  // Shuts down whatever still runs, without a word.
  ~SoundKit();
  SoundKit(const SoundKit&) = delete;
  SoundKit& operator=(const SoundKit&) = delete;

  // 1. Device by detection, 44100 Hz, as many channels as the module needs.
  void SetSoundDefaults();
  // 2. Detects and opens the output device; from here on every way out of the
  // program shuts the kit down.
  void StartSoundSystem();
  // 3. Reads the named file whole through the machine's DOS files and closes it
  // before returning, then loads the module from those bytes.
  ModuleHandle LoadModuleFile(const char* file_name, ModulePlayer player);
  // 4. Plays from position 0, row 0, in the background.
  void StartPlayback(ModuleHandle module, int extra_channels);
  // 5. Position 0, row 0 until the first row starts; then the row being heard,
  // changing only when a row starts. After the last position the song goes on
  // at position 0. Safe from any thread.
  SongPlace QuerySongPlace();
  // 6.
  void StopPlayback(ModuleHandle module);
  // 7.
  void ReleaseModule(ModuleHandle module);
  // 8. Closes the device and gives the system timer back.
  void StopSoundSystem();

  // The device StartSoundSystem chose.
  SoundDevice device() const { return device_; }
  bool started() const { return started_; }
  bool playing() const { return playing_; }
  // What the audio device's buffer delays the sound by, as the place reports it.
  std::uint64_t audio_latency_ns() const { return latency_ns_; }

 private:
  struct Player;
  struct AudioDevice;

  // The kit's error exit: shuts down what it started, text mode 3, the message,
  // exit code 1.
  [[noreturn]] void Fail(std::string_view message);
  // Stops everything that runs; gives the shut-down's own failure, if any.
  std::string ShutDown();
  // Stops the player if it plays: the device paused or the timer cleared.
  void StopPlayer();
  bool OpenAudioDevice(bool detecting, std::string& error);
  void CloseAudioDevice();
  // One player tick on the machine's timer: renders, publishes the place, and
  // gives the due time of the next.
  std::uint64_t OnTimer(std::uint64_t due_ns);
  // The audio device's callback.
  static void FillAudio(void* kit, std::uint8_t* stream, int bytes);
  void Fill(std::int16_t* out, int frames);
  void PushRowStart(std::uint64_t heard_us, std::uint32_t place);
  std::uint64_t SteadyMicros() const;

  pc::Machine& machine_;
  SoundOptions options_;
  int mix_rate_hz_ = kMixRateHz;
  SoundDevice requested_ = SoundDevice::kDetect;
  SoundDevice device_ = SoundDevice::kDetect;
  bool started_ = false;
  bool playing_ = false;
  int exit_hook_ = 0;
  std::unique_ptr<Player> player_;
  std::unique_ptr<Module> module_;
  std::unique_ptr<AudioDevice> audio_;
  std::uint64_t latency_ns_ = 0;
  std::int64_t epoch_ns_;  // the host's steady clock when the kit was made

  // The timer devices: when playback started and the frames rendered since.
  std::uint64_t start_ns_ = 0;
  std::uint64_t frames_rendered_ = 0;

  // The place, published whole by the side that plays.
  std::atomic<std::uint32_t> place_{0};
  // The audio device: the row starts mixed ahead, each with the steady-clock
  // time at which it will be heard (microseconds, 40 bits) over its place (24
  // bits); the query picks the latest one already heard.
  static constexpr int kRowStarts = 256;
  std::array<std::atomic<std::uint64_t>, kRowStarts> row_starts_{};
  std::atomic<std::uint64_t> row_start_count_{0};
};

// What an S3M file's header promises: the bytes up to the end of the furthest
// thing its tables point at. 0 when the bytes are no S3M module.
std::uint64_t S3mPromisedBytes(std::span<const std::uint8_t> file);

}  // namespace kit
