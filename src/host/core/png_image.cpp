/*
 * Writes pictures as PNG through libpng, true colour to a file and paletted ones to a byte vector.
 * The WritePng that takes a path opens and closes the file around the one that takes an open FILE.
 * That one and EncodePng hold libpng's state in a PngWriter and set a jump point before writing,
 * where libpng's errors land and become a false result.
 */
#include "host/core/png_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

namespace host {

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!WritePng(file.get(), path, image, error)) return false;
  // Closed by hand because fclose can report a failed write, which the deleter would drop; release
  // keeps the deleter from closing it again.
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
    // Stays null when either creation fails, so callers need to test info alone.
    info = png ? png_create_info_struct(png) : nullptr;
  }
  ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
  // A copy would destroy the same libpng structures twice.
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + size);
}

// Given to libpng because a null flush function selects its default, which takes the io pointer
// for a FILE.
void NoFlush(png_structp) {}

}  // namespace

bool EncodePng(const IndexedImage& image, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  PngWriter writer;
  png_structp png = writer.png;
  if (!writer.info) return false;
  // The writer is made before this point, so the return after a jump still destroys it. The vector
  // may then hold part of a file.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
  // Up to 16 colours fit 4 bits, two pixels to a byte; png_set_packing below does the joining, as
  // the image has one byte per pixel.
  const int depth = image.colours <= 16 ? 4 : 8;
  png_set_IHDR(png, writer.info, image.width, image.height, depth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The count of colours must not pass 256, the room here.
  png_color palette[256];
  for (int i = 0; i < image.colours; ++i) {
    palette[i] = {image.palette[i].r, image.palette[i].g, image.palette[i].b};
  }
  png_set_PLTE(png, writer.info, palette, image.colours);
  // The pixels' aspect (no unit) that shows the picture at 4:3: 320x200's
  // are 5:6, 720x400's 20:27.
  const auto across = static_cast<png_uint_32>(3 * image.width);
  const auto down = static_cast<png_uint_32>(4 * image.height);
  const png_uint_32 common = std::gcd(across, down);
  // pHYs counts pixels per unit, so the ratio is the aspect turned over: 320x200 gives 960 / 160 =
  // 6 across and 800 / 160 = 5 down.
  png_set_pHYs(png, writer.info, across / common, down / common, PNG_RESOLUTION_UNKNOWN);
  // Paletted pixels gain nothing from filters; zlib's level 1 is several times
  // quicker than its default for files a few per cent larger.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, writer.info);
  if (depth < 8) png_set_packing(png);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
  }
  png_write_end(png, nullptr);
  return true;
}

// The path serves only the error messages, and the file stays open for the caller to close.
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
  // Flushed before success is reported, so that a write error still in the buffer shows here.
  if (std::fflush(file) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
