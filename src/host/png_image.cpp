/*
 * Turns a copy of the machine's display into pixels, either RGB or palette indices, and encodes
 * them as PNG. The display's mode picks the path: graphics bytes go through the DAC palette, while
 * text cells are first drawn as colour numbers 0 to 15 and then coloured. DrawTextColours serves
 * both the RGB and the indexed form, so blinking and cursor look the same in each. The refresh
 * count is the only clock here, so the same display and count give the same picture. RGB images
 * are written to a file, indexed ones to a byte vector.
 */
#include "host/png_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/vga_font.h"

namespace host {
namespace {

void Resize(RgbImage& image, int width, int height) {
  image.width = width;
  image.height = height;
  // An image passed in again keeps its allocation when the size is unchanged; the drawing then
  // overwrites every pixel.
  image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
}

// The text cursor's lines in its cell, as the BIOS sets them for mode 3.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

}  // namespace

void DrawGraphics(const pc::DisplayState& display, RgbImage& image) {
  Resize(image, pc::kScreenWidth, pc::kScreenHeight);
  const Palette palette = DacPalette(display);
  auto* out = reinterpret_cast<Rgb8*>(image.rgb.data());
  for (int i = 0; i < pc::kScreenBytes; ++i) out[i] = palette[display.video[i]];
}

RgbImage GraphicsImage(const pc::DisplayState& display) {
  RgbImage image;
  DrawGraphics(display, image);
  return image;
}

namespace {

// Text mode's pixels as the text colours 0..15 that they show.
void DrawTextColours(const pc::DisplayState& display, std::uint64_t refresh,
                     std::vector<std::uint8_t>& pixels) {
  pixels.resize(static_cast<std::size_t>(kTextWidth) * kTextHeight);
  // Blinking characters show for refreshes 0 to 15 and hide for 16 to 31; the cursor goes twice as
  // fast, 8 on and 8 off.
  const bool characters_shown = refresh / 16 % 2 == 0;
  const bool cursor_shown = refresh / 8 % 2 == 0;
  for (int row = 0; row < pc::kTextRows; ++row) {
    for (int column = 0; column < pc::kTextColumns; ++column) {
      const pc::TextCell cell = display.text[row * pc::kTextColumns + column];
      const std::uint8_t character = cell & 0xFF;
      const std::uint8_t attribute = cell >> 8;
      const std::uint8_t foreground = attribute & 0x0F;
      // Only three bits are background, as the top one means blinking: attribute 0x9F is colour 15
      // on colour 1, blinking.
      const std::uint8_t background = (attribute >> 4) & 0x07;
      const bool visible = characters_shown || !(attribute & 0x80);
      const bool line_drawing = character >= 0xC0 && character <= 0xDF;
      const bool cursor_here =
          cursor_shown && row == display.cursor_row && column == display.cursor_column;
      for (int line = 0; line < kCellHeight; ++line) {
        // A character in its hidden phase has no bits set, so its cell shows plain background.
        std::uint16_t bits = visible ? kVgaFont[character * kCellHeight + line] : 0;
        // The 8-bit font row becomes nine pixels. Line-drawing characters repeat their last pixel
        // so that horizontal lines join the next cell; others get a blank ninth column. A row of
        // 0x01 becomes 0x03 for the former and 0x02 for the latter.
        bits = static_cast<std::uint16_t>(bits << 1 | (line_drawing ? bits & 1 : 0));
        // Set after the glyph, so the cursor covers it in the cell's foreground colour, even while
        // a blinking character is hidden.
        if (cursor_here && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0x1FF;
        std::uint8_t* out =
            &pixels[(static_cast<std::size_t>(row) * kCellHeight + line) * kTextWidth +
                    column * kCellWidth];
        for (int x = 0; x < kCellWidth; ++x) {
          // The highest of the nine bits is the leftmost pixel.
          out[x] = bits >> (kCellWidth - 1 - x) & 1 ? foreground : background;
        }
      }
    }
  }
}

}  // namespace

void DrawText(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  Resize(image, kTextWidth, kTextHeight);
  std::vector<std::uint8_t> colours;
  DrawTextColours(display, refresh, colours);
  Rgb8 palette[16];
  for (int c = 0; c < 16; ++c) palette[c] = TextColour(display, c);
  auto* out = reinterpret_cast<Rgb8*>(image.rgb.data());
  for (std::size_t i = 0; i < colours.size(); ++i) out[i] = palette[colours[i]];
}

RgbImage TextImage(const pc::DisplayState& display, std::uint64_t refresh) {
  RgbImage image;
  DrawText(display, refresh, image);
  return image;
}

void DrawIndexed(const pc::DisplayState& display, std::uint64_t refresh, IndexedImage& image) {
  if (display.mode == pc::kModeGraphics) {
    image.width = pc::kScreenWidth;
    image.height = pc::kScreenHeight;
    image.colours = 256;
    image.palette = DacPalette(display);
    image.pixels.assign(display.video.begin(), display.video.end());
  } else {
    image.width = kTextWidth;
    image.height = kTextHeight;
    image.colours = 16;
    // Only the first 16 entries are set here; colours tells the encoder to read no further.
    for (int c = 0; c < 16; ++c) image.palette[c] = TextColour(display, c);
    DrawTextColours(display, refresh, image.pixels);
  }
}

void DrawScreen(const pc::DisplayState& display, std::uint64_t refresh, RgbImage& image) {
  if (display.mode == pc::kModeGraphics) {
    DrawGraphics(display, image);
  } else {
    DrawText(display, refresh, image);
  }
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!WritePng(file.get(), path, image, error)) return false;
  // release() gives up ownership, so the file is closed once and the result of closing can be
  // checked.
  if (std::fclose(file.release()) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// A libpng writer, destroyed with its info on every way out.
struct PngWriter {
  PngWriter() {
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    info = png ? png_create_info_struct(png) : nullptr;
  }
  // A null info here means that one of the two allocations failed, which is why callers test info
  // alone.
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

// The vector needs no flushing, but a null callback would make libpng fall back on its own flush,
// which expects a FILE.
void NoFlush(png_structp) {}

}  // namespace

// After a false return, bytes may hold the beginning of an unfinished PNG.
bool EncodePng(const IndexedImage& image, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  PngWriter writer;
  png_structp png = writer.png;
  if (!writer.info) return false;
  // libpng reports errors by jumping back here. The writer is built before this point, so
  // returning destroys it properly.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
  // Up to 16 colours fit in 4 bits, two pixels to a byte.
  const int depth = image.colours <= 16 ? 4 : 8;
  png_set_IHDR(png, writer.info, image.width, image.height, depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < image.colours; ++i) {
    palette[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b};
  }
  png_set_PLTE(png, writer.info, palette, image.colours);
  // Paletted pixels gain nothing from filters; zlib's level 1 is several times
  // quicker than its default for files a few per cent larger.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, writer.info);
  // The pixels stay one byte each in memory; libpng packs them while writing, so a row of 720
  // takes 360 bytes before compression.
  if (depth < 8) png_set_packing(png);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
  }
  png_write_end(png, nullptr);
  return true;
}

// Writes to a stream that the caller opened and still has to close; path serves only the error
// messages.
bool WritePng(std::FILE* file, const std::string& path, const RgbImage& image, std::string& error) {
  PngWriter writer;
  png_structp png = writer.png;
  png_infop info = writer.info;
  if (!info) {
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    error = path + ": could not write the PNG";
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
  }
  png_write_end(png, nullptr);
  // Flushed here because libpng's writes may still sit in the stream's buffer, where a full disk
  // would go unnoticed.
  if (std::fflush(file) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
