#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "display/screen.h"

// The eight embedded PCX pictures and their decoder.
namespace display {

inline constexpr int kPictureCount = 8;
// The run-length data of every picture starts here; the header before it is not read.
inline constexpr std::size_t kPictureDataOffset = 128;
// The block DecodePicture takes from the heap for each call; only its first 64000
// bytes are used.
inline constexpr std::uint32_t kScratchPictureBytes = 65024;

inline constexpr int kTargetSourceBuffer = 1;
inline constexpr int kTargetScreen = 2;

// The bytes of Picture 1..8 as built into the program; empty for any other number.
std::span<const std::uint8_t> PictureFile(int picture);

struct PictureExpansion {
  int pixels;             // pixels stored, 64000 unless the data ran out first
  std::size_t next_byte;  // where reading stopped: the first byte not used
};

// Expands the run-length data of a PCX file, from its byte 128, into pixels[0..63999]
// as one stream of 320x200 pixels. A byte of 192 or more starts a run of (byte - 192)
// copies of the next byte; any other byte is one pixel. A run that would cross the
// 64,000th pixel is cut there, and nothing after it is read. Data that ends first
// stops at its last byte, a run byte with no value after it storing nothing; the
// pixels not reached are left as they were.
PictureExpansion ExpandPicture(std::span<const std::uint8_t> file, std::uint8_t* pixels);

// Replaces the 64000 pixels of the Screen (target 2) or of the source buffer (any
// other target) with those of a PCX file, in one copy after the whole picture has
// been expanded into a scratch block from the heap. Pixels that data ending early
// does not reach come out as 0. Writes no palette entry: the file's own palette is
// never applied.
// The source buffer is not touched when the target is the Screen.
void DecodePictureFile(pc::Machine& pc, FrameBuffer source, std::span<const std::uint8_t> file,
                       int target);

// DecodePictureFile on Picture 1..8.
void DecodePicture(pc::Machine& pc, FrameBuffer source, int picture, int target);

}  // namespace display
