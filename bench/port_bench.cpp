// The port path in the whole show: a recording to .wav, where the fades' port
// accesses and the tune are nearly all there is to do (BM_FadeTowardColour
// times the fades alone).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/core/intro_program.h"
#include "host/record/record_command.h"
#include "host/record/recorder.h"
#include "pc/sim_machine.h"

namespace {

// `relief --record show.wav`: the whole show, about a minute of machine time,
// recorded to a file. x_real_time is machine seconds recorded per second.
void BM_RecordShow_wav(benchmark::State& state) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("relief-port-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  host::RecordOptions options;
  options.outputs = {(dir / "show.wav").string()};
  options.progress = false;
  double machine_seconds = 0;
  for (auto _ : state) {
    pc::Machine* recorded = nullptr;
    kit::SoundOptions sound_options;
    std::uint64_t end_ns = 0;
    const int code = host::RunRecorder(
        options,
        [&] {
          // The intro ends by its exit, which runs the hooks on the way out.
          recorded->AddExitHook([&] { end_ns = recorded->Now(); });
          host::IntroProgram(*recorded, -1, sound_options)();
        },
        [&](pc::SimMachine& machine, host::AudioSink& sound) {
          recorded = &machine;
          sound_options = host::RecordingSoundOptions(sound);
        });
    if (code != 0) {
      state.SkipWithError("the recording failed");
      break;
    }
    machine_seconds += static_cast<double>(end_ns) / 1e9;
  }
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = benchmark::Counter(machine_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecordShow_wav)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
