#include "display/screen.h"

#include <cstring>

namespace display {

// The bytes the original cleared with its byte and word stores: exactly count
// of them from the start; what order they are stored in is not seen.
void ClearFrame(FrameBuffer buffer, std::uint16_t count) {
  std::memset(buffer, 0, count);
}

void PresentFrame(pc::Machine& pc, FrameBuffer work) {
  pc.WriteVideo(0, work, pc::kScreenBytes);
}

void WaitRetrace(pc::Machine& pc) {
  while (!(pc.In(pc::kInputStatusPort) & pc::kRetraceBit)) {
  }
  while (pc.In(pc::kInputStatusPort) & pc::kRetraceBit) {
  }
}

void SetColour(pc::Machine& pc, std::uint8_t index, std::uint8_t red, std::uint8_t green,
               std::uint8_t blue) {
  pc.DisableInterrupts();
  pc.Out(pc::kDacWriteIndexPort, index);
  pc.Out(pc::kDacDataPort, red);
  pc.Out(pc::kDacDataPort, green);
  pc.Out(pc::kDacDataPort, blue);
  pc.EnableInterrupts();
}

void UploadPalette(pc::Machine& pc, const std::uint8_t* entries, int count) {
  pc.Out(pc::kDacWriteIndexPort, 0);
  pc.OutBlock(pc::kDacDataPort, entries, static_cast<std::size_t>(count) * 3);
}

void ClearPalette(pc::Machine& pc) {
  static constexpr Palette kBlack{};
  pc.Out(pc::kDacWriteIndexPort, 0);
  pc.OutBlock(pc::kDacDataPort, kBlack.data(), kBlack.size());
}

void ReadPalette(pc::Machine& pc, Palette& palette) {
  pc.Out(pc::kDacReadIndexPort, 0);
  pc.InBlock(pc::kDacDataPort, palette.data(), palette.size());
}

}  // namespace display
