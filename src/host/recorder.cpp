/*
 * Runs a program on a simulated machine and turns its refreshes and sound into files. RunRecorder
 * opens every output first, then hooks a Recording to the machine's scan-out and hands it to the
 * set-up callback as the sound sink. Sound waits in a queue until the machine clock reaches it;
 * each refresh passes the due sound and then one frame to the outputs. A failed write is
 * remembered and asks the program to end, and later sound and frames are ignored. After the run,
 * Finish adds the remaining sound and frames before Close completes the files.
 */
#include "host/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "display/machine_link.h"
#include "host/ffmpeg_encoder.h"
#include "host/host_context.h"
#include "host/media_files.h"
#include "host/png_image.h"
#include "host/screen_image.h"

namespace host {
namespace {

constexpr int kY4mWidth = 640, kY4mHeight = 480;
constexpr int kEncodedWidth = 1280, kEncodedHeight = 960;
constexpr int kMaxSide = 8192;
constexpr int kHostFailure = 2;

enum class Kind { kY4m, kWav, kEncoded, kPngDirectory };

// One requested output after its path is classified. The container counts only for kEncoded; the
// other kinds carry a value that nothing reads.
struct Target {
  Kind kind = Kind::kY4m;
  Container container = Container::kMp4;
  std::string path;
};

std::string Lower(std::string text) {
  // The cast to unsigned char matters: tolower is undefined for a negative char, which a non-ASCII
  // byte in a path can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Classify(const std::string& path, Target& target, std::string& error) {
  target.path = path;
  // Tested before the ending, so "show.mp4/" is a directory of PNG frames and not a video.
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

// One display refresh as the recorder hands it to the outputs. The picture at
// the screen's resolution is made only for an output that asks for it.
class Frame {
 public:
  // The picture and its flag belong to the Recording and outlive this object, so one picture
  // serves every output and every repeat of the same screen.
  Frame(const pc::DisplayState& state, std::uint64_t number, bool changed, RgbImage& picture,
        bool& picture_made)
      : state(state),
        number(number),
        changed(changed),
        picture_(picture),
        picture_made_(picture_made) {}
  const RgbImage& picture() const {
    if (!picture_made_) {
      picture_ = ScreenImage(state, number);
      picture_made_ = true;
    }
    return picture_;
  }

  const pc::DisplayState& state;
  const std::uint64_t number;
  const bool changed;  // differs from the frame before, or is the first

 private:
  RgbImage& picture_;
  bool& picture_made_;
};

// What the recording drives. An output overrides only the streams it can hold; the defaults accept
// and drop the rest, so a WAV file ignores frames and a y4m file ignores sound.
class Output {
 public:
  virtual ~Output() = default;
  virtual bool WriteFrame(const Frame&, std::string&) { return true; }
  virtual bool WriteAudio(const std::int16_t*, std::size_t, std::string&) { return true; }
  virtual bool Finish(std::string& error) = 0;
  // Deletes what the output made; for a recording that could not start.
  virtual void Abandon() = 0;
};

// Frames scaled to one size, each output pixel the colour of the source pixel
// under its centre. The source column and row of each output column and row
// are worked out again only when the screen's resolution changes.
class Scaler {
 public:
  Scaler(int width, int height) : width_(width), height_(height) {}
  int width() const { return width_; }
  int height() const { return height_; }

  // Hands put each output row as Pixels made from 8-bit RGB. In mode 13h the
  // colours come straight from the DAC entries, made once per entry rather
  // than once per pixel; a row that samples the same source row as the one
  // before is made only once.
  template <typename Pixel, typename Make, typename Put>
  void Sample(const Frame& frame, Make make, Put put) {
    const pc::DisplayState& state = frame.state;
    const bool graphics = state.mode == pc::kModeGraphics;
    // One entry per 8-bit pixel value. It is filled only in graphics mode; text mode converts each
    // pixel from the picture instead.
    std::array<Pixel, 256> colours;
    const RgbImage* picture = nullptr;
    if (graphics) {
      for (int e = 0; e < 256; ++e) {
        colours[e] = make(Expand6To8(state.dac[e * 3]), Expand6To8(state.dac[e * 3 + 1]),
                          Expand6To8(state.dac[e * 3 + 2]));
      }
      Fit(pc::kScreenWidth, pc::kScreenHeight);
    } else {
      picture = &frame.picture();
      Fit(picture->width, picture->height);
    }
    std::vector<Pixel> row(width_);
    // Locals, so that the stores of bytes below need not reload them.
    const int width = width_;
    const int* __restrict columns = columns_.data();
    Pixel* __restrict out = row.data();
    // No source row is -1, so the first output row is always made.
    int made_row = -1;
    for (int y = 0; y < height_; ++y) {
      const int source_row = rows_[y];
      // With 200 source rows and 480 output rows, rows 0 to 5 sample source rows 0, 0, 1, 1, 1, 2:
      // six puts but three conversions. This relies on put leaving the row unchanged, which its
      // const pointer asks for.
      if (source_row != made_row) {
        if (graphics) {
          const std::uint8_t* in = &state.video[source_row * pc::kScreenWidth];
          for (int x = 0; x < width; ++x) out[x] = colours[in[columns[x]]];
        } else {
          const std::uint8_t* in =
              &picture->rgb[static_cast<std::size_t>(source_row) * picture->width * 3];
          for (int x = 0; x < width; ++x) {
            const std::uint8_t* rgb = in + columns[x] * 3;
            out[x] = make(rgb[0], rgb[1], rgb[2]);
          }
        }
        made_row = source_row;
      }
      put(y, static_cast<const Pixel*>(out));
    }
  }

 private:
  // Rebuilds the lookup tables for a new source size. The stored size starts at 0x0, so the first
  // frame builds them.
  void Fit(int source_width, int source_height) {
    if (source_width == source_width_ && source_height == source_height_) return;
    source_width_ = source_width;
    source_height_ = source_height;
    // The centre of output pixel x lies at (x + 1/2) * source_width / width.
    columns_.resize(width_);
    // From 320 to 640 columns, x = 0 and 1 give 320/1280 and 960/1280, both column 0, and x = 2
    // gives 1600/1280, column 1. The last, x = 639, gives 319, so an index stays inside the
    // source.
    for (int x = 0; x < width_; ++x) {
      columns_[x] = static_cast<int>((2ll * x + 1) * source_width / (2ll * width_));
    }
    rows_.resize(height_);
    for (int y = 0; y < height_; ++y) {
      rows_[y] = static_cast<int>((2ll * y + 1) * source_height / (2ll * height_));
    }
  }

  int width_, height_;
  int source_width_ = 0, source_height_ = 0;
  std::vector<int> columns_, rows_;
};

// Writes uncompressed video: one stream header at opening, then a frame header and three full-size
// planes per frame. The converted bytes are kept, so a repeated screen costs a write but no
// conversion.
class Y4mOutput final : public Output {
 public:
  Y4mOutput(int width, int height) : scaler_(width, height) {}
  bool Open(const std::string& path, std::string& error) {
    if (!file_.Open(path, error)) return false;
    const std::string header = Y4mHeader(scaler_.width(), scaler_.height());
    return file_.Write(header.data(), header.size(), error);
  }
  bool WriteFrame(const Frame& frame, std::string& error) override {
    if (frame.changed || bytes_.empty()) Convert(frame);
    return file_.Write(bytes_.data(), bytes_.size(), error);
  }
  bool Finish(std::string& error) override { return file_.Close(error); }
  void Abandon() override { file_.Remove(); }

 private:
  // Lays out the whole frame in one buffer: header, then all Y, all U, all V. At 640x480 there are
  // 307200 pixels, so the planes start at bytes 6, 307206 and 614406 and the buffer is 921606
  // bytes long.
  void Convert(const Frame& frame) {
    static constexpr char kFrameHeader[] = "FRAME\n";
    // Leaves out the string's terminating zero, which must not reach the file.
    constexpr std::size_t kHeaderBytes = sizeof kFrameHeader - 1;
    const std::size_t pixels = static_cast<std::size_t>(scaler_.width()) * scaler_.height();
    bytes_.resize(kHeaderBytes + pixels * 3);
    std::memcpy(bytes_.data(), kFrameHeader, kHeaderBytes);
    std::uint8_t* y = bytes_.data() + kHeaderBytes;
    std::uint8_t* u = y + pixels;
    std::uint8_t* v = u + pixels;
    const int width = scaler_.width();
    scaler_.Sample<Yuv>(frame, RgbToYuv, [=](int row, const Yuv* __restrict pixels) {
      const std::size_t at = static_cast<std::size_t>(row) * width;
      std::uint8_t* __restrict y_row = y + at;
      std::uint8_t* __restrict u_row = u + at;
      std::uint8_t* __restrict v_row = v + at;
      for (int x = 0; x < width; ++x) {
        y_row[x] = pixels[x].y;
        u_row[x] = pixels[x].u;
        v_row[x] = pixels[x].v;
      }
    });
  }

  OutputFile file_;
  Scaler scaler_;
  std::vector<std::uint8_t> bytes_;
};

// Writes the sound as it comes behind a header that gives a length of 0, since the length is known
// only at the end; Finish then writes the header again with the real count.
class WavOutput final : public Output {
 public:
  bool Open(const std::string& path, std::string& error) {
    if (!file_.Open(path, error)) return false;
    const auto header = WavHeader(0);
    return file_.Write(header.data(), header.size(), error);
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    const std::size_t bytes = frames * kChannels * sizeof(std::int16_t);
    // Checked before anything is counted or written, so data_bytes_ always fits the 32-bit size
    // that Finish puts in the header.
    if (data_bytes_ + bytes > kMaxDataBytes) {
      error = file_.path() + ": the sound is longer than a WAV file can hold";
      return false;
    }
    data_bytes_ += bytes;
    if constexpr (std::endian::native == std::endian::little) {
      return file_.Write(samples, bytes, error);
    }
    // WAV samples are little-endian, so a big-endian host splits each one by hand: -2 is 0xFFFE
    // and becomes the bytes FE, FF.
    std::vector<std::uint8_t> little(bytes);
    for (std::size_t i = 0; i < frames * kChannels; ++i) {
      little[i * 2] = static_cast<std::uint8_t>(samples[i]);
      little[i * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(samples[i]) >> 8);
    }
    return file_.Write(little.data(), bytes, error);
  }
  bool Finish(std::string& error) override {
    const auto header = WavHeader(static_cast<std::uint32_t>(data_bytes_));
    // Replaces the header in place, so it must have the same length as the one written by Open.
    if (!file_.WriteAt(0, header.data(), header.size(), error)) return false;
    return file_.Close(error);
  }
  void Abandon() override { file_.Remove(); }

 private:
  // The RIFF size field has 32 bits and counts 36 header bytes besides the data. The limit is
  // 4294967259 bytes, about 6.7 hours at 176400 bytes a second.
  static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
  OutputFile file_;
  std::uint64_t data_bytes_ = 0;
};

// Scales frames to packed RGB and passes them, with the sound, to an ffmpeg encoder. Frames are
// shared buffers: a changed screen gets a new one, so a buffer the encoder may still hold is never
// overwritten, and a repeated screen sends the same one again.
class EncodedOutput final : public Output {
 public:
  EncodedOutput(int width, int height) : scaler_(width, height) {}
  bool Open(const std::string& ffmpeg, const Target& target, std::string& error) {
    return encoder_.Start(ffmpeg, target.path, target.container, scaler_.width(), scaler_.height(),
                          error);
  }
  bool WriteFrame(const Frame& frame, std::string& error) override {
    if (frame.changed || !rgb_) {
      auto rgb = std::make_shared<std::vector<std::uint8_t>>(
          static_cast<std::size_t>(scaler_.width()) * scaler_.height() * 3);
      using Rgb = std::array<std::uint8_t, 3>;
      // Rows are copied as raw bytes below, which gives packed RGB only if the array has no
      // padding.
      static_assert(sizeof(Rgb) == 3);
      const std::size_t row_bytes = static_cast<std::size_t>(scaler_.width()) * 3;
      scaler_.Sample<Rgb>(
          frame,
          [](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
            return Rgb{r, g, b};
          },
          [&](int row, const Rgb* pixels) {
            std::memcpy(rgb->data() + row * row_bytes, pixels, row_bytes);
          });
      rgb_ = std::move(rgb);
    }
    return encoder_.WriteFrame(rgb_, error);
  }
  bool WriteAudio(const std::int16_t* samples, std::size_t frames, std::string& error) override {
    return encoder_.WriteAudio(samples, frames, error);
  }
  bool Finish(std::string& error) override { return encoder_.Finish(error); }
  void Abandon() override { encoder_.Abandon(); }

 private:
  Scaler scaler_;
  FfmpegEncoder encoder_;
  std::shared_ptr<const std::vector<std::uint8_t>> rgb_;
};

// One PNG per frame at the screen's resolution, named by the frame's number. A
// frame like the one before is a copy of its file.
class PngDirectoryOutput final : public Output {
 public:
  bool Open(const std::string& path, std::string& error) {
    dir_ = path;
    std::error_code failed;
    // A directory that already exists is no error here; the second test catches a path that is
    // something else.
    std::filesystem::create_directories(dir_, failed);
    if (failed || !std::filesystem::is_directory(dir_)) {
      error = path + ": " + (failed ? failed.message() : "not a directory");
      return false;
    }
    return true;
  }
  bool WriteFrame(const Frame& frame, std::string& error) override {
    char name[32];
    // Six digits keep the names in frame order when sorted: frame 42 is 000042.png. The
    // directory's path ends in '/', as Classify requires, so the name is simply appended.
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame.number));
    const std::string path = dir_ + name;
    // The first frame has no file to copy from. Later, an unchanged frame skips both the picture
    // and the PNG compression.
    if (frame.changed || previous_.empty()) {
      if (!WritePng(path, frame.picture(), error)) return false;
    } else {
      std::error_code failed;
      std::filesystem::copy_file(previous_, path, std::filesystem::copy_options::overwrite_existing,
                                 failed);
      if (failed) {
        error = path + ": " + failed.message();
        return false;
      }
    }
    previous_ = path;
    return true;
  }
  bool Finish(std::string&) override { return true; }
  void Abandon() override {}

