/*
 * Turns the command line's options into the recorder's and hands RunRecorder two callbacks, one
 * that runs the program and one that prepares the machine. They share two locals by reference, so
 * the preparing one must run before the program does.
 */
#include "host/record/record_command.h"

#include <utility>

#include "host/core/intro_program.h"
#include "host/record/recorder.h"
#include "kit/clocked_devices.h"

namespace host {

std::unique_ptr<kit::SoundDevice> RecordingSoundDevice(pc::Machine& machine, AudioSink& sink) {
  // The callback holds the sink by reference, so the sink must outlive the device.
  return kit::MakeVirtualDevice(
      machine, [&sink](std::uint64_t start_ns, std::span<const std::int16_t> samples) {
        sink.WriteSamples(start_ns, samples);
      });
}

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
  // A numerator of 0 means no rate was given, and the record's own default stays.
  if (options.record_rate_numerator != 0) {
    record.rate = {options.record_rate_numerator, options.record_rate_denominator};
  }
  record.keys = options.keys;
  record.machine.frame_time_ns = options.frame_time_ns;
  // The whole show at the default speed, for the progress bar.
  record.expected_seconds = 60;
  // Null until the preparing callback sets it; the program callback dereferences it unchecked.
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
