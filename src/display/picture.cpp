#include "display/picture.h"

#include <cstring>
#include <string>

#include "assets/assets.h"

namespace display {

std::span<const std::uint8_t> PictureFile(int picture) {
  if (picture < 1 || picture > kPictureCount) return {};
  return assets::Find("picture" + std::to_string(picture) + ".pcx");
}

PictureExpansion ExpandPicture(std::span<const std::uint8_t> file, std::uint8_t* pixels) {
  std::size_t at = kPictureDataOffset;
  int n = 0;
  while (n < pc::kScreenBytes && at < file.size()) {
    const std::uint8_t b = file[at];
    int length = 1;
    std::uint8_t value = b;
    if (b >= 0xC0) {
      if (at + 1 == file.size()) break;  // a run byte with its value missing
      length = b & 0x3F;
      value = file[at + 1];
      at += 2;
    } else {
      at += 1;
    }
    for (; length > 0 && n < pc::kScreenBytes; --length) pixels[n++] = value;
  }
  return {n, at};
}

void DecodePictureFile(pc::Machine& pc, FrameBuffer source, std::span<const std::uint8_t> file,
                       int target) {
  std::uint8_t* scratch = pc.GetMem(kScratchPictureBytes, "GetMem(ScratchPicture)");
  const int n = ExpandPicture(file, scratch).pixels;
  // Every embedded picture fills all 64000 pixels. Data that ends early leaves the
  // pixels it did not reach at 0, the background, not at what the heap held.
  std::memset(scratch + n, 0, static_cast<std::size_t>(pc::kScreenBytes - n));
  if (target == kTargetScreen) {
    pc.WriteVideo(0, scratch, pc::kScreenBytes);
  } else {
    std::memcpy(source, scratch, pc::kScreenBytes);
  }
  pc.FreeMem(scratch);
}

void DecodePicture(pc::Machine& pc, FrameBuffer source, int picture, int target) {
  DecodePictureFile(pc, source, PictureFile(picture), target);
}

}  // namespace display