 private:
  std::string dir_;
  std::string previous_;
};

// Whether two refreshes show the same picture; a text screen also blinks.
bool SameScreen(const pc::DisplayState& a, std::uint64_t a_refresh, const pc::DisplayState& b,
                std::uint64_t b_refresh) {
  // The palette counts in both modes: a fade that changes only DAC entries leaves the video memory
  // alone and still makes a new picture.
  if (a.mode != b.mode || a.dac != b.dac) return false;
  if (a.mode == pc::kModeGraphics) return a.video == b.video;
  // The blink phase depends on the refresh number, so two text screens with equal contents can
  // still differ.
  return a.text == b.text && a.attribute_map == b.attribute_map && a.cursor_row == b.cursor_row &&
         a.cursor_column == b.cursor_column &&
         TextBlinkPhase(a_refresh) == TextBlinkPhase(b_refresh);
}

// Redraws one line on standard error, each time from its start with a carriage return. The speed
// is machine time over real time: 30 s of show made in 2 s reads 15x.
class ProgressBar {
 public:
  ProgressBar(bool shown, double expected_seconds)
      : shown_(shown), expected_seconds_(expected_seconds) {}
  void Update(std::uint64_t machine_ns, bool last = false) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // Limits drawing to ten times a second of real time, however fast refreshes come; the last
    // line is drawn regardless.
    if (!last && now - shown_at_ < std::chrono::milliseconds(100)) return;
    shown_at_ = now;
    const double machine_s = static_cast<double>(machine_ns) / 1e9;
    const double real_s = std::chrono::duration<double>(now - start_).count();
    const double speed = real_s > 0 ? machine_s / real_s : 0;
    char line[160];
    if (last) {
      std::snprintf(line, sizeof line,
                    "\rrecorded %.1f s of the show in %.1f s, %.0fx real time\x1b[K", machine_s,
                    real_s, speed);
    } else if (expected_seconds_ > 0) {
      // Held at 1, so that a show longer than expected keeps a full bar; a larger part would make
      // the bar's filled length exceed its width.
      const double part = std::min(1.0, machine_s / expected_seconds_);
      constexpr int kWidth = 30;
      // Rounded down: 15 s of 60 s is 0.25, which gives 7 '#' and 23 '-'.
      const int filled = static_cast<int>(part * kWidth);
      std::string bar(filled, '#');
      bar.resize(kWidth, '-');
      std::snprintf(line, sizeof line, "\rrecording [%s] %3.0f%%  %.1f s of %.1f s, %.0fx",
                    bar.c_str(), part * 100, machine_s, expected_seconds_, speed);
    } else {
      std::snprintf(line, sizeof line, "\rrecording %.1f s of the show, %.0fx real time", machine_s,
                    speed);
    }
    std::fputs(line, stderr);
    if (last) std::fputs("\n", stderr);
    std::fflush(stderr);
  }

