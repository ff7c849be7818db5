#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>

#include "display/screen.h"
#include "effect/bump_light.h"
#include "host/core/screen_pixels.h"
#include "host/record/media_files.h"
#include "host/record/record_command.h"
#include "host/record/record_progress.h"
#include "host/record/recorder.h"
#include "kit/sound_kit.h"
#include "pc/dac.h"
#include "show/intro.h"
#include "show/scenes.h"
#include "support/png_read.h"
#include "support/quiet_device.h"
#include "support/subprocess.h"

namespace {

namespace fs = std::filesystem;

using IntroProgram = std::function<void(show::Intro& intro)>;

// RunRecorder with an intro on the recorder's machine, its kit on a device that
// plays nothing and leaves the machine's timer to the test's own sound (or none).
int RecordIntro(const host::RecordOptions& options, const IntroProgram& program,
                const host::RecordSetUp& set_up = {}) {
  pc::SimMachine* recorded = nullptr;
  return host::RunRecorder(
      options,
      [&] {
        kit::SoundKit sound(*recorded, support::MakeQuietDevice());
        show::Intro intro(*recorded, sound);
        program(intro);
      },
      [&](pc::SimMachine& machine, host::AudioSink& sink) {
        recorded = &machine;
        if (set_up) set_up(machine, sink);
      });
}

// A height map with steps and a fine texture, so that the lights show slopes.
void FillHeightMap(std::uint8_t* source) {
  for (int y = 0; y < pc::kScreenHeight; ++y) {
    for (int x = 0; x < pc::kScreenWidth; ++x) {
      source[y * pc::kScreenWidth + x] =
          static_cast<std::uint8_t>(40 * ((x / 20 + y / 20) & 1) + (x * 3 + y * 5) % 7);
    }
  }
}

// The frames an encoded video at the display's rate holds its last screen
// for after the show: those that begin in 2 seconds.
constexpr std::uint64_t kHeld = 141;

// What a test show did, read back from the machine at its end.
struct ShowRun {
  explicit ShowRun(int frame_count = 0) : frames(frame_count) {}
  int frames;
  std::uint64_t end_ns = 0;
  std::vector<std::uint64_t> present_ns;  // when each whole frame reached the screen
};

// Start-up, the height map, then a number of frame cycles.
IntroProgram LitFrames(ShowRun& run) {
  return [&run](show::Intro& intro) {
    intro.StartUp();
    FillHeightMap(intro.source_buffer);
    for (int i = 0; i < run.frames; ++i) intro.RunFrame();
    pc::Machine& pc = intro.machine;
    for (const pc::Event& e : pc.record().events) {
      if (e.kind == pc::EventKind::kFrame) run.present_ns.push_back(e.time_ns);
    }
    run.end_ns = pc.Now();
  };
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ffprobe's key=value lines for one stream or the format.
std::map<std::string, std::string> Probe(const fs::path& file, const std::string& select,
                                         const std::string& entries, bool count_frames = false) {
  std::vector<std::string> argv = {"ffprobe", "-v", "error"};
  if (count_frames) argv.push_back("-count_frames");
  if (!select.empty()) argv.insert(argv.end(), {"-select_streams", select});
  argv.insert(argv.end(),
              {"-show_entries", entries, "-of", "default=noprint_wrappers=1", file.string()});
  const auto result = subprocess::Run(argv);
  EXPECT_EQ(result.exit_code, 0) << "ffprobe could not read " << file;
  std::map<std::string, std::string> values;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// The kit's side of the sink, as a fake: from 10 ms on, a timer every 10 ms
// that plays the next 10 ms of samples ahead of the clock, as the kit does,
// numbered 1, 2, 3... on the left and negated on the right; it stops playing
// at stop_ns.
struct FakeKit {
  static constexpr std::uint64_t kStartNs = 10'000'000;
  static constexpr std::uint64_t kBlock = 441;
  std::uint64_t stop_ns = ~0ull;
  std::uint64_t played = 0;
  host::RecordSetUp SetUp() {
    return [this](pc::SimMachine& machine, host::AudioSink& sink) {
      machine.SetTimerHandler(
          [this, &sink](std::uint64_t due) -> std::uint64_t {
            if (due >= stop_ns) return 0;
            std::vector<std::int16_t> samples;
            for (std::uint64_t i = 0; i < kBlock; ++i) {
              ++played;
              samples.push_back(static_cast<std::int16_t>(played));
              samples.push_back(static_cast<std::int16_t>(-static_cast<int>(played)));
            }
            sink.WriteSamples(due, samples);
            return kStartNs + played * 1'000'000'000 / 44'100;
          },
          kStartNs);
    };
  }
  // What the recording holds at sample i.
  std::int16_t Expected(std::uint64_t i) const {
    const std::uint64_t first = host::SampleFramesAt(kStartNs);
    return i >= first && i < first + played ? static_cast<std::int16_t>(i - first + 1) : 0;
  }
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    dir_ = fs::temp_directory_path() / ("relief-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static host::RecordOptions Options(std::vector<std::string> outputs, int width = 0,
                                     int height = 0) {
    host::RecordOptions options;
    options.outputs = std::move(outputs);
    options.size = {width, height};
    options.progress = false;
    return options;
  }

  fs::path dir_;
};

TEST_F(RecorderTest, Y4mAndWavHoldTheShowsLengthAndAreTheSameEachTime) {
  std::string first_video, first_sound;
  ShowRun run;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first run" : "second run");
    run = ShowRun(12);
    const auto options = Options({Path("a.y4m"), Path("a.wav")}, 320, 240);
    ASSERT_EQ(RecordIntro(options, LitFrames(run)), 0);
    const std::string video = ReadFile(Path("a.y4m"));
    const std::string sound = ReadFile(Path("a.wav"));
    if (pass == 0) {
      first_video = video;
      first_sound = sound;
    } else {
      EXPECT_TRUE(video == first_video) << "the .y4m differs between two runs";
      EXPECT_TRUE(sound == first_sound) << "the .wav differs between two runs";
    }
  }
  const std::uint64_t frames = host::VideoFramesAt(run.end_ns);
  const std::uint64_t samples = host::SampleFramesAt(run.end_ns);
  EXPECT_EQ(frames, (run.end_ns + pc::kFramePeriodNs - 1) / pc::kFramePeriodNs);
  EXPECT_EQ(samples, run.end_ns * 44'100 / 1'000'000'000);
  const std::string header = host::Y4mHeader(320, 240);
  EXPECT_EQ(first_video.size(), header.size() + frames * (6 + 320 * 240 * 3));
  EXPECT_EQ(first_sound.size(), host::kWavHeaderBytes + samples * 4);

  if (!subprocess::Available("ffprobe")) GTEST_SKIP() << "ffprobe (Debian's ffmpeg) is missing";
  auto video = Probe(Path("a.y4m"), "v:0", "stream=width,height,nb_read_frames", true);
  EXPECT_EQ(video["width"], "320");
  EXPECT_EQ(video["height"], "240");
  EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
  auto sound = Probe(Path("a.wav"), "a:0", "stream=sample_rate,channels,duration_ts");
  EXPECT_EQ(sound["sample_rate"], "44100");
  EXPECT_EQ(sound["channels"], "2");
  EXPECT_EQ(sound["duration_ts"], std::to_string(samples));
  const double video_s = static_cast<double>(frames) / pc::kRefreshHz;
  const double sound_s = static_cast<double>(samples) / 44'100;
  EXPECT_LE(std::abs(video_s - sound_s), 1 / pc::kRefreshHz) << "video and sound differ in length";
}

TEST_F(RecorderTest, DefaultY4mIs640x480At70Hz) {
  ShowRun run{1};
  ASSERT_EQ(RecordIntro(Options({Path("b.y4m")}), LitFrames(run)), 0);
  const std::string video = ReadFile(Path("b.y4m"));
  EXPECT_EQ(video.substr(0, video.find('\n') + 1),
            "YUV4MPEG2 W640 H480 F157343:2245 Ip A1:1 C444 XCOLORRANGE=LIMITED\n");
}

TEST_F(RecorderTest, PngFramesAreTheRenderersLightThroughTheRampAndTheDac) {
  ShowRun run{8};
  ASSERT_EQ(RecordIntro(Options({Path("frames/")}), LitFrames(run)), 0);
  ASSERT_EQ(run.present_ns.size(), 8u);

  std::vector<std::uint8_t> source(display::kFrameBufferBytes);
  FillHeightMap(source.data());
  effect::LightRamp ramp;
  effect::BuildLightRamp(ramp);
  effect::LightPath path;
  effect::BuildLightPath(path);
  std::array<std::uint8_t, 768> dac{};
  std::copy(ramp.begin(), ramp.end(), dac.begin());

  const std::uint64_t frames = host::VideoFramesAt(run.end_ns);
  int lit = 0;
  for (std::uint64_t n = 0; n < frames + 2; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(n));
    SCOPED_TRACE(name);
    const fs::path file = dir_ / "frames" / name;
    if (n >= frames) {
      EXPECT_FALSE(fs::exists(file)) << "a frame past the end of the show";
      continue;
    }
    // The screen at the end of refresh n holds the last frame written before it.
    const std::uint64_t refresh_end = (n + 1) * pc::kFramePeriodNs;
    int shown = -1;
    while (shown + 1 < 8 && run.present_ns[shown + 1] < refresh_end) ++shown;
    std::array<std::uint8_t, 65535> work{};
    if (shown >= 0) {
      const auto a = path[(show::kCursorStep * shown) & 255];
      const auto b = path[(133 + show::kCursorStep * shown) & 255];
      effect::RenderLight(a.x, a.y, source.data(), work.data());
      effect::RenderLight(b.x, b.y, source.data(), work.data());
      ++lit;
    }
    const host::RgbImage image = png_read::Read(file.string());
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 200);
    int wrong = 0;
    for (int i = 0; i < pc::kScreenBytes; ++i) {
      for (int k = 0; k < 3; ++k) {
        wrong += image.rgb[i * 3 + k] != host::Expand6To8(dac[work[i] * 3 + k]);
      }
    }
    EXPECT_EQ(wrong, 0) << "components unlike frame " << shown << " of the renderer";
  }
  EXPECT_GE(lit, 7) << "the lit frames were compared";
}

