// Feeds arbitrary bytes to the picture decoder as a PCX file: first the expansion
// alone, into a block of exactly 64000 bytes, then a whole decode on the simulated
// PC, and checks what each promises. The input buffer is exactly the input's size,
// so a read past its end is one AddressSanitizer reports.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "display/machine_link.h"
#include "display/picture.h"
#include "display/screen.h"
#include "pc/sim_machine.h"

namespace {

[[noreturn]] void Broken(const char* promise) {
  std::fprintf(stderr, "decode_picture_fuzz: broken: %s\n", promise);
  std::abort();
}

// One machine for the whole run, in mode 13h with a SourceBuffer, as the show has.
struct Pc {
  pc::SimMachine machine{Settings()};
  Pc() {
    display::AttachMachine(&machine);
    machine.SetVideoMode(pc::kModeGraphics);
    display::SourceBuffer = machine.GetMem(display::kFrameBufferBytes, "GetMem(SourceBuffer)");
  }
  static pc::MachineSettings Settings() {
    pc::MachineSettings settings;
    settings.frame_time_ns = 0;
    return settings;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Pc pc;
  const std::span<const std::uint8_t> file(data, size);
  constexpr int kPixels = display::kFramePixels;

  auto pixels = std::make_unique<std::uint8_t[]>(kPixels);
  std::fill_n(pixels.get(), kPixels, 0);
  const display::PictureExpansion e = display::ExpandPicture(file, pixels.get());
  if (e.pixels < 0 || e.pixels > kPixels) Broken("0 to 64000 pixels");
  if (e.next_byte > std::max(size, display::kPictureDataOffset)) Broken("stops within the file");
  if (e.pixels < kPixels && size > display::kPictureDataOffset && e.next_byte + 1 < size) {
    Broken("stops short of 64000 pixels only at the end of the data");
  }

  // The whole decode, to the screen or the SourceBuffer: the expanded pixels, then
  // 0 for those the data did not reach; the heap as it was.
  const int target = size % 2 ? display::kTargetScreen : display::kTargetSourceBuffer;
  const auto heap_used = pc.machine.heap().used();
  pc.machine.record().Clear();
  display::DecodePictureFile(file, target);
  if (pc.machine.heap().used() != heap_used) Broken("the scratch block is released");
  const std::uint8_t* result = display::SourceBuffer;
  static pc::DisplayState display_state;
  if (target == display::kTargetScreen) {
    pc.machine.CopyDisplay(display_state);
    result = display_state.video.data();
  }
  if (std::memcmp(result, pixels.get(), kPixels) != 0) Broken("the target holds the picture");
  return 0;
}
