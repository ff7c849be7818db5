#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The files a program created and has not erased since, each with what it was
// made as (a device and an inode, or the disk's own mark), so that a host can
// remove what the program left when it is ended from outside, and nothing else.
// A fixed table of lock-free slots: it can be read in a signal handler.
class CreatedFiles {
 public:
  static constexpr int kSlots = 32;
  static constexpr std::size_t kNameBytes = 256;

  CreatedFiles() = default;
  ~CreatedFiles();
  CreatedFiles(const CreatedFiles&) = delete;
  CreatedFiles& operator=(const CreatedFiles&) = delete;

  // False when the name is too long or the table is full: the file is then not
  // removed on such a way out. pin, when not -1, is a descriptor of the file
  // that the table keeps open (and closes when it forgets the file): while the
  // file is in use its inode number cannot pass to another file, so a file put
  // in its place is never taken for it.
  bool Add(std::string_view name, std::uint64_t device, std::uint64_t inode, int pin = -1);
  void Remove(std::string_view name);
  std::vector<std::string> Names() const;
  // Calls remove(name, device, inode) for each file and forgets it; safe in a
  // signal handler when remove is.
  template <typename Remove>
  void TakeEach(Remove remove) {
    for (Slot& slot : slots_) {
      int set = kSet;
      if (slot.state.compare_exchange_strong(set, kWriting)) {
        remove(slot.name, slot.device, slot.inode);
        Unpin(slot);
        slot.state.store(kFree);
      }
    }
  }

 private:
  static constexpr int kFree = 0, kWriting = 1, kSet = 2;
  struct Slot {
    std::atomic<int> state{kFree};
    char name[kNameBytes];
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    int pin = -1;
  };
  static void Unpin(Slot& slot);
  Slot slots_[kSlots];
};

class DosFiles {
 public:
  virtual ~DosFiles() = default;
  // Creates the file anew, replacing a file of that name, and opens it for
  // writing. What the old name's file was stays with its other names and open
  // handles: nothing is written through it.
  virtual int Create(std::string_view name, int& handle) = 0;
  // Opens an existing file for reading.
  virtual int Open(std::string_view name, int& handle) = 0;
  virtual int Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) = 0;
  // A full disk stores fewer bytes than asked and reports success, as DOS does.
  virtual int Write(int handle, const std::uint8_t* data, std::uint32_t count,
                    std::uint32_t& written) = 0;
  virtual int Close(int handle) = 0;
  virtual int Erase(std::string_view name) = 0;

  // --- The host's side: the files the program created and has not erased.
  virtual std::vector<std::string> CreatedNames() const = 0;
  // Removes them, each only while its name still holds the file the program
  // made; for the way out of a program ended from outside.
  virtual void RemoveCreatedFiles() = 0;
  // The same with calls safe in a signal handler, for a forced way out: a disk
  // in memory ends with the process and has nothing to do.
  virtual void RemoveCreatedFilesNow() noexcept = 0;
  // Why the last call that failed (or stored fewer bytes than asked) did, as one
  // plain line for the user: what was done, the file, the directory and the
  // reason, such as "cannot create f.m in /some/dir: the file is read-only".
  // Empty while no call failed, and on a disk that is the program's own (one in
  // memory), of which the user has nothing to be told.
  virtual std::string LastFailure() const { return {}; }
};

// DOS handles 0..4 are the standard devices; files get the next ones, and a
// program has at most this many files open at once (FILES=20 less those five).
inline constexpr int kFirstFileHandle = 5;
inline constexpr int kMaxOpenFiles = 15;

// The files of one directory of the host, as DOS would show them: a file whose
// write permission bits are all clear is read-only, also to root. Create
// replaces only a regular file that the program may write: it removes the name
// and makes a new file that takes the name only if it is free, so a hard link's
// other name keeps its bytes; a name planted as a link, a directory, a FIFO or a
// device gives "access denied" and leaves what it points to untouched. Names are
// plain file names; one with a path separator is "path not found". The directory
// is held open from the start: a directory removed since is "path not found".
// Each failure is kept for LastFailure, naming the directory as it was given.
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
  std::vector<std::string> CreatedNames() const override { return created_.Names(); }
  void RemoveCreatedFiles() override { RemoveCreatedFilesNow(); }
  void RemoveCreatedFilesNow() noexcept override;
  std::string LastFailure() const override { return last_failure_; }

  const std::filesystem::path& directory() const { return directory_; }

 private:
  struct OpenFile {
    int fd;
    std::string name;
  };
  int CreateRecorded(const std::string& file);
  int Adopt(int fd, std::string name, int& handle);
  // The DOS error when a file of this name cannot be opened at all (not a plain
  // name, no directory, too many files open), else 0.
  int RefuseToOpen(std::string_view verb, std::string_view name);
  // Keeps why a call on the file failed for LastFailure and gives the DOS error.
  int Fail(int error, std::string_view verb, std::string_view name, std::string_view reason);
  // The same for a host error (errno), and for a handle that is not open.
  int FailWithErrno(int host_error, std::string_view verb, std::string_view name);
  int NoSuchHandle(std::string_view verb, int handle);
  std::filesystem::path directory_;
  int directory_fd_ = -1;
  int directory_errno_ = 0;  // why it could not be opened
  CreatedFiles created_;
  std::map<int, OpenFile> open_;  // DOS handle -> host file
  std::string last_failure_;
};

// The DOS error code for a host errno value.
int DosErrorFromErrno(int error);

}  // namespace pc