// Text with blinking characters and the cursor: what TextScreen writes.
void WriteTextScreen(pc::Machine& pc) {
  pc.ConsoleSetUp();
  pc.ConsoleClear();
  pc.ConsoleSetAttribute(0x8E);  // blinking yellow
  pc.ConsoleWriteLine("blinking \xC4\xC4\xB3 lines");
  pc.ConsoleSetAttribute(0x1F);
  pc.ConsoleWriteLine("steady");
}

void WaitUntil(pc::Machine& pc, std::uint64_t t_ns) {
  while (pc.Now() < t_ns) pc.In(0x3DA);
}

// Text through both blink phases, lit frames, then text again.
void TextLightsText(show::Intro& intro) {
  pc::Machine& pc = intro.machine;
  WriteTextScreen(pc);
  WaitUntil(pc, 40 * pc::kFramePeriodNs);
  intro.StartUp();
  FillHeightMap(intro.source_buffer);
  for (int i = 0; i < 6; ++i) intro.RunFrame();
  pc.SetVideoMode(pc::kModeText);
  pc.ConsoleWriteLine("back");
  WaitUntil(pc, pc.Now() + 10 * pc::kFramePeriodNs);
}

// The pixels of every format that keeps them exactly, against the way the
// recorder made them before its formats wrote from palette indices: each PNG
// the screen's RGB picture, and each y4m frame that picture scaled pixel by
// pixel, each pixel through the BT.601 matrix.
TEST_F(RecorderTest, PngAndY4mFramesAreTheScreensPicturesExactly) {
  auto reference = std::make_unique<pc::DisplayState>();
  {
    pc::SimMachine machine;
    WriteTextScreen(machine);
    machine.CopyDisplay(*reference);
  }
  for (const host::PictureSize size : {host::PictureSize{200, 150}, host::kY4mFrameSize}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    fs::remove_all(dir_ / "frames");
    ASSERT_EQ(RecordIntro(Options({Path("frames/"), Path("p.y4m")}, size.width, size.height),
                          TextLightsText),
              0);
    const std::string video = ReadFile(Path("p.y4m"));
    const std::size_t header = host::Y4mHeader(size.width, size.height).size();
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    const std::size_t frame_bytes = 6 + pixels * 3;
    const std::size_t frames = (video.size() - header) / frame_bytes;
    ASSERT_GT(frames, 50u);
    ASSERT_EQ(frames, static_cast<std::size_t>(std::distance(
                          fs::directory_iterator(dir_ / "frames"), fs::directory_iterator())));
    int text = 0, graphics = 0;
    for (std::size_t n = 0; n < frames; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "%06zu.png", n);
      SCOPED_TRACE(name);
      const host::RgbImage picture = png_read::Read((dir_ / "frames" / name).string());
      ASSERT_FALSE(picture.rgb.empty());
      (picture.width == host::kTextWidth ? text : graphics) += 1;
      // The pixel aspect (pHYs, no unit) that shows the picture at 4:3.
      const std::string png = ReadFile(dir_ / "frames" / name);
      const std::size_t phys = png.find("pHYs");
      ASSERT_NE(phys, std::string::npos);
      const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
          value = value << 8 | static_cast<std::uint8_t>(png[at + i]);
        return value;
      };
      const bool in_text = picture.width == host::kTextWidth;
      EXPECT_EQ(word(phys + 4), in_text ? 27u : 6u);
      EXPECT_EQ(word(phys + 8), in_text ? 20u : 5u);
      EXPECT_EQ(png[phys + 12], 0) << "no unit";
      if (n < 40) {
        ASSERT_TRUE(picture.rgb == host::TextImage(*reference, n).rgb) << "the text screen";
      }
      const host::RgbImage scaled = host::ScaleImage(picture, size.width, size.height);
      std::string expected = "FRAME\n" + std::string(pixels * 3, '\0');
      for (std::size_t i = 0; i < pixels; ++i) {
        const host::Yuv yuv =
            host::RgbToYuv(scaled.rgb[i * 3], scaled.rgb[i * 3 + 1], scaled.rgb[i * 3 + 2]);
        expected[6 + i] = static_cast<char>(yuv.y);
        expected[6 + pixels + i] = static_cast<char>(yuv.u);
        expected[6 + 2 * pixels + i] = static_cast<char>(yuv.v);
      }
      ASSERT_TRUE(video.compare(header + n * frame_bytes, frame_bytes, expected) == 0)
          << "the y4m frame";
    }
    EXPECT_GE(text, 48);
    EXPECT_GE(graphics, 6);
  }
}