 private:
  bool shown_;
  double expected_seconds_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shown_at_{};
};

// Joins the two streams on the machine's clock. Sound is counted in sample frames from time 0:
// written_ of them have gone to the outputs and queued_ holds those that follow directly, so the
// next sample's position is their sum. The first failed write sets error_, after which sound and
// frames are ignored.
class Recording final : public AudioSink {
 public:
  Recording(pc::SimMachine& machine, std::vector<std::unique_ptr<Output>> outputs,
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
    // With the queue ending at 1000, a block at 1002 is simply appended, while one at 1010 first
    // gets 10 frames of silence.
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
    // An ending signal asks the program to end, so that the files are finished.
    if (const int signal = HostContext::EndingSignal(); signal && signal != signal_passed_on_) {
      // Remembered so that a signal asks for the exit once and not again at every later refresh.
      signal_passed_on_ = signal;
      machine_.RequestExit(HostContext::ExitCodeFor(signal));
    }
    if (failed()) return;
    // Refresh numbers start at 0, so refresh n ends at n + 1 periods.
    const std::uint64_t end = SampleFramesAt((refresh + 1) * pc::kFramePeriodNs);
    // The test keeps the unsigned subtraction from wrapping at the very start. The gap of 2
    // matches the rounding that WriteSamples tolerates.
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
    // No block can follow now, so silence is filled right up to the end. Samples queued beyond it
    // were never heard and are dropped.
    KeepSound(end, end);
    queued_.clear();
    machine_.CopyDisplay(*next_);
    // A refresh cut short still counts. If the program ends during refresh 5, refreshes 0 to 4 are
    // already out, VideoFramesAt gives 6, and the loop adds number 5.
    const std::uint64_t frames = VideoFramesAt(end_ns);
    while (frames_ < frames && !failed()) EmitFrame(frames_);
    progress_.Update(end_ns, true);
  }

