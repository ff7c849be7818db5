#include <benchmark/benchmark.h>

#include "display/fades.h"
#include "pc/sim_machine.h"

namespace {

// The 63 passes of read-modify-writes over colours 1..254 on a machine whose
// port accesses cost nothing: what the fade itself costs the host.
void BM_FadeTowardColour(benchmark::State& state) {
  pc::MachineSettings settings;
  settings.port_cost_ns = 0;
  pc::SimMachine machine(settings);
  display::Palette palette;
  for (int j = 0; j < 768; ++j) palette[j] = static_cast<std::uint8_t>((j * 37) % 64);
  for (auto _ : state) {
    display::UploadPalette(machine, palette.data(), 256);
    display::FadeTowardColour(machine, 0, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 63 * 254);
}
BENCHMARK(BM_FadeTowardColour)->Unit(benchmark::kMillisecond);

}  // namespace
