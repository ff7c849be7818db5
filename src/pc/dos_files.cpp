// The DOS file service over a directory of the host.
//
//   3Ch create  -> an existing regular, writable file unlinked, then a file
//                  made unnamed (O_TMPFILE) and linked under the name, or
//                  where that cannot be, openat(O_CREAT | O_EXCL | O_NOFOLLOW)
//   3Dh open    -> openat(O_RDONLY | O_NONBLOCK), a regular file only
//   3Fh read, 40h write, 3Eh close, 41h erase
//
// Host errors come back as the DOS error codes a program of the time would see.
#include "pc/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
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

// The reasons of LastFailure that are not a host error's.
constexpr std::string_view kReadOnlyFile = "the file is read-only";
constexpr std::string_view kNotAPlainName = "not a plain file name";
constexpr std::string_view kTooManyOpen = "too many files open";

// Why something that stands under a name is not taken for a file.
std::string NotAFile(const struct stat& st) {
  const mode_t mode = st.st_mode;
  std::string_view kind = "something else";
  if (S_ISLNK(mode)) kind = "a symbolic link";
  if (S_ISDIR(mode)) kind = "a directory";
  if (S_ISFIFO(mode)) kind = "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) kind = "a device";
  if (S_ISSOCK(mode)) kind = "a socket";
  return "it is " + std::string(kind) + ", not a plain file";
}

// A host error as a reason: the system's own words, in lower case as in the
// middle of a line.
std::string HostErrorText(int error) {
  if (error == EFBIG) return "the file size limit is reached";
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// A name as it can stand in one line on a terminal: control characters are
// shown as '?'.
std::string Printable(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return line;
}

}  // namespace

bool CreatedFiles::Add(std::string_view name, std::uint64_t device, std::uint64_t inode, int pin) {
  Remove(name);
  if (name.size() < kNameBytes) {
    for (Slot& slot : slots_) {
      int free_slot = kFree;
      if (!slot.state.compare_exchange_strong(free_slot, kWriting)) continue;
      std::memcpy(slot.name, name.data(), name.size());
      slot.name[name.size()] = '\0';
      slot.device = device;
      slot.inode = inode;
      slot.pin = pin;
      slot.state.store(kSet);
      return true;
    }
  }
  if (pin >= 0) ::close(pin);
  return false;
}

void CreatedFiles::Remove(std::string_view name) {
  for (Slot& slot : slots_) {
    int set = kSet;
    if (slot.state.load() == kSet && name == slot.name &&
        slot.state.compare_exchange_strong(set, kWriting)) {
      Unpin(slot);
      slot.state.store(kFree);
    }
  }
}

CreatedFiles::~CreatedFiles() {
  for (Slot& slot : slots_) Unpin(slot);
}