TEST_F(RecorderTest, EncodedFormatsHoldVideoAndSoundAndAreTheSameEachTime) {
  if (!subprocess::Available("ffmpeg") || !subprocess::Available("ffprobe")) {
    GTEST_SKIP() << "ffmpeg and ffprobe (Debian's ffmpeg) are missing";
  }
  for (const char* name : {"c.mp4", "c.mkv", "c.webm"}) {
    SCOPED_TRACE(name);
    std::string first;
    ShowRun run;
    for (int pass = 0; pass < 2; ++pass) {
      run = ShowRun(10);
      ASSERT_EQ(RecordIntro(Options({Path(name)}, 320, 240), LitFrames(run)), 0);
      const std::string bytes = ReadFile(Path(name));
      if (pass == 0) first = bytes;
      EXPECT_FALSE(bytes.empty());
      if (pass == 1) {
        EXPECT_TRUE(bytes == first) << "differs between two runs";
      }
    }
    auto video = Probe(Path(name), "v:0", "stream=codec_type,width,height,nb_read_frames", true);
    EXPECT_EQ(video["codec_type"], "video");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["nb_read_frames"], std::to_string(host::VideoFramesAt(run.end_ns) + kHeld));
    auto sound = Probe(Path(name), "a:0", "stream=codec_type,sample_rate,channels");
    EXPECT_EQ(sound["codec_type"], "audio");
    EXPECT_EQ(sound["channels"], "2");
  }
}

// The encoded frames are the screen scaled as the .y4m scales it: upright,
// in place and sharp, whichever mode the screen is in.
TEST_F(RecorderTest, EncodedFramesLookLikeTheY4mOfTheirSize) {
  if (!subprocess::Available("ffmpeg")) GTEST_SKIP() << "ffmpeg (Debian's ffmpeg) is missing";
  for (const char* name : {"s.mp4", "s.webm"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RecordIntro(Options({Path(name), Path("s.y4m")}, 320, 240), TextLightsText), 0);
    const auto result = subprocess::Run(
        {"sh", "-c",
         "ffmpeg -hide_banner -nostdin -i \"$0\" -i \"$1\" -lavfi "
         "'[0:v]format=yuv444p[a];[1:v]format=yuv444p[b];[a][b]ssim' -f null - 2>&1",
         Path(name), Path("s.y4m")});
    const std::size_t all = result.output.find("All:");
    ASSERT_NE(all, std::string::npos) << result.output;
    EXPECT_GE(std::stod(result.output.substr(all + 4)), 0.98) << result.output.substr(all);
  }
}

