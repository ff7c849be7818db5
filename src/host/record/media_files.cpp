/*
 * Gives a recording its file on disk, made under a temporary name beside the target and renamed
 * when done. PlacedPath decides what may be replaced and owns the temporary; OutputFile gathers
 * bytes in a buffer and writes them to the descriptor PlacedPath hands it. A pipe or device is
 * written directly, and an empty temporary_ then tells the later steps that there is nothing to
 * rename or delete. Close has to come before PutInPlace, since it writes out the bytes still held.
 * The two header functions only build bytes and touch no file.
 */
#include "host/record/media_files.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "host/record/output_paths.h"
#include "host/record/record_unfinished.h"

namespace host {
namespace {

std::string Message(const std::string& path, int error) {
  return Printable(path) + ": " + std::strerror(error);
}

// Bytes gathered before they are written: the writes of a file are large.
constexpr std::size_t kHeldBytes = 1 << 20;

// The mode a newly created file gets: 0666 less the umask.
mode_t NewFileMode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

PlacedPath::~PlacedPath() {
  Discard();
}

// Gives -1 with a message on failure, 0 when the target is written in place and the caller opens
// it itself, and otherwise an open descriptor the caller must close.
int PlacedPath::Create(const std::string& path, bool open_in_place, std::string& error) {
  path_ = path;
  final_ = path;
  in_place_ = false;
  stood_ = false;
  struct stat link {};
  const bool linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (linked && !LinkMayBeFollowed(path, link, error)) return -1;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
      // A FIFO, a device or a socket takes the recording as it is made.
      in_place_ = true;
      return open_in_place ? OpenInPlace(path, error) : 0;
    }
    if (!MayReplace(info, linked, error)) return -1;
    stood_ = true;
  } else if (errno != ENOENT) {
    error = Message(path, errno);
    return -1;
  }
  return MakeTemporary(stood_ ? &info : nullptr, error);
}

bool PlacedPath::MayReplace(const struct stat& info, bool linked, std::string& error) {
  if (S_ISDIR(info.st_mode)) {
    error = Message(path_, EISDIR);
    return false;
  }
  // A file its owner may not write is not replaced either, by root neither.
  if (!OwnerMayWrite(info)) {
    error = Message(path_, EACCES);
    return false;
  }
  // Catches refusals that the mode bits do not show, such as a read-only file system.
  if (access(path_.c_str(), W_OK) != 0) {
    error = Message(path_, errno);
    return false;
  }
  // Through a link, the file it names is the one replaced.
  if (linked) {
    char resolved[PATH_MAX];
    if (!realpath(path_.c_str(), resolved)) {
      error = Message(path_, errno);
      return false;
    }
    // The temporary is then made in the real file's directory, and the rename replaces that file
    // and leaves the link standing.
    final_ = resolved;
  }
  return true;
}

int PlacedPath::MakeTemporary(const struct stat* replaced, std::string& error) {
  // "out/show.wav" gives "out/.show.wav.relief-XXXXXX". Staying in the target's directory matters
  // because a rename cannot cross file systems.
  const std::size_t slash = final_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  std::string pattern = dir + "." + name + ".relief-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    error = Message(path_, errno);
    return -1;
  }
  temporary_ = pattern;
  NoteUnfinished(temporary_.c_str());
  // The replaced file's owner and group where they may be given (root may;
  // another user keeps a group of theirs), then its mode, which a change of
  // owner would clear of its set-id bits.
  if (replaced && (replaced->st_uid != geteuid() || replaced->st_gid != getegid())) {
    [[maybe_unused]] const int kept = fchown(fd, replaced->st_uid, replaced->st_gid);
  }
  // mkostemp creates the file as 0600, so a new file needs its mode set too. The mask 07777 drops
  // the file type from st_mode.
  if (fchmod(fd, replaced ? replaced->st_mode & 07777 : NewFileMode()) != 0) {
    error = Message(path_, errno);
    close(fd);
    Discard();
    return -1;
  }
  return fd;
}

bool PlacedPath::Rename(const std::string& to, bool replace, std::string& error) {
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  // Checking and renaming are one step here, so a file that appeared during the recording is not
  // overwritten but reported as EEXIST.
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return true;
  // A file system that cannot refuse to replace: looked at first, then renamed.
  struct stat there {};
  if (errno == EINVAL && !replace && lstat(to.c_str(), &there) != 0 && errno == ENOENT &&
      rename(temporary_.c_str(), to.c_str()) == 0) {
    return true;
  }
  // Turned into EEXIST so that PutInPlace goes on to the next partial name instead of giving up.
  if (errno == EINVAL && !replace && lstat(to.c_str(), &there) == 0) errno = EEXIST;
  error = Message(path_, errno);
  return false;
}

