// One PNG per frame in a directory, named by the frame's number.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/png_image.h"
#include "host/record/record_output.h"
#include "host/record/record_unfinished.h"

namespace host {
namespace {

std::string Message(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The frames go only into a directory that the recording made or found
// empty, each created anew (never through a link or over a file), so that
// no file of the user's is written; a failed recording removes them again,
// and the directories it made.
class PngDirectoryOutput final : public RecordOutput {
 public:
  ~PngDirectoryOutput() override {
    if (dir_fd_ >= 0) close(dir_fd_);
  }

  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!MakeDirectories(dir, error)) return false;
    dir_fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) {
      error = Message(path, errno);
      return false;
    }
    if (made_.empty() && !Empty(error)) return false;
    if (faccessat(dir_fd_, ".", W_OK, 0) != 0) {
      error = Message(path, errno);
      return false;
    }
    return true;
  }

  bool WriteFrame(const RecordFrame& frame, std::string& error) override {
    // A frame like the one before has the same bytes.
    if (frame.changed || bytes_.empty()) {
      if (!EncodePng(frame.picture(), bytes_)) {
        error = path_ + ": out of memory for a PNG";
        return false;
      }
    }
    char name[32];
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(frame.number));
    writing_ = path_ + name;
    const int fd =
        openat(dir_fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = Message(writing_, errno);
      return false;
    }
    frames_.push_back(name);
    NoteUnfinished(writing_.c_str());
    bool written = true;
    for (std::size_t at = 0; at < bytes_.size() && written;) {
      const ssize_t n = write(fd, bytes_.data() + at, bytes_.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = Message(writing_, n < 0 ? errno : ENOSPC);
        written = false;
      } else {
        at += static_cast<std::size_t>(n);
      }
    }
    if (close(fd) != 0 && written) {
      error = Message(writing_, errno);
      written = false;
    }
    ForgetUnfinished(writing_.c_str());
    return written;
  }

  bool Finish(std::string&) override { return true; }

  void Abandon() override {
    if (dir_fd_ >= 0) {
      for (const std::string& name : frames_) unlinkat(dir_fd_, name.c_str(), 0);
      close(dir_fd_);
      dir_fd_ = -1;
    }
    frames_.clear();
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) rmdir(made->c_str());
    made_.clear();
  }

 private:
  // The directory and any missing parents; those made are noted.
  bool MakeDirectories(const std::string& dir, std::string& error) {
    struct stat info {};
    if (stat(dir.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) return true;
      error = Message(path_, ENOTDIR);
      return false;
    }
    if (errno != ENOENT) {
      error = Message(path_, errno);
      return false;
    }
    const std::size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash), error)) {
      return false;
    }
    if (mkdir(dir.c_str(), 0777) != 0) {
      error = Message(path_, errno);
      return false;
    }
    made_.push_back(dir);
    return true;
  }

  bool Empty(std::string& error) {
    const int fd = dup(dir_fd_);
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!listing) {
      if (fd >= 0) close(fd);
      error = Message(path_, errno);
      return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(listing)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        empty = false;
        break;
      }
    }
    closedir(listing);
    if (!empty) {
      error = path_ + ": the directory is not empty; give a new or empty directory for the frames";
    }
    return empty;
  }

  std::string path_;  // ends in '/'
  int dir_fd_ = -1;
  std::vector<std::string> made_;    // directories made, parents first
  std::vector<std::string> frames_;  // files made, by name
  std::string writing_;
  std::vector<std::uint8_t> bytes_;  // the last frame's PNG
};

}  // namespace

std::unique_ptr<RecordOutput> OpenPngDirectoryOutput(const std::string& path, std::string& error) {
  auto output = std::make_unique<PngDirectoryOutput>();
  if (!output->Open(path, error)) {
    output->Abandon();
    return nullptr;
  }
  return output;
}

}  // namespace host