// Four bands of full colour (red, green, blue, yellow) across the graphics
// screen, held for a few refreshes.
void ColourBands(show::Intro& intro) {
  pc::Machine& pc = intro.machine;
  pc.SetVideoMode(pc::kModeGraphics);
  pc.Out(pc::kDacWriteIndexPort, 1);
  for (const std::uint8_t value : {63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 0}) {
    pc.Out(pc::kDacDataPort, value);
  }
  std::vector<std::uint8_t> bands(pc::kScreenWidth * pc::kScreenHeight);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    bands[i] = static_cast<std::uint8_t>(1 + i % pc::kScreenWidth / (pc::kScreenWidth / 4));
  }
  pc.WriteVideo(0, bands.data(), bands.size());
  WaitUntil(pc, pc.Now() + 5 * pc::kFramePeriodNs);
}

// Every encoded format holds the .y4m's colours (BT.601, studio range) and
// says so in its stream and container, so that a player shows the colours
// the recorder meant: the middle of each band, decoded to 4:4:4 without
// conversion, is the .y4m's colour there (another matrix moves blue's luma by
// 9 levels, another range every value).
TEST_F(RecorderTest, EncodedColoursAreTheY4msAndTaggedSo) {
  if (!subprocess::Available("ffmpeg") || !subprocess::Available("ffprobe")) {
    GTEST_SKIP() << "ffmpeg and ffprobe (Debian's ffmpeg) are missing";
  }
  constexpr int kWidth = 320, kHeight = 240;
  constexpr std::size_t kPlane = kWidth * kHeight;
  for (const char* name : {"t.mp4", "t.mkv", "t.webm"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RecordIntro(Options({Path(name), Path("t.y4m")}, kWidth, kHeight), ColourBands), 0);
    auto tags =
        Probe(Path(name), "v:0", "stream=color_range,color_space,color_primaries,color_transfer");
    EXPECT_EQ(tags["color_range"], "tv");
    EXPECT_EQ(tags["color_space"], "smpte170m");
    EXPECT_EQ(tags["color_primaries"], "smpte170m");
    EXPECT_EQ(tags["color_transfer"], "smpte170m");
    // The last frame of each.
    const auto decoded =
        subprocess::Run({"ffmpeg", "-v", "error", "-sseof", "-0.05", "-i", Path(name), "-vsync",
                         "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv444p", "-"});
    ASSERT_GE(decoded.output.size(), 3 * kPlane);
    const std::string y4m = ReadFile(Path("t.y4m"));
    const std::size_t last_frame = y4m.size() - 3 * kPlane;
    const std::size_t last_decoded = decoded.output.size() - 3 * kPlane;
    for (int band = 0; band < 4; ++band) {
      const std::size_t middle = kPlane / 2 + kWidth / 8 + band * kWidth / 4;
      for (std::size_t plane = 0; plane < 3; ++plane) {
        const int want = static_cast<std::uint8_t>(y4m[last_frame + plane * kPlane + middle]);
        const int got =
            static_cast<std::uint8_t>(decoded.output[last_decoded + plane * kPlane + middle]);
        EXPECT_NEAR(got, want, 2) << "band " << band << ", plane " << plane;
      }
    }
  }
}

