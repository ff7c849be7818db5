#include "host/record/media_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "host/record/record_unfinished.h"

namespace host {
namespace {

std::string Message(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The mode a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PlacedPath::~PlacedPath() {
  Discard();
}

int PlacedPath::Create(const std::string& path, bool open_in_place, std::string& error) {
  path_ = path;
  final_ = path;
  in_place_ = false;
  struct stat info {};
  mode_t mode = NewFileMode();
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = Message(path, EISDIR);
      return -1;
    }
    if (!S_ISREG(info.st_mode)) {
      // A FIFO, a device or a socket takes the recording as it is made.
      in_place_ = true;
      if (!open_in_place) return 0;
      const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) error = Message(path, errno);
      return fd;
    }
    // A file its owner may not write is not replaced either.
    if (access(path.c_str(), W_OK) != 0) {
      error = Message(path, errno);
      return -1;
    }
    mode = info.st_mode & 07777;
    // Through a link, the file it names is the one replaced.
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      char resolved[PATH_MAX];
      if (!realpath(path.c_str(), resolved)) {
        error = Message(path, errno);
        return -1;
      }
      final_ = resolved;
    }
  } else if (errno != ENOENT) {
    error = Message(path, errno);
    return -1;
  }
  const std::size_t slash = final_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  std::string pattern = dir + "." + name + ".relief-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Message(path, errno);
    return -1;
  }
  temporary_ = pattern;
  NoteUnfinished(temporary_.c_str());
  if (fchmod(fd, mode) != 0) {
    error = Message(path, errno);
    close(fd);
    Discard();
    return -1;
  }
  return fd;
}

bool PlacedPath::PutInPlace(std::string& error) {
  if (temporary_.empty()) return true;
  if (rename(temporary_.c_str(), final_.c_str()) != 0) {
    error = Message(path_, errno);
    Discard();
    return false;
  }
  ForgetUnfinished(temporary_.c_str());
  temporary_.clear();
  return true;
}

void PlacedPath::Discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  ForgetUnfinished(temporary_.c_str());
  temporary_.clear();
}

OutputFile::~OutputFile() {
  Remove();
}

bool OutputFile::Fail(std::string& error) {
  error = Message(path(), errno);
  return false;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  const int fd = placed_.Create(path, true, error);
  if (fd < 0) return false;
  seekable_ = lseek(fd, 0, SEEK_CUR) == 0;
  file_ = fdopen(fd, "wb");
  if (!file_) {
    Fail(error);
    close(fd);
    placed_.Discard();
    return false;
  }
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
  if (std::fseek(file_, 0, SEEK_END) != 0) return Fail(error);
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (!file_) return true;
  std::FILE* file = file_;
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) errno = flush_errno;
  if (!flushed || !closed) {
    Fail(error);
    placed_.Discard();
    return false;
  }
  return true;
}

void OutputFile::Remove() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  placed_.Discard();
}

std::string Y4mHeader(int width, int height) {
  // Square pixels on a 4:3 picture are 1:1; other sizes stretch each pixel to
  // (4 * height) : (3 * width).
  long aspect_n = 4l * height;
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
