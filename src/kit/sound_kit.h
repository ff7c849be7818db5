#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/player.h"
#include "kit/s3m_check.h"
#include "kit/sound_device.h"
#include "pc/machine.h"

// The sound kit: loads an S3M module from a DOS file, plays it in the background
// through the device the host gave it and reports where the song is. Its
// operations are called in the order they are declared below, and none returns
// an error: a failure ends the program through the kit's own error exit
// ("MIDAS Error: ...", exit code 1).
namespace kit {

struct KitSettings {
  // The conventional memory left to the kit for a module file.
  std::uint32_t memory_bytes = 256 * 1024;
  // A failure that StopSoundSystem reports instead of closing down, for tests of
  // the shut-down failure; empty in normal use.
  std::string fail_stop_with;
};

// For a program that makes its kit itself: the settings, and what makes the
// device the kit plays through on the machine it is made for (null: No Sound).
struct SoundOptions : KitSettings {
  std::function<std::unique_ptr<SoundDevice>(pc::Machine&)> make_device;
};

// The players the kit has.
enum class ModulePlayer { kS3m };

struct Module;
using ModuleHandle = Module*;

class SoundKit {
 public:
  // Plays through the device, an open one the kit owns from here on and closes
  // when it shuts down; null plays No Sound on the machine's clock.
  SoundKit(pc::Machine& machine, std::unique_ptr<SoundDevice> device, KitSettings settings = {});
  explicit SoundKit(pc::Machine& machine, const SoundOptions& options = {});
  // Shuts down whatever still runs, without a word.
  ~SoundKit();
  SoundKit(const SoundKit&) = delete;
  SoundKit& operator=(const SoundKit&) = delete;

  // The device the host gave, 44100 Hz, as many channels as the module needs.
  void SetSoundDefaults();
  // Starts the player on the device; from here on every way out of the
  // program shuts the kit down.
  void StartSoundSystem();
  // Reads the named file whole through the machine's DOS files and closes it
  // before returning, then loads the module from those bytes.
  ModuleHandle LoadModuleFile(const char* file_name, ModulePlayer player);
  // Plays from position 0, row 0, in the background.
  void StartPlayback(ModuleHandle module, int extra_channels);
  // Position 0, row 0 until the first row starts; then the row being heard,
  // changing only when a row starts. After the last position the song goes on
  // at position 0. Safe from any thread.
  SongPlace QuerySongPlace();
  // Stops the module playing; nothing more of it is rendered.
  void StopPlayback(ModuleHandle module);
  // Frees the module, stopping it first if it still plays.
  void ReleaseModule(ModuleHandle module);
  // Closes the device and gives the system timer back.
  void StopSoundSystem();

  // The kind of device the kit plays through.
  DeviceKind device_kind() const { return kind_; }
  bool started() const { return started_; }
  // Whether the sound system was ever started, for tests of the ways out.
  bool ever_started() const { return ever_started_; }
  bool playing() const { return playing_; }
  // What the device's buffer delays the sound by, as the place reports it.
  std::uint64_t audio_latency_ns() const { return latency_ns_; }

 private:
  // The kit's error exit: shuts down what it started, text mode 3, the message,
  // exit code 1.
  [[noreturn]] void Fail(std::string_view message);
  // The report of a failure in the shut-down itself; exit code 1.
  [[noreturn]] void FailShuttingDown(const std::string& failure);
  // Stops everything that runs; gives the shut-down's own failure, if any.
  std::string ShutDown();
  // Stops the player if it plays.
  void StopPlayer();

  pc::Machine& machine_;
  std::unique_ptr<SoundDevice> device_;
  const DeviceKind kind_;
  const std::uint64_t latency_ns_;
  KitSettings settings_;
  int mix_rate_hz_ = kMixRateHz;
  bool started_ = false;
  bool ever_started_ = false;
  bool playing_ = false;
  int exit_hook_ = 0;
  Player player_;
  std::unique_ptr<Module> module_;
};

}  // namespace kit
