#include <span>
#include <utility>

#include "host/intro_program.h"
#include "host/live_host.h"
#include "host/recorder.h"
#include "kit/sound_kit.h"
#include "music/sound_system.h"

namespace host {

void PlaySoundKitInto(AudioSink& sound) {
  kit::SoundOptions options;
  options.device = kit::SoundDevice::kVirtual;
  options.sample_sink = [&sound](std::uint64_t start_ns, std::span<const std::int16_t> samples) {
    sound.WriteSamples(start_ns, samples);
  };
  music::UseSoundOptions(std::move(options));
}

int RunRecording(const Options& options) {
  RecordOptions record;
  record.outputs = options.record;
  record.size = {options.record_width, options.record_height};
  record.keys = options.keys;
  record.machine.frame_time_ns = options.frame_time_ns;
  // The whole show at the default speed, for the progress bar.
  record.expected_seconds = 60;
  pc::Machine* recorded = nullptr;
  const int code = RunRecorder(
      record, [&] { IntroProgram(*recorded, options.frames)(); },
      [&](pc::SimMachine& machine, AudioSink& sound) {
        recorded = &machine;
        PlaySoundKitInto(sound);
      });
  // The sink refers to the finished recording.
  music::UseSoundOptions({});
  return code;
}

}  // namespace host