// ffmpeg reads its two pipes in turn: a recording of seconds, at the full
// size of an encoded frame, must not leave it waiting on one pipe while the
// recorder waits on it to take the other, neither on the way nor at the end.
TEST_F(RecorderTest, AnEncodedRecordingOfSecondsFeedsBothPipesToTheEnd) {
  if (!subprocess::Available("ffmpeg") || !subprocess::Available("ffprobe")) {
    GTEST_SKIP() << "ffmpeg and ffprobe (Debian's ffmpeg) are missing";
  }
  const struct {
    const char* name;
    int frames, width, height;
  } cases[] = {{"long.mkv", 500, 320, 240}, {"full.mp4", 150, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowRun run(c.frames);
    FakeKit kit;
    kit.stop_ns = 1'000'000'000;  // then silence, as after the tune stops
    ASSERT_EQ(RecordIntro(Options({Path(c.name)}, c.width, c.height), LitFrames(run), kit.SetUp()),
              0);
    auto video = Probe(Path(c.name), "v:0", "stream=nb_read_frames", true);
    const std::uint64_t frames = host::VideoFramesAt(run.end_ns) + kHeld;
    EXPECT_EQ(video["nb_read_frames"], std::to_string(frames));
    auto format = Probe(Path(c.name), "", "format=duration");
    EXPECT_NEAR(std::stod(format["duration"]), static_cast<double>(frames) / pc::kRefreshHz,
                2 / pc::kRefreshHz);
  }
}

TEST_F(RecorderTest, WithoutFfmpegTheMessageNamesTheWayOutAndNothingIsMade) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", dir_.c_str(), 1);
  ShowRun run{1};
  testing::internal::CaptureStderr();
  const int code = RecordIntro(Options({Path("d.y4m"), Path("d.mp4")}), LitFrames(run));
  const std::string message = testing::internal::GetCapturedStderr();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(code, 2);
  EXPECT_NE(message.find("ffmpeg"), std::string::npos) << message;
  EXPECT_NE(message.find(".y4m"), std::string::npos) << message;
  EXPECT_NE(message.find(".wav"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line: " << message;
  EXPECT_FALSE(fs::exists(Path("d.y4m")));
  EXPECT_EQ(run.end_ns, 0u) << "the program did not run";
}

TEST_F(RecorderTest, OutputsThatCannotBeMadeStopBeforeTheProgramRuns) {
  const struct {
    const char* name;
    std::vector<std::string> outputs;
    const char* message;
  } cases[] = {
      {"unknown ending", {"e.avi"}, "unknown format"},
      {"no ending", {"frames"}, "directory ending in /"},
      {"a directory without its slash", {"shots"}, "shots/ to record PNG frames"},
      {"twice", {"e.wav", "./e.wav"}, "given twice"},
      {"nothing", {}, "--record"},
      {"missing directory", {"no/such/dir/e.wav"}, "No such file"},
  };
  fs::create_directory(Path("shots"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::RecordOptions options = Options({});
    for (const auto& output : c.outputs) options.outputs.push_back(Path(output));
    ShowRun run{1};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RecordIntro(options, LitFrames(run)), 2);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(run.end_ns, 0u) << "the program did not run";
    EXPECT_FALSE(fs::exists(Path("e.wav")));
  }
}

TEST_F(RecorderTest, AnInterruptEndsTheProgramAndFinishesTheFiles) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  std::uint64_t last_ns = 0;
  const int code =
      RecordIntro(Options({Path("i.wav"), Path("i.y4m")}, 16, 12), [&](show::Intro& intro) {
        intro.StartUp();
        pc::Machine& pc = intro.machine;
        // The time at which the program ends, whichever call ends it.
        pc.AddExitHook([&] { last_ns = pc.Now(); });
        for (int i = 0;; ++i) {
          intro.RunFrame();
          if (i == 20) std::raise(SIGINT);
          pc.KeyWaiting();
        }
      });
  EXPECT_EQ(code, 130);
  EXPECT_GT(last_ns, 21 * pc::kDefaultFrameTimeNs);
  EXPECT_LT(last_ns, 23 * pc::kDefaultFrameTimeNs) << "ended within a frame of the interrupt";
  EXPECT_EQ(fs::file_size(Path("i.wav")),
            host::kWavHeaderBytes + host::SampleFramesAt(last_ns) * 4);
  EXPECT_EQ(fs::file_size(Path("i.y4m")),
            host::Y4mHeader(16, 12).size() + host::VideoFramesAt(last_ns) * (6 + 16 * 12 * 3));
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the interrupt's handling is given back";
}

// A video at a rate of its own is an honest resampling of the refreshes: its
// frame k, at k / rate seconds, is the refresh showing at that moment, frame
// for frame the one of a recording at the display's rate; the sound is the
// show's, and the show itself is as long as without it.
TEST_F(RecorderTest, AVideosOwnRateShowsTheRefreshOfEachFramesMoment) {
  constexpr int kWidth = 64, kHeight = 48;
  constexpr std::size_t kFrameBytes = 6 + 3 * kWidth * kHeight;
  ShowRun reference_run(30);
  ASSERT_EQ(RecordIntro(Options({Path("all.y4m")}, kWidth, kHeight), LitFrames(reference_run)), 0);
  const std::string all = ReadFile(Path("all.y4m"));
  const std::size_t all_header = host::Y4mHeader(kWidth, kHeight).size();
  const std::uint64_t refreshes = host::VideoFramesAt(reference_run.end_ns);
  ASSERT_EQ(all.size(), all_header + refreshes * kFrameBytes);
  const host::FrameRate rates[] = {{30, 1}, {30000, 1001}, {25, 1}, {1, 1}};
  for (const host::FrameRate rate : rates) {
    SCOPED_TRACE(std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator));
    ShowRun run(30);
    host::RecordOptions options = Options({Path("r.y4m"), Path("r.wav")}, kWidth, kHeight);
    options.rate = rate;
    ASSERT_EQ(RecordIntro(options, LitFrames(run)), 0);
    EXPECT_EQ(run.end_ns, reference_run.end_ns) << "the show is the same";
    EXPECT_EQ(fs::file_size(Path("r.wav")),
              host::kWavHeaderBytes + host::SampleFramesAt(run.end_ns) * 4);
    const std::string video = ReadFile(Path("r.y4m"));
    const std::string header = host::Y4mHeader(kWidth, kHeight, rate);
    ASSERT_EQ(video.substr(0, header.size()), header);
    const std::uint64_t frames = (video.size() - header.size()) / kFrameBytes;
    EXPECT_EQ(frames, host::FramesAtRate(refreshes, rate));
    // The frames that begin before the show's last refresh ends.
    const double last_end = static_cast<double>(refreshes) / pc::kRefreshHz;
    const double rate_hz = static_cast<double>(rate.numerator) / rate.denominator;
    EXPECT_EQ(frames, static_cast<std::uint64_t>(std::ceil(last_end * rate_hz - 1e-9)));
    for (std::uint64_t k = 0; k < frames; ++k) {
      const auto refresh = static_cast<std::uint64_t>(k * pc::kRefreshHz / rate_hz + 1e-9);
      ASSERT_TRUE(video.compare(header.size() + k * kFrameBytes, kFrameBytes, all,
                                all_header + refresh * kFrameBytes, kFrameBytes) == 0)
          << "frame " << k << " is not refresh " << refresh;
    }
  }
}

