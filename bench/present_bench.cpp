// The window's work on the CPU for one present in the sharp scale, where the
// picture is made on the CPU (SDL's software renderer, used where OpenGL would
// be drawn by the CPU too): the screen through the DAC, then the whole-multiple
// prescale and the linear fit into the window's output. Argument: the output's
// height; the window opens at 960x720.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/core/screen_pixels.h"
#include "host/window/scaling.h"

namespace {

std::unique_ptr<pc::DisplayState> PictureScreen() {
  auto display = std::make_unique<pc::DisplayState>();
  display->mode = pc::kModeGraphics;
  for (int i = 0; i < pc::kScreenBytes; ++i) {
    display->video[i] = static_cast<std::uint8_t>(i % 320 + i / 320);
  }
  for (int i = 0; i < 768; ++i) display->dac[i] = static_cast<std::uint8_t>(i * 7 % 64);
  return display;
}

void BM_Present_sharp(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int width = height * 4 / 3;
  const auto display = PictureScreen();
  host::RgbImage image;
  host::SharpScaler scaler;
  std::vector<std::uint8_t> output(static_cast<std::size_t>(width) * height * 4);
  for (auto _ : state) {
    host::DrawScreen(*display, 0, image);
    const host::ScalePlan plan =
        host::PlanScaling(host::ScaleMode::kSharp, image.width, image.height, width, height);
    scaler.Scale(image, plan, output.data(), plan.target.width * 4);
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["presents_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Present_sharp)->Name("BM_Present/sharp")->Arg(720)->Arg(1080)->Arg(1440);

}  // namespace
