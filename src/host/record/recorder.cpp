#include "host/record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "host/context/host_context.h"
#include "host/core/screen_pixels.h"
#include "host/record/ffmpeg_encoder.h"
#include "host/record/record_output.h"
#include "host/record/record_progress.h"
#include "host/record/record_unfinished.h"

namespace host {
namespace {

constexpr int kHostFailure = 2;

enum class Kind { kY4m, kWav, kEncoded, kPngDirectory };

struct Target {
  Kind kind = Kind::kY4m;
  Container container = Container::kMp4;
  std::string path;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Classify(const std::string& path, Target& target, std::string& error) {
  target.path = path;
  if (!path.empty() && path.back() == '/') {
    target.kind = Kind::kPngDirectory;
    return true;
  }
  const std::string ending = Lower(std::filesystem::path(path).extension().string());
  static const std::map<std::string, std::pair<Kind, Container>> kEndings = {
      {".y4m", {Kind::kY4m, Container::kMp4}},
      {".wav", {Kind::kWav, Container::kMp4}},
      {".mp4", {Kind::kEncoded, Container::kMp4}},
      {".mkv", {Kind::kEncoded, Container::kMatroska}},
      {".webm", {Kind::kEncoded, Container::kWebm}},
  };
  const auto found = kEndings.find(ending);
  if (found == kEndings.end()) {
    error = "--record " + path +
            ": unknown format; give a file ending in .y4m, .wav, .mp4, .mkv or .webm, or a "
            "directory ending in / for PNG frames";
    return false;
  }
  target.kind = found->second.first;
  target.container = found->second.second;
  return true;
}

// Whether two refreshes show the same picture; a text screen also blinks.
bool SameScreen(const pc::DisplayState& a, std::uint64_t a_refresh, const pc::DisplayState& b,
                std::uint64_t b_refresh) {
  if (a.mode != b.mode || a.dac != b.dac) return false;
  if (a.mode == pc::kModeGraphics) return a.video == b.video;
  return a.text == b.text && a.attribute_map == b.attribute_map && a.cursor_row == b.cursor_row &&
         a.cursor_column == b.cursor_column &&
         TextBlinkPhase(a_refresh) == TextBlinkPhase(b_refresh);
}

class Recording final : public AudioSink {
 public:
  Recording(pc::SimMachine& machine, std::vector<std::unique_ptr<RecordOutput>> outputs,
            ProgressBar& progress)
      : machine_(machine), outputs_(std::move(outputs)), progress_(progress) {}

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // The kit's samples wait here until the machine clock reaches them: the kit
  // plays ahead of the clock, and a recording holds only what was heard by its end.
  void WriteSamples(std::uint64_t start_ns, std::span<const std::int16_t> samples) override {
    if (failed()) return;
    std::size_t frames = samples.size() / kChannels;
    const std::uint64_t start = SampleFramesAt(start_ns);
    const std::uint64_t queued_end = written_ + queued_.size() / kChannels;
    // Times that differ from the count by rounding alone are taken as the count.
    constexpr std::uint64_t kRounding = 2;
    if (start > queued_end + kRounding) {
      queued_.resize(queued_.size() + (start - queued_end) * kChannels, 0);
    } else if (start + kRounding < queued_end) {
      // Sound for a time already kept: what comes after it is kept in its place.
      const std::uint64_t late = std::min<std::uint64_t>(queued_end - start, frames);
      samples = samples.subspan(late * kChannels);
      frames -= late;
    }
    queued_.insert(queued_.end(), samples.begin(), samples.begin() + frames * kChannels);
  }

  // The refresh that has just ended, as the machine's scan-out reports it: the
  // sound up to its end, then its frame. Where the kit has played nothing,
  // silence, a little short of the end so that the kit's next block, which
  // starts at the clock, never lands on it.
  void OnRefresh(std::uint64_t refresh) {
    // An ending signal asks the program to end, as any other way out does, so
    // that its exit runs and every output is finished.
    if (const int signal = HostContext::EndingSignal(); signal != 0 && !ending_) {
      ending_ = true;
      machine_.RequestExit(HostContext::ExitCodeFor(signal));
    }
    if (failed()) return;
    const std::uint64_t end = SampleFramesAt((refresh + 1) * pc::kFramePeriodNs);
    KeepSound(end, end > 2 ? end - 2 : 0);
    machine_.CopyDisplay(*next_);
    EmitFrame(refresh);
    progress_.Update(machine_.Now());
  }

