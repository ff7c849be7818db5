#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

// The DOS file service (INT 21h functions 3Ch create, 3Dh open, 3Fh read,
// 40h write, 3Eh close, 41h erase) over one directory. Every call returns a DOS
// error code, 0 on success.
namespace pc {

namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kInvalidAccess = 12;
inline constexpr int kWriteFault = 29;
inline constexpr int kReadFault = 30;
inline constexpr int kGeneralFailure = 31;
// The runtime's own code for a write that stored fewer bytes than asked.
inline constexpr int kDiskWriteError = 101;
}  // namespace dos_error

class DosFiles {
 public:
  virtual ~DosFiles() = default;
  // Creates the file or truncates it to length 0, and opens it for writing.
  virtual int Create(std::string_view name, int& handle) = 0;
  // Opens an existing file for reading.
  virtual int Open(std::string_view name, int& handle) = 0;
  virtual int Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) = 0;
  // A full disk stores fewer bytes than asked and reports success, as DOS does.
  virtual int Write(int handle, const std::uint8_t* data, std::uint32_t count,
                    std::uint32_t& written) = 0;
  virtual int Close(int handle) = 0;
  virtual int Erase(std::string_view name) = 0;
};

// DOS handles 0..4 are the standard devices; files get the next ones, and a
// program has at most this many files open at once (FILES=20 less those five).
inline constexpr int kFirstFileHandle = 5;
inline constexpr int kMaxOpenFiles = 15;

// The files of one directory of the host, as DOS would show them: a file whose
// write permission bits are all clear is read-only, also to root. Create never
// follows a symbolic link and never opens anything but a regular file, so a name
// planted as a link, a FIFO or a device gives "access denied" and leaves what it
// points to untouched. Names are plain file names; one with a path separator is
// "path not found".
class HostDirectoryFiles final : public DosFiles {
 public:
  explicit HostDirectoryFiles(std::filesystem::path directory);
  // DOS closes a program's files when it ends.
  ~HostDirectoryFiles() override;

  int Create(std::string_view name, int& handle) override;
  int Open(std::string_view name, int& handle) override;
  int Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  int Write(int handle, const std::uint8_t* data, std::uint32_t count,
            std::uint32_t& written) override;
  int Close(int handle) override;
  int Erase(std::string_view name) override;

  const std::filesystem::path& directory() const { return directory_; }

 private:
  int Adopt(int fd, int& handle);
  std::filesystem::path directory_;
  std::map<int, int> open_;  // DOS handle -> host file descriptor
};

// The DOS error code for a host errno value.
int DosErrorFromErrno(int error);

}  // namespace pc
