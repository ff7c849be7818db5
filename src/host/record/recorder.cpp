#include "host/record/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <numeric>

#include "host/context/host_context.h"
#include "host/core/screen_pixels.h"
#include "host/record/ffmpeg_encoder.h"
#include "host/record/output_paths.h"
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
    std::error_code ignored;
    error = std::filesystem::is_directory(path, ignored)
                ? "--record " + Printable(path) + ": a directory; write " + Printable(path) +
                      "/ to record PNG frames into it"
                : "--record " + Printable(path) +
                      ": unknown format; give a file ending in .y4m, .wav, .mp4, .mkv or "
                      ".webm, or a directory ending in / for PNG frames";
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
            std::vector<std::string> paths, ProgressBar& progress)
      : machine_(machine),
        outputs_(std::move(outputs)),
        paths_(std::move(paths)),
        progress_(progress) {}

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
  // up to the one that was showing then, all with the last screen; then, when
  // the show ended rather than the recording, the videos' hold.
  void Finish(std::uint64_t end_ns, bool hold) {
    if (failed()) return;
    const std::uint64_t end = SampleFramesAt(end_ns);
    KeepSound(end, end);
    queued_.clear();
    machine_.CopyDisplay(*next_);
    const std::uint64_t frames = VideoFramesAt(end_ns);
    while (frames_ < frames && !failed()) EmitFrame(frames_);
    for (auto& output : outputs_) {
      if (hold && !failed() && !output->Hold(error_)) Fail();
    }
    progress_.Update(end_ns, true);
  }

  // Finishes every output, then puts them in place, replacing what stood at
  // their paths only when whole (see Placing); the paths where they went, in
  // kept. When one cannot be finished, every output is removed and nothing
  // replaced.
  bool Close(bool whole, std::vector<std::string>& kept, std::string& error) {
    if (!OnEveryOutput(
            [](RecordOutput& output, std::string& message) { return output.Finish(message); },
            error)) {
      Abandon();
      return false;
    }
    std::size_t at = 0;
    return OnEveryOutput(
        [&](RecordOutput& output, std::string& message) {
          Placing placing{.whole = whole, .kept_as = {}};
          const bool placed = output.PutInPlace(placing, message);
          kept.push_back(placing.kept_as.empty() ? paths_[at] : placing.kept_as);
          ++at;
          return placed;
        },
        error);
  }

  // Removes every output, for a recording that failed.
  void Abandon() {
    for (auto& output : outputs_) output->Abandon();
  }

 private:
  // Takes every output through one step, even after one fails; the first
  // failure's message.
  template <typename Step>
  bool OnEveryOutput(const Step& step, std::string& error) {
    bool done = true;
    for (auto& output : outputs_) {
      std::string message;
      if (!step(*output, message) && done) {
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
  std::vector<std::string> paths_;  // as given, one an output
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

bool SizeAllowed(int width, int height) {
  return width >= 2 && height >= 2 && width <= kMaxRecordSide && height <= kMaxRecordSide &&
         width % 2 == 0 && height % 2 == 0;
}
constexpr const char* kSizeRule =
    "--record-size: width and height must be even numbers from 2 to 8192";

// Whether two paths are one name, spelt two ways ("x.wav", "./x.wav").
bool SameSpelling(const std::string& a, const std::string& b) {
  std::error_code failed;
  const auto full = [&](const std::string& path) {
    return std::filesystem::absolute(path, failed).lexically_normal();
  };
  return full(a) == full(b);
}

// The outputs' formats, each path once as a file: two names for one file
// (spelt two ways, through a link, a hard link) are refused before anything
// is made.
bool ClassifyAll(const std::vector<std::string>& paths, std::vector<Target>& targets,
                 std::string& error) {
  std::map<std::string, std::string> seen;  // identity -> the path given first
  for (const std::string& path : paths) {
    Target target;
    if (!Classify(path, target, error)) return false;
    std::string identity;
    if (!OutputIdentity(path, identity, error)) {
      error = "--record " + error;
      return false;
    }
    if (const auto [first, added] = seen.emplace(identity, path); !added) {
      error = SameSpelling(first->second, path)
                  ? "--record " + Printable(path) + " is given twice"
                  : "--record " + Printable(first->second) + " and --record " + Printable(path) +
                        " are one file; give each output a file of its own";
      return false;
    }
    targets.push_back(target);
  }
  if (targets.empty()) {
    error = "nothing to record: give --record FILE";
    return false;
  }
  return true;
}

// ffmpeg's path, when an output needs it; false with the way round it when
// it is not there.
bool FindEncoder(const std::vector<Target>& targets, std::string& ffmpeg, std::string& error) {
  if (std::none_of(targets.begin(), targets.end(),
                   [](const Target& target) { return target.kind == Kind::kEncoded; })) {
    return true;
  }
  ffmpeg = FindOnPath("ffmpeg");
  if (!ffmpeg.empty()) return true;
  error =
      "the ffmpeg program is not on the PATH, so .mp4, .mkv and .webm cannot be made; install "
      "ffmpeg, or record the video and the sound as --record show.y4m --record show.wav";
  return false;
}

std::unique_ptr<RecordOutput> OpenOutput(const Target& target, PictureSize chosen, FrameRate rate,
                                         const std::string& ffmpeg, std::string& error) {
  auto size = [&](PictureSize format_size) { return chosen.width ? chosen : format_size; };
  switch (target.kind) {
    case Kind::kY4m: {
      auto video = OpenY4mOutput(target.path, size(kY4mFrameSize), rate, error);
      return video ? AtFrameRate(std::move(video), rate) : nullptr;
    }
    case Kind::kWav:
      return OpenWavOutput(target.path, error);
    case Kind::kEncoded: {
      auto encoder = std::make_unique<FfmpegEncoder>();
      if (!encoder->Start(ffmpeg, target.path, target.container, size(kEncodedFrameSize), rate,
                          error)) {
        return nullptr;
      }
      return AtFrameRate(MakeEncodedOutput(std::move(encoder), rate), rate);
    }
    case Kind::kPngDirectory:
      return OpenPngDirectoryOutput(target.path, error);
  }
  return nullptr;
}

bool OpenOutputs(const RecordOptions& options, std::vector<std::unique_ptr<RecordOutput>>& outputs,
                 std::string& error) {
  std::vector<Target> targets;
  if (!ClassifyAll(options.outputs, targets, error)) return false;
  const PictureSize chosen = options.size;
  if ((chosen.width != 0 || chosen.height != 0) && !SizeAllowed(chosen.width, chosen.height)) {
    error = kSizeRule;
    return false;
  }
  std::string ffmpeg;
  if (!FindEncoder(targets, ffmpeg, error)) return false;
  for (const Target& target : targets) {
    std::unique_ptr<RecordOutput> output = OpenOutput(target, chosen, options.rate, ffmpeg, error);
    if (!output) {
      for (auto& opened : outputs) opened->Abandon();
      outputs.clear();
      return false;
    }
    outputs.push_back(std::move(output));
  }
  return true;
}

// The line for a recording that did not record the whole show: how far it
// got, and where its files are.
std::string UnfinishedLine(int signal, int code, std::uint64_t end_ns,
                           const std::vector<std::string>& kept) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(end_ns) / 1e9);
  std::string line = signal != 0 ? std::string("the recording was interrupted after ") + seconds
                                 : "the program ended with exit code " + std::to_string(code) +
                                       " after " + seconds;
  line += " of the show; what was recorded is in ";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) line += i + 1 == kept.size() ? " and " : ", ";
    line += Printable(kept[i]);
  }
  return line;
}

}  // namespace