  // The program has ended at end_ns: the sound up to that time, and the frames
  // up to the one that was showing then, all with the last screen.
  void Finish(std::uint64_t end_ns) {
    if (failed()) return;
    const std::uint64_t end = SampleFramesAt(end_ns);
    KeepSound(end, end);
    queued_.clear();
    machine_.CopyDisplay(*next_);
    const std::uint64_t frames = VideoFramesAt(end_ns);
    while (frames_ < frames && !failed()) EmitFrame(frames_);
    progress_.Update(end_ns, true);
  }

  // Finishes every output, then puts them in place; when one cannot be
  // finished, every output is removed and nothing replaced.
  bool Close(std::string& error) {
    if (!OnEveryOutput(&RecordOutput::Finish, error)) {
      Abandon();
      return false;
    }
    return OnEveryOutput(&RecordOutput::PutInPlace, error);
  }

  // Removes every output, for a recording that failed.
  void Abandon() {
    for (auto& output : outputs_) output->Abandon();
  }

 private:
  // Takes every output through one step, even after one fails; the first
  // failure's message.
  bool OnEveryOutput(bool (RecordOutput::*step)(std::string&), std::string& error) {
    bool done = true;
    for (auto& output : outputs_) {
      std::string message;
      if (!((*output).*step)(message) && done) {
        error = message;
        done = false;
      }
    }
    return done;
  }

  void Fail() {
    // The program is asked to end, so that its exit runs as on any other way out.
    machine_.RequestExit(kHostFailure);
  }

  // Silence where nothing is queued up to silence_end, then every queued sample
  // before end to the outputs.
  void KeepSound(std::uint64_t end, std::uint64_t silence_end) {
    const std::uint64_t queued_end = written_ + queued_.size() / kChannels;
    if (queued_end < silence_end)
      queued_.resize(queued_.size() + (silence_end - queued_end) * kChannels, 0);
    if (end <= written_) return;
    const std::size_t frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - written_, queued_.size() / kChannels));
    if (frames == 0) return;
    for (auto& output : outputs_) {
      if (!output->WriteAudio(queued_.data(), frames, error_)) return Fail();
    }
    queued_.erase(queued_.begin(), queued_.begin() + frames * kChannels);
    written_ += frames;
  }

  void EmitFrame(std::uint64_t number) {
    const bool changed = frames_ == 0 || !SameScreen(*next_, number, *current_, current_refresh_);
    if (changed) {
      std::swap(current_, next_);
      current_refresh_ = number;
      picture_made_ = false;
    }
    const RecordFrame frame(*current_, number, changed, picture_, picture_made_);
    for (auto& output : outputs_) {
      if (!output->WriteFrame(frame, error_)) return Fail();
    }
    frames_ = number + 1;
  }

  pc::SimMachine& machine_;
  std::vector<std::unique_ptr<RecordOutput>> outputs_;
  ProgressBar& progress_;
  bool ending_ = false;               // asked to end by a signal
  std::uint64_t written_ = 0;         // sample frames given to the outputs
  std::vector<std::int16_t> queued_;  // the ones after them
  std::uint64_t frames_ = 0;
  std::string error_;
  // DisplayState is large: the two live on the heap.
  std::unique_ptr<pc::DisplayState> current_ = std::make_unique<pc::DisplayState>();
  std::unique_ptr<pc::DisplayState> next_ = std::make_unique<pc::DisplayState>();
  std::uint64_t current_refresh_ = 0;
  IndexedImage picture_;
  bool picture_made_ = false;
};

bool OpenOutputs(const RecordOptions& options, std::vector<std::unique_ptr<RecordOutput>>& outputs,
                 std::string& error) {
  std::vector<Target> targets;
  std::set<std::string> seen;
  bool needs_ffmpeg = false;
  for (const std::string& path : options.outputs) {
    Target target;
    if (!Classify(path, target, error)) return false;
    const std::string key = std::filesystem::absolute(path).lexically_normal().string();
    if (!seen.insert(key).second) {
      error = "--record " + path + " is given twice";
      return false;
    }
    needs_ffmpeg |= target.kind == Kind::kEncoded;
    targets.push_back(target);
  }
  if (targets.empty()) {
    error = "nothing to record: give --record FILE";
    return false;
  }
  const PictureSize chosen = options.size;
  if ((chosen.width != 0 || chosen.height != 0) &&
      (chosen.width < 2 || chosen.height < 2 || chosen.width > kMaxRecordSide ||
       chosen.height > kMaxRecordSide || chosen.width % 2 || chosen.height % 2)) {
    error = "--record-size: width and height must be even numbers from 2 to 8192";
    return false;
  }
  std::string ffmpeg;
  if (needs_ffmpeg) {
    ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
      error =
          "the ffmpeg program is not on the PATH, so .mp4, .mkv and .webm cannot be made; install "
          "ffmpeg, or record the video and the sound as --record show.y4m --record show.wav";
      return false;
    }
  }
  auto size = [&](PictureSize format_size) { return chosen.width ? chosen : format_size; };
  for (const Target& target : targets) {
    std::unique_ptr<RecordOutput> output;
    switch (target.kind) {
      case Kind::kY4m:
        output = OpenY4mOutput(target.path, size(kY4mFrameSize), error);
        break;
      case Kind::kWav:
        output = OpenWavOutput(target.path, error);
        break;
      case Kind::kEncoded: {
        const PictureSize frame = size(kEncodedFrameSize);
        auto encoder = std::make_unique<FfmpegEncoder>();
        if (encoder->Start(ffmpeg, target.path, target.container, frame, error)) {
          output = MakeEncodedOutput(std::move(encoder));
        }
        break;
      }
      case Kind::kPngDirectory:
        output = OpenPngDirectoryOutput(target.path, error);
        break;
    }
    if (!output) {
      for (auto& opened : outputs) opened->Abandon();
      outputs.clear();
      return false;
    }
    outputs.push_back(std::move(output));
  }
  return true;
}

}  // namespace

