// The recorder's formats, frame by frame: lit mode 13h screens, each unlike
// the one before, handed to one output. x_real_time is the display's refresh
// rate over the frames made a second: how many times real time the format
// keeps up with the show.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "host/record/record_output.h"
#include "pc/vga.h"

namespace {

enum class Format { kY4m640x480, kPng, kRgbNative };

// Frames handed to an encoder that takes them and does nothing more.
class NoEncoder final : public host::FrameEncoder {
 public:
  bool WriteFrame(std::shared_ptr<const std::vector<std::uint8_t>> frame, std::string&) override {
    benchmark::DoNotOptimize(frame->data());
    return true;
  }
  bool WriteAudio(const std::int16_t*, std::size_t, std::string&) override { return true; }
  bool Finish(std::string&) override { return true; }
  void Abandon() override {}
};

// Screens like the show's: a ramp palette and lit slopes that move.
std::vector<std::unique_ptr<pc::DisplayState>> Screens() {
  std::vector<std::unique_ptr<pc::DisplayState>> screens;
  for (int k = 0; k < 16; ++k) {
    auto state = std::make_unique<pc::DisplayState>();
    state->mode = pc::kModeGraphics;
    for (int e = 0; e < 256; ++e) {
      for (int c = 0; c < 3; ++c)
        state->dac[e * 3 + c] = static_cast<std::uint8_t>((e / 2 + c * 7) & 63);
    }
    for (int i = 0; i < pc::kScreenBytes; ++i) {
      const int x = i % pc::kScreenWidth, y = i / pc::kScreenWidth;
      const int dx = x - 160 - 4 * k, dy = y - 100;
      state->video[i] =
          static_cast<std::uint8_t>(std::max(0, 127 - (dx * dx + dy * dy) / 64) + (x + y) % 3);
    }
    screens.push_back(std::move(state));
  }
  return screens;
}

void BM_Record(benchmark::State& state, Format format) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("relief-record-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::string error;
  std::unique_ptr<host::RecordOutput> output;
  switch (format) {
    case Format::kY4m640x480:
      // The conversion and the write, without the disk: see bench/record.sh.
      output = host::OpenY4mOutput("/dev/null", host::kY4mFrameSize, host::kRefreshRate, error);
      break;
    case Format::kPng:
      output = host::OpenPngDirectoryOutput(dir.string() + "/", error);
      break;
    case Format::kRgbNative:
      output = host::MakeEncodedOutput(std::make_unique<NoEncoder>());
      break;
  }
  if (!output) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto screens = Screens();
  host::IndexedImage picture;
  std::uint64_t number = 0;
  for (auto _ : state) {
    bool made = false;
    const host::RecordFrame frame(*screens[number % screens.size()], number, true, picture, made);
    if (!output->WriteFrame(frame, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    ++number;
  }
  if (!output->Finish(error)) state.SkipWithError(error.c_str());
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(number) / pc::kRefreshHz, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Record, y4m_640x480, Format::kY4m640x480)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Record, png, Format::kPng)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Record, rgb_native, Format::kRgbNative)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