std::uint64_t SampleFramesAt(std::uint64_t t_ns) {
  return t_ns / 1'000'000'000ull * kSampleRate +
         t_ns % 1'000'000'000ull * kSampleRate / 1'000'000'000ull;
}

std::uint64_t VideoFramesAt(std::uint64_t t_ns) {
  return std::max<std::uint64_t>(1, (t_ns + pc::kFramePeriodNs - 1) / pc::kFramePeriodNs);
}

namespace {

// A whole number of one to max_digits decimal digits and nothing else.
bool ParseDigits(std::string_view digits, std::size_t max_digits, std::uint32_t& value) {
  if (digits.empty() || digits.size() > max_digits) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

}  // namespace

bool ParseRecordSize(std::string_view text, int& width, int& height, std::string& error) {
  const std::size_t x = text.find_first_of("xX");
  std::uint32_t w = 0, h = 0;
  if (x == std::string_view::npos || !ParseDigits(text.substr(0, x), 5, w) ||
      !ParseDigits(text.substr(x + 1), 5, h)) {
    error = "--record-size: give WIDTHxHEIGHT, such as 1280x960, not '" + std::string(text) + "'";
    return false;
  }
  // Five digits at most: both fit an int.
  const int sized_w = static_cast<int>(w), sized_h = static_cast<int>(h);
  if (!SizeAllowed(sized_w, sized_h)) {
    error = kSizeRule;
    return false;
  }
  width = sized_w;
  height = sized_h;
  return true;
}

bool ParseRecordRate(std::string_view text, FrameRate& rate, std::string& error) {
  // Whole numbers of at most six digits, and a decimal's at most three places.
  auto whole = [](std::string_view digits, std::uint32_t& value) {
    return ParseDigits(digits, 6, value);
  };
  FrameRate read{0, 1};
  bool ok = false;
  if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
    ok = whole(text.substr(0, slash), read.numerator) &&
         whole(text.substr(slash + 1), read.denominator) && read.denominator > 0;
  } else {
    const std::size_t point = text.find('.');
    const std::string_view places =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    std::uint32_t fraction = 0;
    ok = whole(text.substr(0, point), read.numerator) && places.size() <= 3 &&
         (point == std::string_view::npos || whole(places, fraction));
    for (std::size_t i = 0; ok && i < places.size(); ++i) {
      read.numerator *= 10;
      read.denominator *= 10;
    }
    read.numerator += fraction;
  }
  if (!ok) {
    error = "--record-rate: give frames a second, such as 30, 29.97 or 30000/1001, not '" +
            std::string(text) + "'";
    return false;
  }
  // From one frame a second to the display's refresh as it is written
  // (70.086, a little above the exact 157343/2245): above it, frames would
  // only repeat.
  if (read.numerator < read.denominator ||
      std::uint64_t{read.numerator} * 1000 > std::uint64_t{70'086} * read.denominator) {
    error = "--record-rate: from 1 to the display's 70.086 frames a second";
    return false;
  }
  const std::uint32_t common = std::gcd(read.numerator, read.denominator);
  rate = {read.numerator / common, read.denominator / common};
  return true;
}

bool CheckRecordOutput(const std::string& path, std::string& error) {
  Target target;
  return Classify(path, target, error);
}

namespace {

// The recording from its first output to its last file: the program's exit
// code, or 2 after the message in error.
int Record(const RecordOptions& options, const std::function<void()>& program,
           const RecordSetUp& set_up, HostContext& context, std::string& error) {
  std::vector<std::unique_ptr<RecordOutput>> outputs;
  if (!OpenOutputs(options, outputs, error)) return kHostFailure;

  pc::SimMachine machine(options.machine);
  ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.expected_seconds);
  Recording recording(machine, std::move(outputs), options.outputs, progress);
  if (set_up) set_up(machine, recording);
  // With its DOS files as set up: what the program creates on a directory of
  // the host goes when the recording is ended from outside.
  context.Attach(machine, options.keys);
  context.PassStandardOutput();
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
  const bool asked_to_end = machine.ExitWasRequested();
  code = context.Finish(code);
  // The show ended, by itself, by a key or by the program's error exit, and
  // its last screen stays as on the PC: the videos hold it. An interrupt
  // ends the recording where it stands, without the hold.
  if (error.empty()) recording.Finish(machine.Now(), HostContext::EndingSignal() == 0);
  if (error.empty() && recording.failed()) error = recording.error();
  if (!error.empty()) {
    recording.Abandon();
    return kHostFailure;
  }
  // Whole: the program ended by itself and without a failure.
  const int signal = HostContext::EndingSignal();
  const bool whole = signal == 0 && !asked_to_end && code == 0;
  std::vector<std::string> kept;
  if (!recording.Close(whole, kept, error)) return kHostFailure;
  if (!whole) {
    std::fprintf(stderr, "relief: %s\n", UnfinishedLine(signal, code, machine.Now(), kept).c_str());
  }
  // A signal that came once the whole show was recorded (while the files were
  // being finished) interrupted nothing: the exit code says what the files are.
  return signal != 0 ? HostContext::ExitCodeFor(signal) : code;
}

}  // namespace

int RunRecorder(const RecordOptions& options, const std::function<void()>& program,
                const RecordSetUp& set_up) {
  // From before the first output is made until the last is finished: an
  // ending signal finishes them, a second removes what is unfinished.
  HostContext context;
  HostContext::SetForcedCleanUpHook(RemoveUnfinished);
  std::string error;
  int code = kHostFailure;
  // A failure of the host's own (memory for the frames, say) ends with its
  // line as any other: the outputs' destructors have removed what they made.
  try {
    code = Record(options, program, set_up, context, error);
  } catch (const std::bad_alloc&) {
    error = "out of memory for the recording (a smaller --record-size needs less)";
  } catch (const std::exception& failure) {
    error = failure.what();
  }
  if (!error.empty()) {
    std::fprintf(stderr, "relief: %s\n", Printable(error).c_str());
    const int signal = HostContext::EndingSignal();
    return signal != 0 ? HostContext::ExitCodeFor(signal) : kHostFailure;
  }
  return code;
}

}  // namespace host
