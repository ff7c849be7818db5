#pragma once

#include <cstdint>
#include <filesystem>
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

}  // namespace pc
