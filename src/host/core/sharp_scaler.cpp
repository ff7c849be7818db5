/*
 * Fits a picture into a 4:3 area with crisp pixel edges. A plan is made from the sizes alone; the
 * scaler turns it into taps, the one or two source pixels behind each output column and row, then
 * blends across and after that down. The whole-factor enlargement is never built as a picture: it
 * exists only in the arithmetic of the taps. Taps and work buffers stay in the scaler between
 * calls, so calls on one object must not overlap.
 */
#include "host/core/sharp_scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace host {

// Tries the full width first and falls back to the full height if that is too tall. An output of
// 1920x1080 would need 1440 lines, so the result is 1440x1080 at x = 240, y = 0.
Rect FitFourByThree(int output_width, int output_height) {
  int width = output_width;
  int height = output_width * 3 / 4;
  if (height > output_height) {
    height = output_height;
    width = output_height * 4 / 3;
  }
  return {(output_width - width) / 2, (output_height - height) / 2, width, height};
}

ScalePlan PlanSharpScaling(int source_width, int source_height, int output_width,
                           int output_height) {
  ScalePlan plan;
  plan.target = FitFourByThree(output_width, output_height);
  // For 320x200 in 1440x1080 the ratios 4.5 and 5.4 both round to 5. The lower limit of 1 covers a
  // target smaller than the source, where the ratio could round to 0.
  plan.prescale_x = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.width) / source_width)));
  plan.prescale_y = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(plan.target.height) / source_height)));
  return plan;
}

}  // namespace host

namespace host {

// Finds where each output pixel's centre falls in the enlarged row, then divides by factor to get
// back to source pixels. With source 320, factor 5 and target 1440, output pixel 4 lies at 4.5 *
// 1600 / 1440 - 0.5 = 4.5, between enlarged pixels 4 and 5, which are source pixels 0 and 1, so
// the weight is 128.
void SharpScaler::MakeTaps(int source, int factor, int target, std::vector<Tap>& taps) {
  taps.resize(target);
  const int prescaled = source * factor;
  for (int o = 0; o < target; ++o) {
    // The clamp holds the outermost centres inside the row, so that neither index leaves the
    // source.
    const double u = std::clamp((o + 0.5) * prescaled / target - 0.5, 0.0, prescaled - 1.0);
    const int i0 = static_cast<int>(u);
    const int i1 = std::min(i0 + 1, prescaled - 1);
    Tap tap{i0 / factor, i1 / factor, 0};
    // When both neighbours are copies of one source pixel the weight stays 0, which keeps the
    // inside of each enlarged pixel flat.
    if (tap.second != tap.first) tap.weight = static_cast<int>(std::lround((u - i0) * 256));
    // Rounding can reach 256, which is the second pixel alone; as a single tap it takes the plain
    // copy in Scale.
    if (tap.weight == 256) tap = {tap.second, tap.second, 0};
    taps[o] = tap;
  }
}

namespace {

// Two pixels of three channels in the low three bytes of a word mixed, weight
// (of 256) being the second's: the three channels at once, the outer two 16
// bits apart; the top byte is opaque's.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight,
                         std::uint32_t opaque) {
  // Each channel's sum is at most 255 * 256 + 128, which fits in 16 bits, so no channel carries
  // into the next. The added 128 rounds to nearest: 200 and 100 at weight 64 give (38400 + 6400 +
  // 128) >> 8 = 175.
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t outer =
      ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight + 0x800080) >> 8 & 0xFF00FF;
  const std::uint32_t middle = ((a & 0xFF00) * keep + (b & 0xFF00) * weight + 0x8000) >> 8 & 0xFF00;
  return outer | middle | opaque;
}

// The __restrict promise lets the compiler work on several pixels at once; out must not overlap a
// or b.
void MixRow(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
            std::uint32_t weight, std::uint32_t opaque, std::uint32_t* __restrict out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Mix(a[i], b[i], weight, opaque);
}

}  // namespace

void SharpScaler::Scale(const RgbImage& image, const ScalePlan& plan, std::uint8_t* out, int pitch,
                        Layout layout) {
  const int width = plan.target.width;
  const int height = plan.target.height;
  // The taps depend only on these sizes and factors, so they are rebuilt only when one changes.
  // The target's x and y play no part: out is the target's own first pixel.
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
  const std::uint32_t opaque = layout == Layout::kRgbaBytes ? 0xFF000000u : 0;
  // Across: every source row at the target's width.
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
    if (layout == Layout::kXrgbWords) {
      for (int x = 0; x < image.width; ++x) {
        pixels_[x] = static_cast<std::uint32_t>(source[x * 3]) << 16 | source[x * 3 + 1] << 8 |
                     source[x * 3 + 2];
      }
    } else {
      // The bytes R, G, B, A of a little-endian word.
      static_assert(std::endian::native == std::endian::little);
      for (int x = 0; x < image.width; ++x) {
        pixels_[x] = source[x * 3] | source[x * 3 + 1] << 8 |
                     static_cast<std::uint32_t>(source[x * 3 + 2]) << 16 | opaque;
      }
    }
    std::uint32_t* row = wide_.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const Tap& tap = columns_[x];
      // A zero weight copies the pixel, which also skips the multiplications for most of a
      // strongly enlarged row.
      row[x] = tap.weight == 0 ? pixels_[tap.first]
                               : Mix(pixels_[tap.first], pixels_[tap.second], tap.weight, opaque);
    }
  }
  // Down: each output row from the one or two rows it falls between.
  for (int y = 0; y < height; ++y) {
    const Tap& tap = rows_[y];
    const std::uint32_t* a = wide_.data() + static_cast<std::size_t>(tap.first) * width;
    const std::uint32_t* b = wide_.data() + static_cast<std::size_t>(tap.second) * width;
    // Written as whole words, so out as well as pitch must suit 4-byte alignment.
    auto* target = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    if (tap.weight == 0) {
      std::copy(a, a + width, target);
    } else {
      MixRow(a, b, tap.weight, opaque, target, width);
    }
  }
}

}  // namespace host
