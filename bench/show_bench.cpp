// The show's other costs on the host: a picture decode, and the whole intro on
// the simulated PC from start-up to the credits.
#include <benchmark/benchmark.h>

#include "display/machine_link.h"
#include "display/picture.h"
#include "display/screen.h"
#include "pc/sim_machine.h"
#include "show/entry.h"
#include "show/start_up.h"

namespace {

// One picture expanded into the SourceBuffer, its scratch block from the heap
// and back.
void BM_DecodePicture(benchmark::State& state) {
  pc::SimMachine machine;
  display::AttachMachine(&machine);
  machine.Run([&] {
    show::StartUp();
    int picture = 1;
    for (auto _ : state) {
      display::DecodePicture(picture, display::kTargetSourceBuffer);
      benchmark::ClobberMemory();
      picture = picture % 7 + 1;
    }
  });
  display::AttachMachine(nullptr);
  state.SetItemsProcessed(state.iterations() * display::kFramePixels);
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMicrosecond);

// The whole intro, about a minute of machine time at the default speed, with
// the tune rendered and no output kept: wall time per run.
void BM_WholeShow(benchmark::State& state) {
  double machine_seconds = 0;
  for (auto _ : state) {
    pc::SimMachine machine;
    display::AttachMachine(&machine);
    if (machine.Run(show::ProgramEntry) != 0) state.SkipWithError("the show did not end with 0");
    machine_seconds = machine.Now() / 1e9;
  }
  display::AttachMachine(nullptr);
  state.counters["machine_s"] = machine_seconds;
}
BENCHMARK(BM_WholeShow)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
