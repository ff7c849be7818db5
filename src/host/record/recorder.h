#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/context/scripted_key.h"
#include "host/record/record_output.h"
#include "pc/sim_machine.h"

// The recorder: the program run on the simulated PC in virtual time, with no
// window and no audio device, and what a viewer would have seen and heard kept
// in files, one video frame per display refresh and every sample the kit played.
namespace host {

// Where the sound kit's samples go: 16-bit signed stereo at 44.1 kHz, each
// sample frame a left then a right value, the first heard at start_ns on the
// machine's clock. Calls come in playing order; the recorder keeps silence
// where nothing plays, and each sample at its own time.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual void WriteSamples(std::uint64_t start_ns, std::span<const std::int16_t> samples) = 0;
};

struct RecordOptions {
  // The files to write; the ending picks the format: .y4m, .wav, .mp4, .mkv,
  // .webm, or a directory (ending in '/') of one PNG per frame.
  std::vector<std::string> outputs;
  // The video frames' size; 0x0 = the format's own (kY4mFrameSize for .y4m,
  // kEncodedFrameSize for the encoded formats). PNG frames keep the screen's
  // resolution.
  PictureSize size;
  // The video frames' rate (.y4m and the encoded formats); PNG frames are one
  // a refresh.
  FrameRate rate = kRefreshRate;
  std::vector<ScriptedKey> keys;
  // A progress bar on standard error, when it is a terminal.
  bool progress = true;
  // The show's length in machine seconds, for the bar; 0 when not known.
  double expected_seconds = 0;
  // The machine's costs are the live machine's, so the show keeps its timing.
  pc::MachineSettings machine;
};

// Attaches what plays on the machine (the sound kit, the DOS files) before the
// program starts; the sound it feeds to the sink is recorded.
using RecordSetUp = std::function<void(pc::SimMachine& machine, AudioSink& sound)>;

// "WIDTHxHEIGHT", both even, 2 to 8192.
bool ParseRecordSize(std::string_view text, int& width, int& height, std::string& error);
// Frames a second as a decimal of up to three places ("30", "29.97") or a
// fraction ("30000/1001"), from 1 to the display's refresh.
bool ParseRecordRate(std::string_view text, FrameRate& rate, std::string& error);

// Whether the recorder knows how to write this path; a message naming the
// formats when it does not.
bool CheckRecordOutput(const std::string& path, std::string& error);

// Runs the program on a new simulated PC and records it to every output. Gives
// the program's exit code; 2 after a message on standard error when an output
// cannot be made or written, every output then removed and what stood at its
// path left as it was; 128 + the signal when an ending signal (the host
// context's signal policy) ended the recording, its files finished. The program's
// standard output goes to ours.
int RunRecorder(const RecordOptions& options, const std::function<void()>& program,
                const RecordSetUp& set_up = {});

// How many sample frames and video frames a recording of t_ns of machine time
// has: the samples that begin before t_ns, and the refreshes that began before
// it (at least one), which a video at a rate of its own takes its frames from
// (FramesAtRate). An encoded video holds kHoldSeconds more of both.
std::uint64_t SampleFramesAt(std::uint64_t t_ns);
std::uint64_t VideoFramesAt(std::uint64_t t_ns);

}  // namespace host
