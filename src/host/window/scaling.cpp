#include "host/window/scaling.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Whole factors whose shape comes closest to 4:3, that is whose ratio comes
// closest to the pixels' own (mode 13h's are 5:6, text mode's 20:27): the
// largest of those within about 12 percent of it, else the closest at the
// largest size. False when the picture does not fit at all.
bool ChooseWholeFactors(int source_width, int source_height, int output_width, int output_height,
                        ScalePlan& plan) {
  const double wanted = 4.0 / 3.0;
  constexpr double kShapeError = 0.12;  // |log(shape / wanted)|
  bool found = false;
  double found_error = 0;
  for (int y = output_height / source_height; y >= 1; --y) {
    // The two whole x factors round this y's exact one.
    const double exact = wanted * y * source_height / source_width;
    for (int x : {static_cast<int>(std::floor(exact)), static_cast<int>(std::ceil(exact))}) {
      if (x < 1 || x * source_width > output_width) continue;
      const double shape = static_cast<double>(x * source_width) / (y * source_height);
      const double error = std::abs(std::log(shape / wanted));
      // Sizes come largest first: a later one wins only by a better shape,
      // where the best so far is not good enough.
      const bool better = !found || (found_error > kShapeError && error < found_error - 1e-9) ||
                          (found_error <= kShapeError && error <= kShapeError &&
                           x * y > plan.prescale_x * plan.prescale_y);
      if (better) {
        found = true;
        found_error = error;
        plan.prescale_x = x;
        plan.prescale_y = y;
      }
    }
  }
  if (!found) return false;
  const int width = plan.prescale_x * source_width;
  const int height = plan.prescale_y * source_height;
  plan.target = {(output_width - width) / 2, (output_height - height) / 2, width, height};
  plan.smooth = false;
  return true;
}

}  // namespace

Rect FitFourByThree(int output_width, int output_height) {
  int width = output_width;
  int height = output_width * 3 / 4;
  if (height > output_height) {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

Rect OpeningWindowSize(ScaleMode mode, int usable_width, int usable_height) {
  constexpr Rect kIntegerSizes[] = {{0, 0, 1600, 1200}, {0, 0, 1280, 1000}, {0, 0, 960, 800}};
  constexpr Rect kSizes[] = {{0, 0, 960, 720}, {0, 0, 640, 480}};
  if (mode == ScaleMode::kInteger) {
    for (const Rect& size : kIntegerSizes) {
      if (size.width <= usable_width && size.height <= usable_height) return size;
    }
  }
  for (const Rect& size : kSizes) {
    if (size.width <= usable_width && size.height <= usable_height) return size;
  }
  return kSizes[1];
}

ScalePlan PlanScaling(ScaleMode mode, int source_width, int source_height, int output_width,
                      int output_height) {
  ScalePlan plan;
  plan.target = FitFourByThree(output_width, output_height);
  if (mode == ScaleMode::kSmooth) return plan;

  if (mode == ScaleMode::kInteger &&
      ChooseWholeFactors(source_width, source_height, output_width, output_height, plan)) {
    return plan;
  }
  plan.prescale_x = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.width) / source_width)));
  plan.prescale_y = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.height) / source_height)));
  return plan;
}

}  // namespace host

namespace host {

void SharpScaler::MakeTaps(int source, int factor, int target, std::vector<Tap>& taps) {
  taps.resize(target);
  const int prescaled = source * factor;
  for (int o = 0; o < target; ++o) {
    const double u = std::clamp((o + 0.5) * prescaled / target - 0.5, 0.0, prescaled - 1.0);
    const int i0 = static_cast<int>(u);
    const int i1 = std::min(i0 + 1, prescaled - 1);
    Tap tap{i0 / factor, i1 / factor, 0};
    if (tap.second != tap.first) tap.weight = static_cast<int>(std::lround((u - i0) * 256));
    if (tap.weight == 256) tap = {tap.second, tap.second, 0};
    taps[o] = tap;
  }
}

namespace {

// Two 0x00RRGGBB pixels mixed, weight (of 256) being the second's: the three
// channels at once, 16 bits apart.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t red_blue =
      ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight + 0x800080) >> 8 & 0xFF00FF;
  const std::uint32_t green = ((a & 0xFF00) * keep + (b & 0xFF00) * weight + 0x8000) >> 8 & 0xFF00;
  return red_blue | green;
}

void MixRow(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
            std::uint32_t weight, std::uint32_t* __restrict out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Mix(a[i], b[i], weight);
}

}  // namespace

void SharpScaler::Scale(const RgbImage& image, const ScalePlan& plan, std::uint8_t* out,
                        int pitch) {
  const int width = plan.target.width;
  const int height = plan.target.height;
  if (image.width != source_width_ || image.height != source_height_ ||
      plan.prescale_x != plan_.prescale_x || plan.prescale_y != plan_.prescale_y ||
      width != plan_.target.width || height != plan_.target.height) {
    source_width_ = image.width;
    source_height_ = image.height;
    plan_ = plan;
    MakeTaps(image.width, plan.prescale_x, width, columns_);
    MakeTaps(image.height, plan.prescale_y, height, rows_);
    wide_.resize(static_cast<std::size_t>(image.height) * width);
    pixels_.resize(image.width);
  }
  // Across: every source row at the target's width.
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
    for (int x = 0; x < image.width; ++x) {
      pixels_[x] = static_cast<std::uint32_t>(source[x * 3]) << 16 | source[x * 3 + 1] << 8 |
                   source[x * 3 + 2];
    }
    std::uint32_t* row = wide_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const Tap& tap = columns_[x];
      row[x] = tap.weight == 0 ? pixels_[tap.first]
                               : Mix(pixels_[tap.first], pixels_[tap.second], tap.weight);
    }
  }
  // Down: each output row from the one or two rows it falls between.
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rows_[y];
    const std::uint32_t* a = wide_.data() + static_cast<std::size_t>(tap.first) * width;
    const std::uint32_t* b = wide_.data() + static_cast<std::size_t>(tap.second) * width;
    auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    if (tap.weight == 0) {
      std::copy(a, a + width, target);
    } else {
      MixRow(a, b, tap.weight, target, width);
    }
  }
}

}  // namespace host