// A video for watching keeps the last screen two seconds after the show, with
// silence; the exact formats keep the show alone. A show that ends, by itself
// (or a key) or by the program's error exit, is held; an interrupt stops the
// recording where it stands, without the hold.
TEST_F(RecorderTest, EncodedVideosHoldTheLastScreenWhenTheShowEnds) {
  if (!subprocess::Available("ffmpeg") || !subprocess::Available("ffprobe")) {
    GTEST_SKIP() << "ffmpeg and ffprobe (Debian's ffmpeg) are missing";
  }
  enum class End { kItself, kErrorExit, kInterrupt };
  const struct {
    const char* name;
    End end;
    host::FrameRate rate;
    int code;
    bool held;
  } cases[] = {
      {"by itself", End::kItself, host::kRefreshRate, 0, true},
      {"by itself at 30 a second", End::kItself, {30, 1}, 0, true},
      {"by an error exit", End::kErrorExit, host::kRefreshRate, 101, true},
      {"by an interrupt", End::kInterrupt, host::kRefreshRate, 130, false},
  };
  constexpr int kWidth = 64, kHeight = 48;
  constexpr std::size_t kFrameBytes = 6 + 3 * kWidth * kHeight;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An unfinished recording would go beside the last case's files.
    for (const char* name : {"h.mkv", "h.y4m", "h.wav"}) fs::remove(Path(name));
    host::RecordOptions options =
        Options({Path("h.mkv"), Path("h.y4m"), Path("h.wav")}, kWidth, kHeight);
    options.rate = c.rate;
    FakeKit kit;
    std::uint64_t end_ns = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = RecordIntro(
        options,
        [&](show::Intro& intro) {
          pc::Machine& pc = intro.machine;
          intro.StartUp();
          FillHeightMap(intro.source_buffer);
          for (int i = 0; i < 30; ++i) intro.RunFrame();
          end_ns = pc.Now();
          if (c.end == End::kErrorExit) pc.RuntimeError(101, "Write(ScratchFile)");
          if (c.end == End::kInterrupt) {
            // The time at which the program ends, whichever call ends it.
            pc.AddExitHook([&] { end_ns = pc.Now(); });
            std::raise(SIGINT);
            for (;;) {
              intro.RunFrame();
              pc.KeyWaiting();
            }
          }
        },
        kit.SetUp());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(code, c.code);
    ASSERT_GT(end_ns, 0u);
    const std::uint64_t shown = host::FramesAtRate(host::VideoFramesAt(end_ns), c.rate);
    const std::uint64_t samples = host::SampleFramesAt(end_ns);
    EXPECT_EQ(fs::file_size(Path("h.y4m")),
              host::Y4mHeader(kWidth, kHeight, c.rate).size() + shown * kFrameBytes);
    EXPECT_EQ(fs::file_size(Path("h.wav")), host::kWavHeaderBytes + samples * 4);

    const double rate_hz = static_cast<double>(c.rate.numerator) / c.rate.denominator;
    const auto held = static_cast<std::uint64_t>(c.held ? std::ceil(2 * rate_hz) : 0);
    auto video = Probe(Path("h.mkv"), "v:0", "stream=nb_read_frames", true);
    EXPECT_EQ(video["nb_read_frames"], std::to_string(shown + held));
    // The sound (FLAC, exact): the show's, then silence to the video's end.
    const auto sound = subprocess::Run(
        {"ffmpeg", "-v", "error", "-i", Path("h.mkv"), "-map", "0:a", "-f", "s16le", "-"});
    const std::uint64_t expected_samples =
        c.held ? (shown + held) * 44'100 * c.rate.denominator / c.rate.numerator : samples;
    ASSERT_EQ(sound.output.size(), expected_samples * 4);
    const std::string wav = ReadFile(Path("h.wav"));
    EXPECT_TRUE(sound.output.compare(0, samples * 4, wav, host::kWavHeaderBytes) == 0)
        << "the show's sound";
    EXPECT_EQ(sound.output.find_first_not_of('\0', samples * 4), std::string::npos)
        << "silence in the hold";
  }
}