std::uint64_t SampleFramesAt(std::uint64_t t_ns) {
  return t_ns / 1'000'000'000ull * kSampleRate +
         t_ns % 1'000'000'000ull * kSampleRate / 1'000'000'000ull;
}

std::uint64_t VideoFramesAt(std::uint64_t t_ns) {
  return std::max<std::uint64_t>(1, (t_ns + pc::kFramePeriodNs - 1) / pc::kFramePeriodNs);
}

bool ParseRecordSize(std::string_view text, int& width, int& height, std::string& error) {
  auto number = [](std::string_view digits, int& value) {
    if (digits.empty() || digits.size() > 5) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  const std::size_t x = text.find_first_of("xX");
  int w = 0, h = 0;
  if (x == std::string_view::npos || !number(text.substr(0, x), w) ||
      !number(text.substr(x + 1), h)) {
    error = "--record-size: give WIDTHxHEIGHT, such as 1280x960, not '" + std::string(text) + "'";
    return false;
  }
  if (w < 2 || h < 2 || w > kMaxRecordSide || h > kMaxRecordSide || w % 2 || h % 2) {
    error = "--record-size: width and height must be even numbers from 2 to 8192";
    return false;
  }
  width = w;
  height = h;
  return true;
}

bool CheckRecordOutput(const std::string& path, std::string& error) {
  Target target;
  return Classify(path, target, error);
}

int RunRecorder(const RecordOptions& options, const std::function<void()>& program,
                const RecordSetUp& set_up) {
  // From before the first output is made until the last is finished: an
  // ending signal finishes them, a second removes what is unfinished.
  HostContext context;
  HostContext::SetForcedCleanUpHook(RemoveUnfinished);
  std::vector<std::unique_ptr<RecordOutput>> outputs;
  std::string error;
  if (!OpenOutputs(options, outputs, error)) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return kHostFailure;
  }

  pc::SimMachine machine(options.machine);
  machine.SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.expected_seconds);
  Recording recording(machine, std::move(outputs), progress);
  if (set_up) set_up(machine, recording);
  // With its DOS files as set up: what the program creates on a directory of
  // the host goes when the recording is ended from outside.
  context.Attach(machine, options.keys);
  // A stop signal (Ctrl-Z, TSTP) stops the recording between two frames until CONT.
  machine.SetScanOutHandler([&](std::uint64_t refresh) {
    if (HostContext::SuspendRequested()) context.Suspend();
    recording.OnRefresh(refresh);
  });

  int code = 0;
  try {
    code = machine.Run(program);
  } catch (const pc::NoKeyEver&) {
    error = "the program waits for a key that never comes; give it one with --keys";
  }
  machine.SetScanOutHandler({});
  code = context.Finish(code);
  if (error.empty()) recording.Finish(machine.Now());
  if (error.empty() && recording.failed()) error = recording.error();
  if (error.empty()) {
    recording.Close(error);
  } else {
    recording.Abandon();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return kHostFailure;
  }
  if (const int signal = HostContext::EndingSignal(); signal != 0) {
    return HostContext::ExitCodeFor(signal);
  }
  return code;
}

}  // namespace host