  // Finishes every output even when an earlier one fails, and reports the first failure only. It
  // runs after a failed recording too.
  bool Close(std::string& error) {
    bool closed = true;
    for (auto& output : outputs_) {
      std::string message;
      // Finish stands first in the condition so that it is called whatever closed holds.
      if (!output->Finish(message) && closed) {
        error = message;
        closed = false;
      }
    }
    return closed;
  }

 private:
  void Fail() {
    // The program is asked to end, so that its exit runs as on any other way out.
    machine_.RequestExit(kHostFailure);
  }

  // Silence where nothing is queued up to silence_end, then every queued sample
  // before end to the outputs.
  void KeepSound(std::uint64_t end, std::uint64_t silence_end) {
    // For example, with 600 frames written, 300 queued and an end of 800, the queue already
    // reaches 900, so no silence is added; 200 frames go out and 100 stay.
    const std::uint64_t queued_end = written_ + queued_.size() / kChannels;
    if (queued_end < silence_end)
      queued_.resize(queued_.size() + (silence_end - queued_end) * kChannels, 0);
    // Also keeps the unsigned subtraction below from wrapping.
    if (end <= written_) return;
    const std::size_t frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(end - written_, queued_.size() / kChannels));
    if (frames == 0) return;
    for (auto& output : outputs_) {
      if (!output->WriteAudio(queued_.data(), frames, error_)) return Fail();
    }
    // Taken off only after every output has had them, and counted in written_ at once, so the
    // queue's end keeps its place in time.
    queued_.erase(queued_.begin(), queued_.begin() + frames * kChannels);
    written_ += frames;
  }

  // Expects the newest display in *next_. A changed one is swapped into *current_, which avoids
  // copying a large state and leaves the old one to be overwritten by the next CopyDisplay.
  void EmitFrame(std::uint64_t number) {
    // The first frame counts as changed without a comparison, as *current_ holds no recorded
    // screen yet.
    const bool changed = frames_ == 0 || !SameScreen(*next_, number, *current_, current_refresh_);
    if (changed) {
      std::swap(current_, next_);
      current_refresh_ = number;
      // Cleared only on a change, so repeats reuse the picture already made.
      picture_made_ = false;
    }
    const Frame frame(*current_, number, changed, picture_, picture_made_);
    for (auto& output : outputs_) {
      if (!output->WriteFrame(frame, error_)) return Fail();
    }
    frames_ = number + 1;
  }

  pc::SimMachine& machine_;
  std::vector<std::unique_ptr<Output>> outputs_;
  ProgressBar& progress_;
  int signal_passed_on_ = 0;
  std::uint64_t written_ = 0;         // sample frames given to the outputs
  std::vector<std::int16_t> queued_;  // the ones after them
  // One more than the number of the last frame given to the outputs; 0 before the first.
  std::uint64_t frames_ = 0;
  // Empty while all is well; failed() reads it as the flag, so an output that fails must leave a
  // message here.
  std::string error_;
  // DisplayState is large: the two live on the heap.
  std::unique_ptr<pc::DisplayState> current_ = std::make_unique<pc::DisplayState>();
  std::unique_ptr<pc::DisplayState> next_ = std::make_unique<pc::DisplayState>();
  std::uint64_t current_refresh_ = 0;
  RgbImage picture_;
  bool picture_made_ = false;
};

