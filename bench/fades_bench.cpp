#include <benchmark/benchmark.h>

#include "display/fades.h"
#include "pc/sim_machine.h"

namespace {

// The 63 passes of read-modify-writes over colours 1..254 on a machine whose
// port accesses cost nothing: what the fade itself costs the host. Shared, the
// machine's display is read by a scan-out thread too (as the live machine's
// is), and every port access takes the display lock.
void FadeTowardColour(benchmark::State& state, bool shared) {
  pc::MachineSettings settings;
  settings.port_cost_ns = 0;
  pc::SimMachine machine(settings);
  if (shared) machine.ShareDisplay();
  display::Palette palette;
  for (int j = 0; j < 768; ++j) palette[j] = static_cast<std::uint8_t>((j * 37) % 64);
  for (auto _ : state) {
    display::UploadPalette(machine, palette.data(), 256);
    display::FadeTowardColour(machine, 0, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 63 * 254);
}

void BM_FadeTowardColour(benchmark::State& state) {
  FadeTowardColour(state, false);
}
BENCHMARK(BM_FadeTowardColour)->Unit(benchmark::kMillisecond);

const bool kSharedRegistered = [] {
  benchmark::RegisterBenchmark("BM_FadeTowardColour/shared", FadeTowardColour, true)
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
