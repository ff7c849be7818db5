// The recorder's speed: a minute of the show recorded to .y4m at 320x240 and
// .wav, in virtual time. The figure that matters is x_real_time, machine
// seconds recorded per second of the host's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "display/screen.h"
#include "host/record/recorder.h"
#include "kit/sound_kit.h"
#include "show/intro.h"

namespace {

// Start-up, then a minute of lit frames over a height map at the default frame
// cost: the show's own load on the recorder, a frame for every refresh.
// The program ends with the kit still there, as the show's own end does;
// end_ns is when.
void LitMinute(pc::Machine& machine, std::uint64_t& end_ns) {
  kit::SoundKit sound(machine);
  show::Intro intro(machine, sound);
  intro.StartUp();
  for (int i = 0; i < display::kFramePixels; ++i) {
    intro.source_buffer[i] = static_cast<std::uint8_t>(40 * ((i % 320 / 20 + i / 320 / 20) & 1));
  }
  while (machine.Now() < 60'000'000'000ull) intro.RunFrame();
  end_ns = machine.Now();
  machine.Exit(0);
}

void BM_RecordY4mAndWav(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("relief-recorder-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  host::RecordOptions options;
  options.outputs = {(dir / "show.y4m").string(), (dir / "show.wav").string()};
  options.size = {320, 240};
  options.progress = false;
  double machine_seconds = 0;
  for (auto _ : state) {
    std::uint64_t end_ns = 0;
    pc::Machine* recorded = nullptr;
    const auto program = [&] { LitMinute(*recorded, end_ns); };
    const auto set_up = [&](pc::SimMachine& machine, host::AudioSink&) { recorded = &machine; };
    if (host::RunRecorder(options, program, set_up) != 0) {
      state.SkipWithError("the recording failed");
      break;
    }
    machine_seconds += static_cast<double>(end_ns) / 1e9;
  }
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = benchmark::Counter(machine_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordY4mAndWav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
