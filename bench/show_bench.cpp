// The show's other costs on the host: a picture decode, and the whole intro on
// the simulated PC from start-up to the credits.
#include <benchmark/benchmark.h>

#include "display/picture.h"
#include "display/screen.h"
#include "kit/sound_kit.h"
#include "pc/sim_machine.h"
#include "show/intro.h"

namespace {

// One picture expanded into the SourceBuffer, its scratch block from the heap
// and back.
void BM_DecodePicture(benchmark::State& state) {
  pc::SimMachine machine;
  kit::SoundKit sound(machine);
  show::Intro intro(machine, sound);
  machine.Run([&] {
    intro.StartUp();
    int picture = 1;
    for (auto _ : state) {
      intro.LoadPicture(picture);
      benchmark::ClobberMemory();
      picture = picture % 7 + 1;
    }
  });
  state.SetItemsProcessed(state.iterations() * pc::kScreenBytes);
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMicrosecond);

// The whole intro, about a minute of machine time at the default speed, with
// the tune rendered and no output kept: wall time per run.
void BM_WholeShow(benchmark::State& state) {
  double machine_seconds = 0;
  for (auto _ : state) {
    pc::SimMachine machine;
    kit::SoundKit sound(machine);
    show::Intro intro(machine, sound);
    if (machine.Run([&] { intro.ProgramEntry(); }) != 0) {
      state.SkipWithError("the show did not end with 0");
    }
    machine_seconds = machine.Now() / 1e9;
  }
  state.counters["machine_s"] = machine_seconds;
}
BENCHMARK(BM_WholeShow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
