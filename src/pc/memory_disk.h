#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_files.h"

// A disk held in memory for the simulated PC: one directory of files with DOS's
// case-blind names, read-only files, and a capacity that makes writes short when
// it is reached. Create replaces a file as the host directory does: a handle
// open on the old one keeps its bytes. A test sets it up, changes it between two of the program's
// steps (from a file-service wrapper, say) and looks at what is left.
namespace pc {

inline constexpr std::uint64_t kDefaultDiskBytes = 32ull * 1024 * 1024;

class MemoryDisk final : public DosFiles {
 public:
  explicit MemoryDisk(std::uint64_t capacity_bytes = kDefaultDiskBytes)
      : capacity_(capacity_bytes) {}

  int Create(std::string_view name, int& handle) override;
  int Open(std::string_view name, int& handle) override;
  int Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override;
  int Write(int handle, const std::uint8_t* data, std::uint32_t count,
            std::uint32_t& written) override;
  int Close(int handle) override;
  int Erase(std::string_view name) override;
  std::vector<std::string> CreatedNames() const override { return created_.Names(); }
  void RemoveCreatedFiles() override;
  void RemoveCreatedFilesNow() noexcept override {}

  // --- The test's side: these change the disk as the host's user would, with
  // no regard to handles the program holds.
  // Puts a file on the disk, replacing one of that name; its bytes count against
  // the capacity even when they exceed it.
  void Put(std::string_view name, std::span<const std::uint8_t> bytes, bool read_only = false);
  void Remove(std::string_view name);
  void SetReadOnly(std::string_view name, bool read_only);
  void SetCapacity(std::uint64_t capacity_bytes) { capacity_ = capacity_bytes; }

  bool Exists(std::string_view name) const;
  // A file's bytes; nothing when there is no such file.
  std::optional<std::vector<std::uint8_t>> Contents(std::string_view name) const;
  std::vector<std::string> Names() const;
  int open_files() const { return static_cast<int>(handles_.size()); }
  // Bytes held by files, counting erased files that are still open.
  std::uint64_t used_bytes() const;
  std::uint64_t capacity_bytes() const { return capacity_; }

 private:
  struct File {
    std::vector<std::uint8_t> bytes;
    bool read_only = false;
  };
  struct OpenFile {
    std::shared_ptr<File> file;
    std::uint32_t position = 0;
    bool writing = false;
  };
  static std::string Key(std::string_view name);
  int NewHandle(OpenFile open, int& handle);

  std::uint64_t capacity_;
  std::map<std::string, std::shared_ptr<File>> files_;  // by upper-case name
  std::map<int, OpenFile> handles_;
  // Each file by the address of what it was made as.
  CreatedFiles created_;
};

}  // namespace pc
