/*
 * Writes media files through a buffered C stream and builds the headers for Y4M video and WAV
 * sound. An OutputFile is opened first, then written in sequence, with WriteAt for patching
 * earlier bytes, and closed explicitly so that late errors are reported. Each failure goes through
 * Fail, which reads errno and therefore must run before another call can change it.
 */
#include "host/media_files.h"

#include <cerrno>
#include <cstring>
#include <numeric>

namespace host {

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
}

bool OutputFile::Fail(std::string& error) {
  error = path_ + ": " + std::strerror(errno);
  return false;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wbe");
  if (!file_) return Fail(error);
  // With a 1 MiB buffer, a full disk may show only in a later Write or in Close.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  return true;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  if (std::fwrite(data, 1, size, file_) != size) return Fail(error);
  return true;
}

bool OutputFile::WriteAt(long offset, const void* data, std::size_t size, std::string& error) {
  if (std::fseek(file_, offset, SEEK_SET) != 0) return Fail(error);
  if (!Write(data, size, error)) return false;
  // Back to the end, so that the next Write appends instead of overwriting what follows the patch.
  if (std::fseek(file_, 0, SEEK_END) != 0) return Fail(error);
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (!file_) return true;
  std::FILE* file = file_;
  // Cleared first, so that neither the destructor nor a second Close closes the stream again.
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  // fclose may have changed errno; the flush's failure came first and is the one to report.
  if (!flushed) errno = flush_errno;
  if (!flushed || !closed) return Fail(error);
  return true;
}

void OutputFile::Remove() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!path_.empty()) std::remove(path_.c_str());
}

std::string Y4mHeader(int width, int height) {
  // Square pixels on a 4:3 picture are 1:1; other sizes stretch each pixel to
  // (4 * height) : (3 * width).
  long aspect_n = 4l * height;
  // For 320x200: 800:960, divided by 160, gives 5:6.
  long aspect_d = 3l * width;
  const long divisor = std::gcd(aspect_n, aspect_d);
  aspect_n /= divisor;
  aspect_d /= divisor;
  return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
         std::to_string(kRefreshNumerator) + ":" + std::to_string(kRefreshDenominator) + " Ip A" +
         std::to_string(aspect_n) + ":" + std::to_string(aspect_d) + " C444 XCOLORRANGE=LIMITED\n";
}

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t data_bytes) {
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  std::size_t at = 0;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) header[at++] = static_cast<std::uint8_t>(four[i]);
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto u16 = [&](std::uint16_t v) {
    header[at++] = static_cast<std::uint8_t>(v);
    header[at++] = static_cast<std::uint8_t>(v >> 8);
  };
  const std::uint16_t block_align = kChannels * 2;
  text("RIFF");
  // The RIFF size leaves out its own 8 bytes: 44 header bytes less 8 is 36, plus the samples.
  u32(36 + data_bytes);
  text("WAVE");
  text("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(kChannels);
  u32(kSampleRate);
  u32(kSampleRate * block_align);
  u16(block_align);
  u16(16);
  text("data");
  u32(data_bytes);
  return header;
}

}  // namespace host