void CreatedFiles::Unpin(Slot& slot) {
  if (slot.pin >= 0) ::close(slot.pin);
  slot.pin = -1;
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
      directory_fd_(::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      directory_errno_(directory_fd_ < 0 ? errno : 0) {}

HostDirectoryFiles::~HostDirectoryFiles() {
  for (const auto& [handle, file] : open_) ::close(file.fd);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

int HostDirectoryFiles::Fail(int error, std::string_view verb, std::string_view name,
                             std::string_view reason) {
  last_failure_ = "cannot " + std::string(verb) + " " + Printable(name) + " in " +
                  Printable(directory_.native()) + ": " + std::string(reason);
  return error;
}

int HostDirectoryFiles::FailWithErrno(int host_error, std::string_view verb,
                                      std::string_view name) {
  return Fail(DosErrorFromErrno(host_error), verb, name, HostErrorText(host_error));
}

int HostDirectoryFiles::NoSuchHandle(std::string_view verb, int handle) {
  return Fail(dos_error::kInvalidHandle, verb, "handle " + std::to_string(handle),
              "no such handle");
}

int HostDirectoryFiles::Adopt(int fd, std::string name, int& handle) {
  int free_handle = kFirstFileHandle;
  for (const auto& [used, unused_file] : open_) {
    if (used != free_handle) break;
    ++free_handle;
  }
  open_.emplace(free_handle, OpenFile{fd, std::move(name)});
  handle = free_handle;
  return 0;
}

int HostDirectoryFiles::RefuseToOpen(std::string_view verb, std::string_view name) {
  if (!IsPlainName(name)) return Fail(dos_error::kPathNotFound, verb, name, kNotAPlainName);
  if (directory_fd_ < 0) {
    // A directory that is not there is a path not found; one that could not be
    // opened says why in DOS's terms (too many open files, access denied), as
    // the same cause does at any later open.
    const bool missing = directory_errno_ == ENOENT || directory_errno_ == ENOTDIR;
    return Fail(missing ? dos_error::kPathNotFound : DosErrorFromErrno(directory_errno_), verb,
                name, HostErrorText(directory_errno_));
  }
  if (open_.size() >= kMaxOpenFiles) {
    return Fail(dos_error::kTooManyOpenFiles, verb, name, kTooManyOpen);
  }
  return 0;
}

// Makes the new file and records it as the program's. The file is made
// without a name (O_TMPFILE), recorded by its inode, and only then linked under
// its name, which fails if the name was taken meanwhile: so a way out that
// removes the recorded files at any moment, from any thread, finds it either
// not yet there or recorded. Where unnamed files cannot be made (a file system
// without them, no /proc), the name is made at once and recorded just after.
// Gives the descriptor, or -1 with errno.
int HostDirectoryFiles::CreateRecorded(const std::string& file) {
  const auto record = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      created_.Add(file, st.st_dev, st.st_ino, ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    }
  };
  if (const int fd = ::openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      fd >= 0) {
    record(fd);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, path, directory_fd_, file.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
    const int cause = errno;
    created_.Remove(file);
    ::close(fd);
    errno = cause;
    if (cause == EEXIST) return -1;
  }
  const int fd = ::openat(directory_fd_, file.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) record(fd);
  return fd;
}

int HostDirectoryFiles::Create(std::string_view name, int& handle) {
  constexpr std::string_view kVerb = "create";
  if (const int refused = RefuseToOpen(kVerb, name)) return refused;
  const std::string file(name);
  struct stat st {};
  if (::fstatat(directory_fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only a regular file that may be written is replaced: a read-only one
    // stays whole even for root.
    if (!S_ISREG(st.st_mode)) return Fail(dos_error::kAccessDenied, kVerb, name, NotAFile(st));
    if (IsReadOnly(st)) return Fail(dos_error::kAccessDenied, kVerb, name, kReadOnlyFile);
    if (::faccessat(directory_fd_, file.c_str(), W_OK, AT_EACCESS) != 0) {
      return FailWithErrno(errno, kVerb, name);
    }
    // The name goes, not the bytes: another name of the same file, or a
    // process that holds it open, keeps them.
    if (::unlinkat(directory_fd_, file.c_str(), 0) != 0 && errno != ENOENT) {
      return FailWithErrno(errno, kVerb, name);
    }
  } else if (errno != ENOENT) {
    return FailWithErrno(errno, kVerb, name);
  }
  // Whatever took the name meanwhile is left alone ("access denied").
  const int fd = CreateRecorded(file);
  if (fd < 0) {
    // With O_CREAT a missing directory gives "no such file", and so does one
    // that takes no new files (/proc, /sys): the directory is looked at.
    if (errno == ENOENT) {
      struct stat directory {};
      if (::fstat(directory_fd_, &directory) == 0 && directory.st_nlink > 0) {
        return Fail(dos_error::kAccessDenied, kVerb, name,
                    "the directory's file system makes no new files there");
      }
      return Fail(dos_error::kPathNotFound, kVerb, name, "the directory no longer exists");
    }
    if (errno == EEXIST || errno == ELOOP) {
      return Fail(dos_error::kAccessDenied, kVerb, name, "something else took the name meanwhile");
    }
    return FailWithErrno(errno, kVerb, name);
  }
  return Adopt(fd, file, handle);
}

int HostDirectoryFiles::Open(std::string_view name, int& handle) {
  constexpr std::string_view kVerb = "open";
  if (const int refused = RefuseToOpen(kVerb, name)) return refused;
  const std::string file(name);
  const int fd = ::openat(directory_fd_, file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FailWithErrno(errno, kVerb, name);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(dos_error::kAccessDenied, kVerb, name, NotAFile(st));
  }
  return Adopt(fd, file, handle);
}

int HostDirectoryFiles::Read(int handle, std::uint8_t* data, std::uint32_t count,
                             std::uint32_t& read) {
  read = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return NoSuchHandle("read", handle);
  while (read < count) {
    const ssize_t n = ::read(it->second.fd, data + read, count - read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Fail(errno == EBADF ? dos_error::kInvalidAccess : dos_error::kReadFault, "read",
                  it->second.name, HostErrorText(errno));
    }
    if (n == 0) break;
    read += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int HostDirectoryFiles::Write(int handle, const std::uint8_t* data, std::uint32_t count,
                              std::uint32_t& written) {
  written = 0;
  const auto it = open_.find(handle);
  if (it == open_.end()) return NoSuchHandle("write", handle);
  while (written < count) {
    const ssize_t n = ::write(it->second.fd, data + written, count - written);
    if (n < 0 && errno == EINTR) continue;
    // A full disk (or quota, or size limit) stores what fits and says nothing
    // to the program; the user is told why.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      Fail(0, "write", it->second.name, HostErrorText(errno));
      break;
    }
    if (n < 0) {
      return Fail(errno == EBADF ? dos_error::kInvalidAccess : dos_error::kWriteFault, "write",
                  it->second.name, HostErrorText(errno));
    }
    if (n == 0) {
      Fail(0, "write", it->second.name, "the disk takes no more");
      break;
    }
    written += static_cast<std::uint32_t>(n);
  }
  return 0;
}

int HostDirectoryFiles::Close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return NoSuchHandle("close", handle);
  const OpenFile file = std::move(it->second);
  open_.erase(it);
  if (::close(file.fd) != 0 && errno != EINTR) {
    return Fail(dos_error::kWriteFault, "close", file.name, HostErrorText(errno));
  }
  return 0;
}

int HostDirectoryFiles::Erase(std::string_view name) {
  constexpr std::string_view kVerb = "erase";
  if (!IsPlainName(name)) return Fail(dos_error::kPathNotFound, kVerb, name, kNotAPlainName);
  if (directory_fd_ < 0) {
    return Fail(dos_error::kPathNotFound, kVerb, name, HostErrorText(directory_errno_));
  }
  const std::string file(name);
  struct stat st {};
  if (::fstatat(directory_fd_, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailWithErrno(errno, kVerb, name);
  }
  if (S_ISDIR(st.st_mode)) return Fail(dos_error::kAccessDenied, kVerb, name, NotAFile(st));
  if (S_ISREG(st.st_mode) && IsReadOnly(st)) {
    return Fail(dos_error::kAccessDenied, kVerb, name, kReadOnlyFile);
  }
  if (::unlinkat(directory_fd_, file.c_str(), 0) != 0) return FailWithErrno(errno, kVerb, name);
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
