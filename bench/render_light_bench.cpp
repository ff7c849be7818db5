// The frame's hot loop: the light renderer alone, the whole frame cycle on the
// simulated PC, and the frame's memory traffic alone as the floor under both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/picture.h"
#include "display/screen.h"
#include "effect/bump_light.h"
#include "effect/render_light_fast.h"
#include "kit/sound_kit.h"
#include "pc/sim_machine.h"
#include "show/intro.h"

namespace {

constexpr int kLitPixels = 198 * 318;

using RenderFunction = void (*)(std::int16_t, std::int16_t, const std::uint8_t*, std::uint8_t*);

// Picture 5, the makers' name in block capitals: bold outlines at 0 and 247.
std::vector<std::uint8_t> BenchPicture() {
  std::vector<std::uint8_t> pixels(display::kFrameBufferBytes, 0);
  display::ExpandPicture(display::PictureFile(5), pixels.data());
  return pixels;
}

effect::LightPath BenchPath() {
  effect::LightPath path;
  effect::BuildLightPath(path);
  return path;
}

// One light per iteration, moving along the path as the frame's cursors do.
// The work buffer is not cleared between calls: neither renderer's speed
// depends on what it holds.
void BM_RenderLight(benchmark::State& state, RenderFunction render, const char* label) {
  const effect::LightPath path = BenchPath();
  const std::vector<std::uint8_t> source = BenchPicture();
  std::vector<std::uint8_t> work(display::kFrameBufferBytes, 0);
  std::uint8_t cursor = 0;
  for (auto _ : state) {
    const effect::LightPosition p = path[cursor];
    render(p.x, p.y, source.data(), work.data());
    benchmark::ClobberMemory();
    cursor = static_cast<std::uint8_t>(cursor + show::kCursorStep);
  }
  state.SetItemsProcessed(state.iterations() * kLitPixels);
  state.SetLabel(std::string(label) + ", Picture 5");
}

// The whole frame cycle after the start-up, on a machine whose frames cost no
// time.
void BM_RunFrame(benchmark::State& state, show::FrameLights lights) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  pc::SimMachine machine(settings);
  kit::SoundKit sound(machine);
  show::Intro intro(machine, sound);
  const std::vector<std::uint8_t> picture = BenchPicture();
  intro.frame_lights = lights;
  machine.Run([&] {
    intro.StartUp();
    std::copy_n(picture.data(), pc::kScreenBytes, intro.source_buffer);
    for (auto _ : state) {
      intro.RunFrame();
      benchmark::ClobberMemory();
    }
  });
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(lights == show::FrameLights::kFast ? effect::ChosenRenderLightVariant().name
                                                    : "reference");
}

// The frame's copy to video memory and its clear, nothing else.
void BM_FrameFloor(benchmark::State& state) {
  pc::MachineSettings settings;
  settings.frame_time_ns = 0;
  pc::SimMachine machine(settings);
  kit::SoundKit sound(machine);
  show::Intro intro(machine, sound);
  machine.Run([&] {
    intro.StartUp();
    for (auto _ : state) {
      display::PresentFrame(machine, intro.work_buffer);
      display::ClearFrame(intro.work_buffer, display::kFrameBufferBytes);
      benchmark::ClobberMemory();
    }
  });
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
  const effect::LightPath path = BenchPath();
  const std::vector<std::uint8_t> source = BenchPicture();
  std::vector<std::uint8_t> work(display::kFrameBufferBytes, 0);
  std::uint8_t cursor = 0;
  for (auto _ : state) {
    variant->render_pair(path[cursor], path[static_cast<std::uint8_t>(cursor + 133)], source.data(),
                         work.data());
    benchmark::ClobberMemory();
    cursor = static_cast<std::uint8_t>(cursor + show::kCursorStep);
  }
  state.SetItemsProcessed(state.iterations() * kLitPixels);
}

// Each build's lit frame in one pass: both lights, the frame to a screen, the
// work buffer cleared.
void BM_PresentLitFrame(benchmark::State& state, const effect::RenderLightVariant* variant) {
  const effect::LightPath path = BenchPath();
  const std::vector<std::uint8_t> source = BenchPicture();
  std::vector<std::uint8_t> work(display::kFrameBufferBytes, 0);
  std::vector<std::uint8_t> screen(pc::kScreenBytes, 0);
  std::uint8_t cursor = 0;
  for (auto _ : state) {
    variant->present_pair(path[cursor], path[static_cast<std::uint8_t>(cursor + 133)],
                          source.data(), work.data(), work.size(), screen.data());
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
    benchmark::RegisterBenchmark((std::string("BM_PresentLitFrame/") + variant.name).c_str(),
                                 BM_PresentLitFrame, &variant);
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