// Checks every argument before it opens anything, so a mistake in the last path leaves the earlier
// ones untouched. On failure outputs is left empty and error says why.
bool OpenOutputs(const RecordOptions& options, std::vector<std::unique_ptr<Output>>& outputs,
                 std::string& error) {
  std::vector<Target> targets;
  std::set<std::string> seen;
  bool needs_ffmpeg = false;
  for (const std::string& path : options.outputs) {
    Target target;
    if (!Classify(path, target, error)) return false;
    // Compares full, normalised paths, so "a.wav" and "./a.wav" count as the same file. The
    // comparison is on text and does not follow links.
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
  // 0x0 stands for the defaults and passes, but a single zero, as in 640x0, is refused. That is
  // why the choice of size below needs to test the width alone.
  if ((options.width != 0 || options.height != 0) &&
      (options.width < 2 || options.height < 2 || options.width > kMaxSide ||
       options.height > kMaxSide || options.width % 2 || options.height % 2)) {
    error = "--record-size: width and height must be even numbers from 2 to 8192";
    return false;
  }
  std::string ffmpeg;
  // The program is looked for only when an encoded format was asked for, so .y4m, .wav and PNG
  // recordings work without it.
  if (needs_ffmpeg) {
    ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
      error =
          "the ffmpeg program is not on the PATH, so .mp4, .mkv and .webm cannot be made; install "
          "ffmpeg, or record the video and the sound as --record show.y4m --record show.wav";
      return false;
    }
  }
  auto size = [&](int default_width, int default_height) {
    return options.width ? std::pair{options.width, options.height}
                         : std::pair{default_width, default_height};
  };
  for (const Target& target : targets) {
    bool opened = false;
    switch (target.kind) {
      case Kind::kY4m: {
        const auto [w, h] = size(kY4mWidth, kY4mHeight);
        auto output = std::make_unique<Y4mOutput>(w, h);
        opened = output->Open(target.path, error);
        outputs.push_back(std::move(output));
        break;
      }
      case Kind::kWav: {
        auto output = std::make_unique<WavOutput>();
        opened = output->Open(target.path, error);
        outputs.push_back(std::move(output));
        break;
      }
      case Kind::kEncoded: {
        const auto [w, h] = size(kEncodedWidth, kEncodedHeight);
        auto output = std::make_unique<EncodedOutput>(w, h);
        opened = output->Open(ffmpeg, target, error);
        outputs.push_back(std::move(output));
        break;
      }
      case Kind::kPngDirectory: {
        auto output = std::make_unique<PngDirectoryOutput>();
        opened = output->Open(target.path, error);
        outputs.push_back(std::move(output));
        break;
      }
    }
    if (!opened) {
      // The output that failed to open is in the list as well, so it is abandoned along with those
      // opened before it.
      for (auto& output : outputs) output->Abandon();
      outputs.clear();
      return false;
    }
  }
  return true;
}

}  // namespace

