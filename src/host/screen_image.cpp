#include "host/screen_image.h"

namespace host {

std::array<std::uint8_t, 3> AttributeColour(const pc::DisplayState& display, int colour) {
  const std::uint8_t* entry = &display.dac[display.attribute_map[colour & 15] * 3];
  return {Expand6To8(entry[0]), Expand6To8(entry[1]), Expand6To8(entry[2])};
}

RgbImage TextScreenImage(const pc::DisplayState& display, std::uint64_t /*refresh*/) {
  RgbImage image{kTextImageWidth, kTextImageHeight, {}};
  image.rgb.resize(static_cast<std::size_t>(kTextImageWidth) * kTextImageHeight * 3);
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
      const std::uint8_t character = cell & 0xFF;
      const std::uint8_t attribute = cell >> 8;
      const auto background = AttributeColour(display, attribute >> 4 & 7);
      const auto foreground = AttributeColour(display, attribute & 15);
      const bool visible = character != 0 && character != ' ' && character != 255;
      for (int y = 0; y < kTextCellHeight; ++y) {
        std::uint8_t* out =
            &image.rgb[((row * kTextCellHeight + y) * kTextImageWidth + column * kTextCellWidth) *
                       3];
        for (int x = 0; x < kTextCellWidth; ++x) {
          const bool lit = visible && x >= 1 && x <= 6 && y >= 3 && y <= 12;
          const auto& colour = lit ? foreground : background;
          for (int k = 0; k < 3; ++k) *out++ = colour[k];
        }
      }
    }
  }
  return image;
}

RgbImage ScreenImage(const pc::DisplayState& display, std::uint64_t refresh) {
  if (display.mode == pc::kModeGraphics) return GraphicsImage(display);
  return TextScreenImage(display, refresh);
}

std::vector<std::uint32_t> CentreSampleMap(int source_width, int source_height, int width,
                                           int height) {
  std::vector<std::uint32_t> map(static_cast<std::size_t>(width) * height);
  std::vector<std::uint32_t> columns(width);
  // The centre of output pixel x lies at (x + 1/2) * source_width / width in
  // source pixels; the pixel under it is that position rounded down.
  for (int x = 0; x < width; ++x) {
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
