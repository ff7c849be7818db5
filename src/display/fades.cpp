#include "display/fades.h"

namespace display {
namespace {

constexpr int kPasses = 63;
constexpr int kFirstColour = 1;
constexpr int kLastColour = 254;

// One colour of a pass: read it through the read index, set the write index to
// it, write its three components back, each moved one step toward its goal:
// goal(colour, k, component) for component k as read. Colours 0 and 255 are
// never passed here.
//
// A component below its goal is raised by one, so the fade always heads for
// the target colour. (Lowering it too, as for a component above, would run it
// down to 0, wrap to 63 through the DAC's six bits and come down to the target:
// a fade that flashes to full brightness on the way.) The show fades only
// toward black, where no component lies below the target and both agree.
template <typename Goal>
void PassStep(pc::Machine& pc, std::uint8_t colour, const Goal& goal) {
  std::uint8_t rgb[3];
  pc.Out(pc::kDacReadIndexPort, colour);
  for (std::uint8_t& component : rgb) component = pc.In(pc::kDacDataPort);
  pc.Out(pc::kDacWriteIndexPort, colour);
  for (int k = 0; k < 3; ++k) {
    const std::uint8_t to = goal(colour, k, rgb[k]);
    if (rgb[k] > to)
      --rgb[k];
    else if (rgb[k] < to)
      ++rgb[k];
    pc.Out(pc::kDacDataPort, rgb[k]);
  }
}

template <typename Goal>
void Pass(pc::Machine& pc, const Goal& goal) {
  for (int colour = kFirstColour; colour <= kLastColour; ++colour) {
    PassStep(pc, static_cast<std::uint8_t>(colour), goal);
  }
}

// Every component's goal is the target's.
auto TargetGoal(const std::uint8_t (&target)[3]) {
  return [&target](std::uint8_t, int k, std::uint8_t) { return target[k]; };
}

}  // namespace

void FadeTowardColour(pc::Machine& pc, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const std::uint8_t target[3] = {red, green, blue};
  for (int pass = 0; pass < kPasses; ++pass) Pass(pc, TargetGoal(target));
}

void FadeTowardColour(pc::Machine& pc, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                      int reach) {
  const std::uint8_t target[3] = {red, green, blue};
  // Each component's goal, from the first pass's reading of it.
  std::array<std::uint8_t, 256 * 3> goals{};
  int pass = 0;
  const auto goal = [&](std::uint8_t colour, int k, std::uint8_t component) {
    std::uint8_t& g = goals[colour * 3 + k];
    if (pass == 0) g = static_cast<std::uint8_t>(component + (target[k] - component) * reach / 256);
    return g;
  };
  for (; pass < kPasses; ++pass) Pass(pc, goal);
}

void FadeToBlack(pc::Machine& pc) {
  const std::uint8_t black[3] = {0, 0, 0};
  for (int pass = 0; pass < kPasses; ++pass) {
    Pass(pc, TargetGoal(black));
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
