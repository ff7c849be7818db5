// The frame's hot loop: the light renderer alone, the whole frame cycle on the
// simulated PC, and the frame's memory traffic alone as the floor under both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/machine_link.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "pc/sim_machine.h"
#include "show/frame_cycle.h"
#include "show/start_up.h"

namespace {

constexpr int kWidth = 320;
constexpr int kLitPixels = 198 * 318;

using RenderFunction = void (*)(std::int16_t, std::int16_t, const std::uint8_t*, std::uint8_t*);

// A PCX file's pixels: the run-length stream from byte 128, 64000 pixels, read
// no further than the file goes.
void ExpandPcx(std::span<const std::uint8_t> file, std::uint8_t* pixels) {
  std::size_t at = 128;
  int n = 0;
  while (n < display::kFramePixels && at < file.size()) {
    int run = 1;
    std::uint8_t value = file[at++];
    if (value >= 192) {
      if (at >= file.size()) break;
      run = value - 192;
      value = file[at++];
    }
    for (; run > 0 && n < display::kFramePixels; --run) pixels[n++] = value;
  }
}

// Bold shapes at 247 on 0, four block letters across the middle, the kind of
// outline the show's pictures have.
void DrawShapes(std::uint8_t* pixels) {
  auto fill = [&](int left, int top, int width, int height, std::uint8_t value) {
    for (int row = top; row < top + height; ++row) {
      std::fill_n(pixels + row * kWidth + left, width, value);
    }
  };
  for (int letter = 0; letter < 4; ++letter) {
    const int left = 28 + letter * 70;
    fill(left, 55, 54, 90, 247);
    if (letter == 0) {  // K-like: notches right, top and bottom
      fill(left + 16, 55, 38, 30, 0);
      fill(left + 16, 115, 38, 30, 0);
      fill(left + 30, 85, 24, 8, 0);
    } else if (letter == 1) {  // O
      fill(left + 16, 71, 22, 58, 0);
    } else if (letter == 2) {  // L
      fill(left + 16, 55, 38, 74, 0);
    } else {  // T
      fill(left, 71, 19, 74, 0);
      fill(left + 35, 71, 19, 74, 0);
    }
  }
}

// Picture 5 when the assets hold it, else the shapes above.
std::vector<std::uint8_t> BenchPicture() {
  std::vector<std::uint8_t> pixels(display::kFrameBufferBytes, 0);
  const auto file = assets::Find("picture5.pcx");
  if (file.empty()) {
    DrawShapes(pixels.data());
  } else {
    ExpandPcx(file, pixels.data());
  }
  return pixels;
}

const char* PictureName() {
  return assets::Find("picture5.pcx").empty() ? "shapes at 0 and 247" : "Picture 5";
}

// One light per iteration, moving along the path as the frame's cursors do.
// The work buffer is not cleared between calls: neither renderer's speed
// depends on what it holds.
void BM_RenderLight(benchmark::State& state, RenderFunction render, const char* label) {
  effect::BuildLightPath();
  const std::vector<std::uint8_t> source = BenchPicture();
  std::vector<std::uint8_t> work(display::kFrameBufferBytes, 0);
  std::uint8_t cursor = 0;
  for (auto _ : state) {
    const effect::LightPosition p = effect::LightPath[cursor];
    render(p.x, p.y, source.data(), work.data());
    benchmark::ClobberMemory();
    cursor = static_cast<std::uint8_t>(cursor + show::kCursorStep);
  }
  state.SetItemsProcessed(state.iterations() * kLitPixels);
  state.SetLabel(std::string(label) + ", " + PictureName());
}

// The whole frame cycle after the start-up, on a machine whose frames cost no
// time.
void BM_RunFrame(benchmark::State& state, show::FrameLights lights) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  pc::SimMachine machine(settings);
  display::AttachMachine(&machine);
  const std::vector<std::uint8_t> picture = BenchPicture();
  show::FrameLightsRenderer = lights;
  machine.Run([&] {
    show::StartUp();
    std::copy_n(picture.data(), display::kFramePixels, display::SourceBuffer);
    for (auto _ : state) {
      show::RunFrame();
      benchmark::ClobberMemory();
    }
  });
  show::FrameLightsRenderer = show::FrameLights::kFast;
  display::AttachMachine(nullptr);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(lights == show::FrameLights::kFast ? effect::ChosenRenderLightVariant().name
                                                    : "reference");
}

// The frame's copy to video memory and its clear, nothing else.
void BM_FrameFloor(benchmark::State& state) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  pc::SimMachine machine(settings);
  display::AttachMachine(&machine);
  machine.Run([&] {
    show::StartUp();
    for (auto _ : state) {
      display::PresentFrame();
      display::ClearFrame(display::WorkBuffer, display::kFrameBufferBytes);
      benchmark::ClobberMemory();
    }
  });
  display::AttachMachine(nullptr);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_RenderLight, reference, effect::RenderLight, "reference");
BENCHMARK_CAPTURE(BM_RenderLight, fast, effect::RenderLightFast,
                  effect::ChosenRenderLightVariant().name);
BENCHMARK_CAPTURE(BM_RunFrame, reference, show::FrameLights::kReference);
BENCHMARK_CAPTURE(BM_RunFrame, fast, show::FrameLights::kFast);
BENCHMARK(BM_FrameFloor);

// Each build the processor runs, one light and the frame's two in one pass.
void BM_RenderLightPair(benchmark::State& state, const effect::RenderLightVariant* variant) {
  effect::BuildLightPath();
  const std::vector<std::uint8_t> source = BenchPicture();
  std::vector<std::uint8_t> work(display::kFrameBufferBytes, 0);
  std::uint8_t cursor = 0;
  for (auto _ : state) {
    variant->render_pair(effect::LightPath[cursor],
                         effect::LightPath[static_cast<std::uint8_t>(cursor + 133)], source.data(),
                         work.data());
    benchmark::ClobberMemory();
    cursor = static_cast<std::uint8_t>(cursor + show::kCursorStep);
  }
  state.SetItemsProcessed(state.iterations() * kLitPixels);
}

const bool kBuildsRegistered = [] {
  for (const effect::RenderLightVariant& variant : effect::RenderLightVariants()) {
    if (!variant.supported()) continue;
    benchmark::RegisterBenchmark((std::string("BM_RenderLightBuild/") + variant.name).c_str(),
                                 BM_RenderLight, variant.render, variant.name);
    benchmark::RegisterBenchmark((std::string("BM_RenderLightPair/") + variant.name).c_str(),
                                 BM_RenderLightPair, &variant);
  }
  return true;
}();

// A chain of dependent adds, one a clock cycle on any processor of this kind:
// the time per item is the clock period, for reading the figures above in
// cycles.
void BM_ClockCycle(benchmark::State& state) {
  std::uint64_t x = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      x += 1;
      benchmark::DoNotOptimize(x);
      x += 1;
      benchmark::DoNotOptimize(x);
      x += 1;
      benchmark::DoNotOptimize(x);
      x += 1;
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ClockCycle);

}  // namespace
