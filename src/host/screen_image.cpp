/*
 * Draws the emulated display as an RGB picture at its mode's own size and resamples such pictures
 * by nearest neighbour. ScaleImage takes one source index per output pixel from CentreSampleMap,
 * then copies colours; the map depends on the sizes alone, not on the picture.
 */
#include "host/screen_image.h"

namespace host {

RgbImage ScreenImage(const pc::DisplayState& display, std::uint64_t refresh) {
  if (display.mode == pc::kModeGraphics) return GraphicsImage(display);
  return TextImage(display, refresh);
}

std::vector<std::uint32_t> CentreSampleMap(int source_width, int source_height, int width,
                                           int height) {
  std::vector<std::uint32_t> map(static_cast<std::size_t>(width) * height);
  std::vector<std::uint32_t> columns(width);
  // The centre of output pixel x lies at (x + 1/2) * source_width / width in
  // source pixels; the pixel under it is that position rounded down.
  for (int x = 0; x < width; ++x) {
    // Doubling both sides keeps the half in whole numbers: from 320 to 640 wide, x = 3 gives 7 *
    // 320 / 1280 = 1. The quotient stays below source_width, even at the last x.
    columns[x] = static_cast<std::uint32_t>((2ll * x + 1) * source_width / (2ll * width));
  }
  for (int y = 0; y < height; ++y) {
    const auto row =
        static_cast<std::uint32_t>((2ll * y + 1) * source_height / (2ll * height)) * source_width;
    for (int x = 0; x < width; ++x) map[static_cast<std::size_t>(y) * width + x] = row + columns[x];
  }
  return map;
}

RgbImage ScaleImage(const RgbImage& source, int width, int height) {
  RgbImage image{width, height, {}};
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  const auto map = CentreSampleMap(source.width, source.height, width, height);
  for (std::size_t i = 0; i < map.size(); ++i) {
    const std::uint8_t* in = &source.rgb[map[i] * 3];
    image.rgb[i * 3] = in[0];
    image.rgb[i * 3 + 1] = in[1];
    image.rgb[i * 3 + 2] = in[2];
  }
  return image;
}

}  // namespace host
