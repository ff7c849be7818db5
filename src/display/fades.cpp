#include "display/fades.h"

namespace display {
namespace {

constexpr int kPasses = 63;
constexpr int kFirstColour = 1;
constexpr int kLastColour = 254;

// One colour of a pass: read it through the read index, set the write index to
// it, write its three components back, each moved one step toward the target.
// Colours 0 and 255 are never passed here.
//
// A component below the target's is raised by one, so the fade always heads for
// the target colour. (Lowering it too, as for a component above, would run it
// down to 0, wrap to 63 through the DAC's six bits and come down to the target:
// a fade that flashes to full brightness on the way.) The show fades only
// toward black, where no component lies below the target and both agree.
void PassStep(pc::Machine& pc, std::uint8_t colour, const std::uint8_t (&target)[3]) {
  std::uint8_t rgb[3];
  pc.Out(pc::kDacReadIndexPort, colour);
  for (std::uint8_t& component : rgb) component = pc.In(pc::kDacDataPort);
  pc.Out(pc::kDacWriteIndexPort, colour);
  for (int k = 0; k < 3; ++k) {
    if (rgb[k] > target[k])
      --rgb[k];
    else if (rgb[k] < target[k])
      ++rgb[k];
    pc.Out(pc::kDacDataPort, rgb[k]);
  }
}

void Pass(pc::Machine& pc, const std::uint8_t (&target)[3]) {
  for (int colour = kFirstColour; colour <= kLastColour; ++colour) {
    PassStep(pc, static_cast<std::uint8_t>(colour), target);
  }
}

}  // namespace

void FadeTowardColour(pc::Machine& pc, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t target[3] = {red, green, blue};
  for (int pass = 0; pass < kPasses; ++pass) Pass(pc, target);
}

void FadeToBlack(pc::Machine& pc) {
  const std::uint8_t black[3] = {0, 0, 0};
  for (int pass = 0; pass < kPasses; ++pass) {
    Pass(pc, black);
    WaitRetrace(pc);
  }
  WaitRetrace(pc);
}

// Deltas in 8.8 fixed point, the quotient truncated toward zero; each frame's
// offset from the start is s x delta / 256 rounded toward minus infinity, so
// falling components land on their target in the last frame and rising ones
// whenever 256 x (target - start) is a multiple of steps.
void StepFade(pc::Machine& pc, FadeTables& fade, std::uint8_t steps) {
  for (int j = 0; j < 768; ++j) {
    const int difference = static_cast<std::int16_t>(fade.target[j] - fade.start[j]);
    fade.delta[j] = static_cast<std::int16_t>(difference * 256 / steps);
  }
  for (int s = 0; s <= steps; ++s) {
    for (int j = 0; j < 768; ++j) {
      const std::int32_t offset = (s * std::int32_t{fade.delta[j]}) >> 8;
      fade.output[j] = static_cast<std::uint8_t>(fade.start[j] + offset);
    }
    WaitRetrace(pc);
    UploadPalette(pc, fade.output.data(), 256);
  }
}

void FlashPalette(pc::Machine& pc, FadeTables& fade, std::uint8_t steps, std::uint8_t level) {
  FlashPalette(pc, fade, steps, level, kFlashFullReach);
}

void FlashPalette(pc::Machine& pc, FadeTables& fade, std::uint8_t steps, std::uint8_t level,
                  int reach) {
  ReadPalette(pc, fade.start);
  for (int j = 0; j < 768; ++j) {
    const int start = fade.start[j];
    fade.target[j] = static_cast<std::uint8_t>(start + (level - start) * reach / 256);
  }
  StepFade(pc, fade, 1);
  fade.target = fade.start;
  ReadPalette(pc, fade.start);
  StepFade(pc, fade, steps);
}

}  // namespace display
