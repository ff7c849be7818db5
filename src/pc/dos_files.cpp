// The DOS file service over a directory of the host.
//
//   3Ch create  -> an existing regular, writable file unlinked, then
//                  openat(O_CREAT | O_EXCL | O_NOFOLLOW)
//   3Dh open    -> openat(O_RDONLY | O_NONBLOCK), a regular file only
//   3Fh read, 40h write, 3Eh close, 41h erase
//
// Host errors come back as the DOS error codes a program of the time would see.
#include "pc/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {

// A DOS name of the current directory: no drive, no path.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos;
}

bool IsReadOnly(const struct stat& st) {
  return (st.st_mode & 0222) == 0;
}

}  // namespace

bool CreatedFiles::Add(std::string_view name, std::uint64_t device, std::uint64_t inode) {
  if (name.size() >= kNameBytes) return false;
  Remove(name);
  for (Slot& slot : slots_) {
    int free_slot = kFree;
    if (!slot.state.compare_exchange_strong(free_slot, kWriting)) continue;
    std::memcpy(slot.name, name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.device = device;
    slot.inode = inode;
    slot.state.store(kSet);
    return true;
  }
  return false;
}

void CreatedFiles::Remove(std::string_view name) {
  for (Slot& slot : slots_) {
    if (slot.state.load() == kSet && name == slot.name) slot.state.store(kFree);
  }
}

std::vector<std::string> CreatedFiles::Names() const {
  std::vector<std::string> names;
  for (const Slot& slot : slots_) {
    if (slot.state.load() == kSet) names.emplace_back(slot.name);
  }
  return names;
}

int DosErrorFromErrno(int error) {
  switch (error) {
    case 0:
      return 0;
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case EISDIR:
    case ETXTBSY:
    case ENXIO:
    case EEXIST:
    case EBUSY:
    case ENOSPC:
    case EDQUOT:
      return dos_error::kAccessDenied;
    case EBADF:
      return dos_error::kInvalidHandle;
    case ENOMEM:
      return dos_error::kInsufficientMemory;
    default:
      return dos_error::kGeneralFailure;
  }
}

HostDirectoryFiles::HostDirectoryFiles(std::filesystem::path directory)
    : directory_(std::move(directory)),
      directory_fd_(::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

HostDirectoryFiles::~HostDirectoryFiles() {
  for (const auto& [handle, fd] : open_) ::close(fd);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

int HostDirectoryFiles::Adopt(int fd, int& handle) {
  int free_handle = kFirstFileHandle;
  for (const auto& [used, unused_fd] : open_) {
    if (used != free_handle) break;
    ++free_handle;
  }
  open_.emplace(free_handle, fd);
  handle = free_handle;
  return 0;
}

int HostDirectoryFiles::Create(std::string_view name, int& handle) {
  if (!IsPlainName(name) || directory_fd_ < 0) return dos_error::kPathNotFound;
  if (open_.size() >= kMaxOpenFiles) return dos_error::kTooManyOpenFiles;
  const std::string file(name);
  struct stat st {};
  if (::fstatat(directory_fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a regular file that may be written is replaced: a read-only one
    // stays whole even for root.
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) return dos_error::kAccessDenied;
    if (::faccessat(directory_fd_, file.c_str(), W_OK, AT_EACCESS) != 0) {
      return DosErrorFromErrno(errno);
    }
    // The name goes, not the bytes: another name of the same file, or a
    // process that holds it open, keeps them.
    if (::unlinkat(directory_fd_, file.c_str(), 0) != 0 && errno != ENOENT) {
      return DosErrorFromErrno(errno);
    }
  } else if (errno != ENOENT) {
    return DosErrorFromErrno(errno);
  }
  // Whatever took the name meanwhile is left alone ("access denied").
  const int fd = ::openat(directory_fd_, file.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // With O_CREAT only a missing directory gives "no such file".
    return errno == ENOENT ? dos_error::kPathNotFound : DosErrorFromErrno(errno);
  }
  if (::fstat(fd, &st) == 0) created_.Add(file, st.st_dev, st.st_ino);
  return Adopt(fd, handle);
}

int HostDirectoryFiles::Open(std::string_view name, int& handle) {
  if (!IsPlainName(name) || directory_fd_ < 0) return dos_error::kPathNotFound;
  if (open_.size() >= kMaxOpenFiles) return dos_error::kTooManyOpenFiles;
  const std::string file(name);
  const int fd = ::openat(directory_fd_, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return dos_error::kAccessDenied;
  }
  return Adopt(fd, handle);
}

int HostDirectoryFiles::Read(int handle, std::uint8_t* data, std::uint32_t count,
                             std::uint32_t& read) {
  read = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return dos_error::kInvalidHandle;
  while (read < count) {
    const ssize_t n = ::read(it->second, data + read, count - read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? dos_error::kInvalidAccess : dos_error::kReadFault;
    if (n == 0) break;
    read += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int HostDirectoryFiles::Write(int handle, const std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& written) {
  written = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return dos_error::kInvalidHandle;
  while (written < count) {
    const ssize_t n = ::write(it->second, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    // A full disk (or quota, or size limit) stores what fits and says nothing.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
    if (n < 0) return errno == EBADF ? dos_error::kInvalidAccess : dos_error::kWriteFault;
    if (n == 0) break;
    written += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int HostDirectoryFiles::Close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return dos_error::kInvalidHandle;
  const int fd = it->second;
  open_.erase(it);
  if (::close(fd) != 0 && errno != EINTR) return dos_error::kWriteFault;
  return 0;
}

int HostDirectoryFiles::Erase(std::string_view name) {
  if (!IsPlainName(name) || directory_fd_ < 0) return dos_error::kPathNotFound;
  const std::string file(name);
  struct stat st {};
  if (::fstatat(directory_fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return DosErrorFromErrno(errno);
  }
  if (S_ISDIR(st.st_mode)) return dos_error::kAccessDenied;
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) return dos_error::kAccessDenied;
  if (::unlinkat(directory_fd_, file.c_str(), 0) != 0) return DosErrorFromErrno(errno);
  created_.Remove(file);
  return 0;
}

void HostDirectoryFiles::RemoveCreatedFilesNow() noexcept {
  const int saved = errno;
  created_.TakeEach([this](const char* name, std::uint64_t device, std::uint64_t inode) {
    struct stat st {};
    if (::fstatat(directory_fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == device && st.st_ino == inode) {
      ::unlinkat(directory_fd_, name, 0);
    }
  });
  errno = saved;
}

}  // namespace pc
