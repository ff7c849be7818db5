#include <utility>

#include "host/intro_program.h"
#include "host/live_host.h"
#include "host/recorder.h"
#include "host/sound_device.h"
#include "kit/sound_kit.h"
#include "music/sound_system.h"

namespace host {

void PlaySoundKitInto(AudioSink& sound) {
  kit::SoundOptions options;
  options.make_device = [&sound](pc::Machine& machine) {
    return RecordingSoundDevice(machine, sound);
  };
  music::UseSoundOptions(std::move(options));
}

int RunRecording(const Options& options) {
  RecordOptions record;
  record.outputs = options.record;
  record.width = options.record_width;
  record.height = options.record_height;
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
