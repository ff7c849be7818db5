/*
 * Runs the intro under the recorder, turning the parsed command options into record options and
 * wiring the machine, the DOS files and the sound sink together.
 */
#include <utility>

#include "host/intro_program.h"
#include "host/live_host.h"
#include "host/recorder.h"
#include "host/sound_device.h"
#include "kit/sound_kit.h"

namespace host {

kit::SoundOptions RecordingSoundOptions(AudioSink& sound) {
  kit::SoundOptions options;
  options.make_device = [&sound](pc::Machine& machine) {
    return RecordingSoundDevice(machine, sound);
  };
  return options;
}

int RunRecording(const Options& options) {
  RecordOptions record;
  record.outputs = options.record;
  record.size = {options.record_width, options.record_height};
  record.keys = options.keys;
  record.machine.frame_time_ns = options.frame_time_ns;
  // The whole show at the default speed, for the progress bar.
  record.expected_seconds = 60;
  // Null until the set-up callback fills it. RunRecorder calls set-up before the program, so the
  // program's lambda can dereference it and finds sound_options already pointing at the recorder's
  // sink.
  pc::Machine* recorded = nullptr;
  kit::SoundOptions sound_options;
  return RunRecorder(
      record,
      [&] { IntroProgram(*recorded, options.frames, sound_options, IntroSettingsOf(options))(); },
      [&](pc::SimMachine& machine, AudioSink& sound) {
        recorded = &machine;
        machine.SetFiles(DosDiskOf(options));
        sound_options = RecordingSoundOptions(sound);
      });
}

}  // namespace host