TEST(RecordSize, ParsesEvenSizes) {
  const struct {
    const char* text;
    bool ok;
    int width, height;
  } cases[] = {
      {"1280x960", true, 1280, 960}, {"320X240", true, 320, 240},
      {"2x2", true, 2, 2},           {"8192x8192", true, 8192, 8192},
      {"641x480", false, 0, 0},      {"640x0", false, 0, 0},
      {"640", false, 0, 0},          {"x480", false, 0, 0},
      {"640x480x3", false, 0, 0},    {"-640x480", false, 0, 0},
      {"8194x480", false, 0, 0},     {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int width = 0, height = 0;
    std::string error;
    EXPECT_EQ(host::ParseRecordSize(c.text, width, height, error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    } else {
      EXPECT_NE(error.find("--record-size"), std::string::npos);
    }
  }
}

TEST(RecordOutput, KnowsFormatsByEndingWhateverTheCase) {
  for (const char* ok : {"a.y4m", "a.WAV", "x/a.Mp4", "a.mkv", "a.webm", "frames/", "/tmp/f/"}) {
    std::string error;
    EXPECT_TRUE(host::CheckRecordOutput(ok, error)) << ok << ": " << error;
  }
  for (const char* bad : {"a.avi", "a", "a.y4m.gz", ""}) {
    std::string error;
    EXPECT_FALSE(host::CheckRecordOutput(bad, error)) << bad;
  }
}

TEST_F(RecorderTest, ScriptedKeysArriveAtTheirMachineTimes) {
  std::uint64_t end_ns = 0;
  bool waiting_before_first_frame = false;
  host::RecordOptions options = Options({Path("k.wav")});
  options.keys = {{500'000'000, pc::kEscapeKey}};
  ASSERT_EQ(RecordIntro(options,
                        [&](show::Intro& intro) {
                          intro.StartUp();
                          waiting_before_first_frame = intro.KeyWaiting();
                          while (!intro.KeyWaiting()) intro.RunFrame();
                          end_ns = intro.machine.Now();
                        }),
            0);
  EXPECT_FALSE(waiting_before_first_frame);
  EXPECT_GE(end_ns, 500'000'000u);
  EXPECT_LT(end_ns, 500'000'000u + pc::kDefaultFrameTimeNs + 1'000'000);
  EXPECT_EQ(fs::file_size(Path("k.wav")), host::kWavHeaderBytes + host::SampleFramesAt(end_ns) * 4);

  options.keys = {{0, pc::kEscapeKey}};
  ASSERT_EQ(RecordIntro(options,
                        [&](show::Intro& intro) {
                          intro.StartUp();
                          waiting_before_first_frame = intro.KeyWaiting();
                        }),
            0);
  EXPECT_TRUE(waiting_before_first_frame) << "a key at 0 waits before the first frame";
}

TEST_F(RecorderTest, TheProgramsErrorExitEndsARecordingThatStillPlays) {
  testing::internal::CaptureStdout();
  std::uint64_t end_ns = 0;
  const int code =
      RecordIntro(Options({Path("f.wav"), Path("f.y4m")}, 16, 12), [&](show::Intro& intro) {
        intro.StartUp();
        intro.RunFrame();
        end_ns = intro.machine.Now();
        intro.machine.RuntimeError(101, "Write(ScratchFile)");
      });
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(out, "Runtime error 101 at Write(ScratchFile).\n");
  EXPECT_EQ(fs::file_size(Path("f.wav")), host::kWavHeaderBytes + host::SampleFramesAt(end_ns) * 4);
  // The last frame shows the text screen the error exit went back to: its
  // luma is the text palette's black throughout.
  const std::string video = ReadFile(Path("f.y4m"));
  const std::size_t frame_bytes = 6 + 16 * 12 * 3;
  ASSERT_EQ((video.size() - host::Y4mHeader(16, 12).size()) % frame_bytes, 0u);
  const std::string last = video.substr(video.size() - frame_bytes + 6, 16 * 12);
  EXPECT_EQ(last, std::string(16 * 12, '\x10'));
}

TEST_F(RecorderTest, TheSoundIsWhatTheKitPlayedAtItsTimesAndSilenceElsewhere) {
  const struct {
    const char* name;
    std::uint64_t stop_ns;
  } cases[] = {{"playing to the end", ~0ull}, {"stopped at 150 ms", 150'000'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShowRun run(20);
    FakeKit kit;
    kit.stop_ns = c.stop_ns;
    ASSERT_EQ(RecordIntro(Options({Path("g.wav")}), LitFrames(run), kit.SetUp()), 0);
    const std::string wav = ReadFile(Path("g.wav"));
    const std::uint64_t samples = host::SampleFramesAt(run.end_ns);
    ASSERT_EQ(wav.size(), host::kWavHeaderBytes + samples * 4) << "as long as the machine ran";
    ASSERT_GT(kit.played, 6000u);
    int wrong = 0;
    for (std::uint64_t i = 0; i < samples; ++i) {
      std::int16_t left, right;
      std::memcpy(&left, &wav[host::kWavHeaderBytes + i * 4], 2);
      std::memcpy(&right, &wav[host::kWavHeaderBytes + i * 4 + 2], 2);
      wrong += left != kit.Expected(i) || right != -kit.Expected(i);
    }
    EXPECT_EQ(wrong, 0) << "samples out of place";
  }
}

}  // namespace

namespace {

// The whole intro recorded as the command line does it: the tune from the kit's
// virtual device into the recording.
class WholeShowRecording : public RecorderTest {
 protected:
  // The recorded length in seconds, from the WAV's size.
  double RecordedSeconds(const std::vector<host::ScriptedKey>& keys) {
    host::Options options;
    options.record = {Path("show.wav")};
    options.keys = keys;
    EXPECT_EQ(host::RunRecording(options), 0);
    const auto bytes = fs::file_size(Path("show.wav")) - host::kWavHeaderBytes;
    return static_cast<double>(bytes / 4) / 44'100;
  }
};

constexpr std::uint64_t kSecondNs = 1'000'000'000;

// The frame on which the first scene ends falls where the recording's sound
// enters the song's third position: the video and the sound of a recording
// keep the machine's time together.
TEST_F(WholeShowRecording, TheFirstScenesEndFallsOnItsFrameAtTheSongsThirdPosition) {
  std::uint64_t first_sound_ns = ~0ull;  // the kit's first block of samples
  std::uint64_t scene_end_ns = 0;
  std::uint64_t flash_ns = 0;  // when the Flash after the scene began
  pc::SimMachine* recorded = nullptr;
  kit::SoundOptions sound_options;
  const auto program = [&] {
    pc::Machine& pc = *recorded;
    kit::SoundKit sound(pc, sound_options);
    show::Intro intro(pc, sound);
    intro.StartUp();
    show::SceneDriver driver = intro.IntroDriver();
    driver.on_scene_end = [&] { scene_end_ns = pc.Now(); };
    const auto run_step = driver.run_step;
    driver.run_step = [&, run_step](const show::Step& step) {
      if (scene_end_ns != 0 && flash_ns == 0 && step.kind == show::StepKind::kFlash) {
        flash_ns = pc.Now();
      }
      run_step(step);
    };
    show::RunScript(show::Scenes().first(1), driver);
    pc.Exit(0);
  };
  // The recorder's own sound, with the time of its first block noted on the way.
  struct FirstSound : host::AudioSink {
    host::AudioSink* recording = nullptr;
    std::uint64_t& first_ns;
    explicit FirstSound(std::uint64_t& first) : first_ns(first) {}
    void WriteSamples(std::uint64_t start_ns, std::span<const std::int16_t> samples) override {
      first_ns = std::min(first_ns, start_ns);
      recording->WriteSamples(start_ns, samples);
    }
  } first_sound_sink(first_sound_ns);
  const auto set_up = [&](pc::SimMachine& machine, host::AudioSink& sound) {
    recorded = &machine;
    first_sound_sink.recording = &sound;
    sound_options = host::RecordingSoundOptions(first_sound_sink);
  };
  const int code = host::RunRecorder(Options({Path("frames/"), Path("show.wav")}), program, set_up);
  ASSERT_EQ(code, 0);
  ASSERT_NE(scene_end_ns, 0u);
  ASSERT_GT(flash_ns, scene_end_ns);

  // The song starts at the recording's first sound, and enters position 2
  // after two patterns of 64 rows of 5 ticks, 810 samples a tick as the player
  // mixes tempo 136 at 44.1 kHz.
  const std::string wav = ReadFile(Path("show.wav"));
  std::uint64_t first_sound = 0;
  while (first_sound * 4 + 4 <= wav.size() - host::kWavHeaderBytes &&
         std::memcmp(&wav[host::kWavHeaderBytes + first_sound * 4], "\0\0\0\0", 4) == 0) {
    ++first_sound;
  }
  EXPECT_LE(first_sound - host::SampleFramesAt(first_sound_ns), 4u)
      << "the tune is heard from its first block";
  const std::uint64_t third_position = first_sound + 2 * 64 * 5 * 810;
  const std::uint64_t third_position_frame =
      third_position * 1'000'000'000 / 44'100 / pc::kFramePeriodNs;

  // The scene ends on the pass in which the song entered position 2: after at
  // most the two frame cycles of that pass.
  const std::uint64_t end_frame = scene_end_ns / pc::kFramePeriodNs;
  EXPECT_GE(end_frame, third_position_frame);
  EXPECT_LE(end_frame, third_position_frame + 2);

  // The recording itself shows it: the first all-white frame is the Flash
  // that follows the scene, after its Relight (the first scene has no Flash of
  // its own). The Flash uploads the palette as it stands at the next retrace
  // and white at the one after, which the frame after that refresh shows.
  const auto white = [&](std::uint64_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(n));
    const host::RgbImage image = png_read::Read((dir_ / "frames" / name).string());
    return !image.rgb.empty() &&
           std::all_of(image.rgb.begin(), image.rgb.end(), [](std::uint8_t c) { return c == 255; });
  };
  const std::uint64_t frames = std::distance(fs::directory_iterator(dir_ / "frames"), {});
  std::uint64_t first_white = 0;
  while (first_white < frames && !white(first_white)) ++first_white;
  const std::uint64_t flash_frame = flash_ns / pc::kFramePeriodNs;
  EXPECT_GT(first_white, end_frame);
  EXPECT_GE(first_white, flash_frame + 2);
  EXPECT_LE(first_white, flash_frame + 3) << "white on the Flash's second upload";
}

TEST_F(WholeShowRecording, EscapeDuringTheClosingShortensTheRecordingAsTheKeysSay) {
  // Without keys: the show, 120 ticks of the closing picture, the fade and the
  // credits' 48 steps of 2 ticks.
  const double whole = RecordedSeconds({});
  EXPECT_NEAR(whole, 47.06 + 6.59 + 0.91 + 5.27, 0.4);
  // Escape at 50 s ends the closing picture's wait there; the fade and the
  // credits still run in full.
  const double escaped = RecordedSeconds({{50 * kSecondNs, pc::kEscapeKey}});
  EXPECT_NEAR(escaped, 50.0 + 0.91 + 5.27, 0.1);
  // Escape before the first frame: every scene runs one pass, and the closing
  // reads the key at its first poll.
  const double at_once = RecordedSeconds({{0, pc::kEscapeKey}});
  EXPECT_LT(at_once, 10.0);
  EXPECT_GT(at_once, 0.91 + 5.27);
}

}  // namespace

// The bar as a terminal shows it: each drawing goes back to the start of the
// line, and what a longer drawing before it left must not stay at its end.
TEST(RecordProgress, AShorterDrawingLeavesNothingOfTheOneBefore) {
  // A terminal's line: \r goes to its start, ESC [ K clears from the cursor on.
  const auto show = [](std::string& screen, const std::string& bytes) {
    std::size_t cursor = screen.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r') {
        cursor = 0;
      } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
        screen.resize(cursor);
        i += 2;
      } else if (bytes[i] != '\n') {
        if (cursor < screen.size())
          screen[cursor] = bytes[i];
        else
          screen += bytes[i];
        ++cursor;
      }
    }
  };
  const struct {
    const char* name;
    double machine_s, real_s, expected_s;
    bool last;
  } drawings[] = {
      {"a fast part of a known length", 59.7, 0.1, 59.76, false},
      {"then a slow one", 1.0, 9.0, 59.76, false},
      {"of no known length", 123.4, 0.5, 0, false},
      {"then short", 1.0, 10.0, 0, false},
      {"the last", 1.0, 10.0, 0, true},
  };
  std::string screen;
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.name);
    const std::string line = host::ProgressLine(d.machine_s, d.real_s, d.expected_s, d.last);
    show(screen, line);
    std::string text = line.substr(1, line.find('\x1b') - 1);
    EXPECT_EQ(screen, text);
    EXPECT_EQ(line.back() == '\n', d.last);
  }
}