bool PlacedPath::PutInPlace(Placing& placing, std::string& error) {
  placing.kept_as = path_;
  if (temporary_.empty()) return true;
  // What stood at the path is replaced by a whole recording alone; an
  // unfinished one takes the path only where nothing stands there still.
  bool placed = Rename(final_, placing.whole && stood_, error);
  // Only a taken name leads to another attempt; a different error ends the loop, and the recording
  // is then deleted. kept_as follows each attempt, so it ends as the name really used.
  for (int attempt = 1; !placed && errno == EEXIST && attempt <= 100; ++attempt) {
    placing.kept_as = PartialPath(final_ == path_ ? path_ : final_, attempt);
    placed = Rename(placing.kept_as, false, error);
  }
  if (!placed) {
    Discard();
    return false;
  }
  error.clear();
  ForgetUnfinished(temporary_.c_str());
  temporary_.clear();
  return true;
}

// Does nothing once temporary_ is empty, so it may be called repeatedly and after a successful
// PutInPlace.
void PlacedPath::Discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  ForgetUnfinished(temporary_.c_str());
  temporary_.clear();
}

OutputFile::~OutputFile() {
  Remove();
}

// Reads errno, so it must directly follow the call that failed.
bool OutputFile::Fail(std::string& error) {
  error = Message(path(), errno);
  return false;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  fd_ = placed_.Create(path, true, error);
  if (fd_ < 0) return false;
  // lseek fails on a pipe or a socket, which leaves seekable_ false.
  seekable_ = lseek(fd_, 0, SEEK_CUR) == 0;
  held_.reserve(kHeldBytes);
  return true;
}

bool OutputFile::Flush(std::string& error) {
  std::size_t done = 0;
  while (done < held_.size()) {
    const ssize_t n = write(fd_, held_.data() + done, held_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd out{fd_, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && WaitForPeer(&out, 1)) continue;
    if (n == 0) errno = EIO;
    // An interrupted write has already been retried above, so EINTR here comes from WaitForPeer
    // giving up.
    if (errno == EINTR) {
      error = Printable(path()) + ": nothing more was read from it after the recording was ended";
      return false;
    }
    return Fail(error);
  }
  held_.clear();
  return true;
}

// With 1,000,000 bytes held, 100,000 more would pass 1,048,576, so the held bytes go out first and
// the new ones are kept. A piece larger than the limit is written straight after it is added.
bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (held_.size() + size > kHeldBytes && !Flush(error)) return false;
  held_.insert(held_.end(), bytes, bytes + size);
  return held_.size() < kHeldBytes || Flush(error);
}

// pwrite leaves the file position alone, so later writes still continue at the end. Flushing first
// keeps held bytes from landing over the patch afterwards.
bool OutputFile::WriteAt(long offset, const void* data, std::size_t size, std::string& error) {
  if (!Flush(error)) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = pwrite(fd_, bytes, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(error);
    bytes += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (fd_ < 0) return true;
  bool closed = Flush(error);
  const int fd = fd_;
  // Cleared before closing so that Remove cannot close the same number again.
  fd_ = -1;
  held_.clear();
  // close can report a write error late; an earlier error from Flush keeps its message.
  if (close(fd) != 0 && closed) closed = Fail(error);
  if (!closed) {
    placed_.Discard();
    return false;
  }
  return true;
}

// Run by the destructor too, so a temporary that was closed but never put in place is deleted.
void OutputFile::Remove() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  held_.clear();
  placed_.Discard();
}

std::string Y4mHeader(int width, int height, FrameRate rate) {
  // Square pixels on a 4:3 picture are 1:1; other sizes stretch each pixel to
  // (4 * height) : (3 * width).
  long aspect_n = 4l * height;
  // 720x400 gives 1600:2160, which the divisor 80 reduces to 20:27.
  long aspect_d = 3l * width;
  const long divisor = std::gcd(aspect_n, aspect_d);
  aspect_n /= divisor;
  aspect_d /= divisor;
  return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
         std::to_string(rate.numerator) + ":" + std::to_string(rate.denominator) + " Ip A" +
         std::to_string(aspect_n) + ":" + std::to_string(aspect_d) + " C444 XCOLORRANGE=LIMITED\n";
}

std::array<std::uint8_t, kWavHeaderBytes> WavHeader(std::uint32_t data_bytes) {
  std::array<std::uint8_t, kWavHeaderBytes> header{};
  std::size_t at = 0;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) header[at++] = static_cast<std::uint8_t>(four[i]);
  };
  // Shifting puts the lowest byte first whatever the host's own byte order.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto u16 = [&](std::uint16_t v) {
    header[at++] = static_cast<std::uint8_t>(v);
    header[at++] = static_cast<std::uint8_t>(v >> 8);
  };
  const std::uint16_t block_align = kChannels * 2;
  text("RIFF");
  // Counts all that follows this field: the 44 header bytes less the first 8, plus the samples.
  u32(36 + data_bytes);
  text("WAVE");
  text("fmt ");
  // The size of the six format fields that follow: 2 + 2 + 4 + 4 + 2 + 2.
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
