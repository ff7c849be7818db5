#include "display/screen.h"

#include <cstring>

#include "display/machine_link.h"

namespace display {
namespace {
pc::Machine* machine = nullptr;
}

FrameBuffer SourceBuffer = nullptr;
FrameBuffer WorkBuffer = nullptr;

pc::Machine& Pc() {
  return *machine;
}
void AttachMachine(pc::Machine* m) {
  machine = m;
}

// An odd count stores one byte and then count div 2 words, an even count only
// words: either way exactly count bytes, in ascending order.
void ClearFrame(FrameBuffer buffer, std::uint16_t count) {
  std::memset(buffer, 0, count);
}

void PresentFrame() {
  Pc().WriteVideo(0, WorkBuffer, kFramePixels);
}

void WaitRetrace() {
  while (!(Pc().In(pc::kInputStatusPort) & pc::kRetraceBit)) {
  }
  while (Pc().In(pc::kInputStatusPort) & pc::kRetraceBit) {
  }
}

void SetColour(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::Machine& pc = Pc();
  pc.DisableInterrupts();
  pc.Out(pc::kDacWriteIndexPort, index);
  pc.Out(pc::kDacDataPort, red);
  pc.Out(pc::kDacDataPort, green);
  pc.Out(pc::kDacDataPort, blue);
  pc.EnableInterrupts();
}

void UploadPalette(const std::uint8_t* entries, int count) {
  Pc().Out(pc::kDacWriteIndexPort, 0);
  Pc().OutBlock(pc::kDacDataPort, entries, static_cast<std::size_t>(count) * 3);
}

void ClearPalette() {
  static const Palette kBlack{};
  Pc().Out(pc::kDacWriteIndexPort, 0);
  Pc().OutBlock(pc::kDacDataPort, kBlack.data(), kBlack.size());
}

void ReadPalette(Palette& palette) {
  Pc().Out(pc::kDacReadIndexPort, 0);
  Pc().InBlock(pc::kDacDataPort, palette.data(), palette.size());
}

}  // namespace display