std::uint64_t SampleFramesAt(std::uint64_t t_ns) {
  // Whole seconds and the rest are converted apart, because t_ns times 44100 would overflow 64
  // bits after about 4.8 days. 1.5 s gives 44100 + 22050 = 66150; a part of a sample is rounded
  // down.
  return t_ns / 1'000'000'000ull * kSampleRate +
         t_ns % 1'000'000'000ull * kSampleRate / 1'000'000'000ull;
}

std::uint64_t VideoFramesAt(std::uint64_t t_ns) {
  // Rounds up, so a refresh counts as soon as it has begun: exactly one period gives 1, a
  // nanosecond more gives 2. Time 0 still gives 1.
  return std::max<std::uint64_t>(1, (t_ns + pc::kFramePeriodNs - 1) / pc::kFramePeriodNs);
}

bool ParseRecordSize(std::string_view text, int& width, int& height, std::string& error) {
  auto number = [](std::string_view digits, int& value) {
    // Five digits at most, so the value cannot overflow an int; the range check comes later.
    if (digits.empty() || digits.size() > 5) return false;
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  // Splits at the first x, so "640x480x2" fails on the second x, which is not a digit. width and
  // height are set only on success.
  const std::size_t x = text.find_first_of("xX");
  int w = 0, h = 0;
  if (x == std::string_view::npos || !number(text.substr(0, x), w) ||
      !number(text.substr(x + 1), h)) {
    error = "--record-size: give WIDTHxHEIGHT, such as 1280x960, not '" + std::string(text) + "'";
    return false;
  }
  if (w < 2 || h < 2 || w > kMaxSide || h > kMaxSide || w % 2 || h % 2) {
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
  std::vector<std::unique_ptr<Output>> outputs;
  std::string error;
  // Done before the machine exists, so a bad output is reported without running any of the
  // program.
  if (!OpenOutputs(options, outputs, error)) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return kHostFailure;
  }

  pc::SimMachine machine(options.machine);
  machine.SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  for (const ScriptedKey& key : options.keys) machine.ScriptKey(key.time_ns, key.key);
  ProgressBar progress(options.progress && isatty(STDERR_FILENO), options.expected_seconds);
  // Declared after the machine and the progress bar, which it refers to, so that it is destroyed
  // before them.
  Recording recording(machine, std::move(outputs), progress);
  if (set_up) set_up(machine, recording);
  machine.SetScanOutHandler([&](std::uint64_t refresh) { recording.OnRefresh(refresh); });

  int code = 0;
  std::string close_error;
  bool closed = false;
  {
    // Until every output is closed: a second ending signal ends the recorder.
    HostContext signals;
    display::AttachMachine(&machine);
    try {
      code = machine.Run(program);
    } catch (const pc::NoKeyEver&) {
      // The simulated clock could never reach a key press here, so the run stops; what was
      // recorded until then is still finished and closed below.
      error = "the program waits for a key that never comes; give it one with --keys";
      code = kHostFailure;
    }
    display::AttachMachine(nullptr);
    // Removed before Finish, which emits the last frames itself.
    machine.SetScanOutHandler({});
    recording.Finish(machine.Now());
    closed = recording.Close(close_error);
  }
  // A failed write is reported in preference to the missing key, and a failure to close only when
  // there is nothing else to report.
  if (recording.failed()) error = recording.error();
  if (error.empty() && !closed) error = close_error;
  // Any of these errors overrides the program's own exit code.
  if (!error.empty()) {
    std::fprintf(stderr, "relief: %s\n", error.c_str());
    return kHostFailure;
  }
  return code;
}

}  // namespace host
