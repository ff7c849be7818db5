/*
 * Tests two implementations of pc::DosFiles, one over a host directory and one in memory, by the
 * DOS error codes, byte counts and file contents they give. The parameterised tests put the same
 * steps to both through the shared interface; the others go at one class for what concerns it,
 * such as links and special files on the host or capacity in memory. Calls return 0 or a DOS error
 * and pass handles and counts back through reference arguments. So a test creates or opens,
 * transfers, closes, and then often looks at the outcome from outside the service, through the
 * host's file system or the disk's accessors.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/dos_files.h"
#include "pc/memory_disk.h"
#include "support/temp_directory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Goes around the service under test, so a check does not rest on the code it checks. A file that
// cannot be opened reads as an empty string, the same as an empty file.
std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// this returns. An existing file is truncated and written in place, keeping its links and owner.
void WriteHostFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The same behaviour asked of both file services: the host directory and the
// in-memory disk.
class DosFilesBoth : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The parameter is true for the host directory. Tests that need a step outside the shared
    // interface branch on the same value.
    if (GetParam()) {
      files_ = std::make_unique<pc::HostDirectoryFiles>(dir_.path());
    } else {
      files_ = std::make_unique<pc::MemoryDisk>();
    }
  }
  pc::DosFiles& files() { return *files_; }

  // Declared before files_, so destroyed after it: the directory is still there while the service
  // closes what a test left open.
  support::TempDirectory dir_;
  std::unique_ptr<pc::DosFiles> files_;
};

TEST_P(DosFilesBoth, CreateWriteReadEraseRoundTrip) {
  // A zero and a 255 are among the bytes, so a service that took the data for text or stopped at a
  // zero would fail.
  const Bytes data = {1, 2, 3, 4, 5, 0, 255};
  int handle = -1;
  ASSERT_EQ(files().Create("a.bin", handle), 0);
  // Lower numbers are DOS's predefined handles, such as 0 for standard input, and must not be
  // given to a file.
  EXPECT_GE(handle, pc::kFirstFileHandle);
  std::uint32_t written = 0;
  ASSERT_EQ(files().Write(handle, data.data(), data.size(), written), 0);
  EXPECT_EQ(written, data.size());
  ASSERT_EQ(files().Close(handle), 0);

  ASSERT_EQ(files().Open("a.bin", handle), 0);
  // The buffer is larger than the file: 100 bytes are asked for and 7 come back. A short read is a
  // success, and the count alone tells how much of the buffer holds data.
  Bytes back(100);
  std::uint32_t read = 0;
  ASSERT_EQ(files().Read(handle, back.data(), back.size(), read), 0);
  EXPECT_EQ(read, data.size());
  back.resize(read);
  EXPECT_EQ(back, data);
  // Reading at the end is no error either: the code is 0 and the count is 0.
  ASSERT_EQ(files().Read(handle, back.data(), 1, read), 0);
  EXPECT_EQ(read, 0u) << "at the end of the file";
  ASSERT_EQ(files().Close(handle), 0);

  // Creating again replaces the file with an empty one.
  ASSERT_EQ(files().Create("a.bin", handle), 0);
  ASSERT_EQ(files().Close(handle), 0);
  ASSERT_EQ(files().Open("a.bin", handle), 0);
  ASSERT_EQ(files().Read(handle, back.data(), 1, read), 0);
  EXPECT_EQ(read, 0u) << "after the second create";
  ASSERT_EQ(files().Close(handle), 0);

  ASSERT_EQ(files().Erase("a.bin"), 0);
  EXPECT_EQ(files().Open("a.bin", handle), pc::dos_error::kFileNotFound);
}

TEST_P(DosFilesBoth, ErrorCodes) {
  int handle = -1;
  std::uint32_t count = 0;
  std::uint8_t byte = 0;
  EXPECT_EQ(files().Open("none.dat", handle), pc::dos_error::kFileNotFound);
  EXPECT_EQ(files().Erase("none.dat"), pc::dos_error::kFileNotFound);
  // A directory in the name that does not exist is a missing path, not a missing file, and both
  // separators must be understood as one.
  EXPECT_EQ(files().Create("sub/x.dat", handle), pc::dos_error::kPathNotFound);
  EXPECT_EQ(files().Create("sub\\x.dat", handle), pc::dos_error::kPathNotFound);
  // No call has handed out 42, so each operation has to check the handle before it uses it.
  EXPECT_EQ(files().Close(42), pc::dos_error::kInvalidHandle);
  EXPECT_EQ(files().Read(42, &byte, 1, count), pc::dos_error::kInvalidHandle);
  EXPECT_EQ(files().Write(42, &byte, 1, count), pc::dos_error::kInvalidHandle);

  std::vector<int> handles;
  // Every slot is filled and kept open, so that the next create has none. As all kMaxOpenFiles
  // creates must succeed, this also shows that the failed calls above used up no slot.
  for (int i = 0; i < pc::kMaxOpenFiles; ++i) {
    ASSERT_EQ(files().Create("many" + std::to_string(i), handle), 0) << "file " << i;
    handles.push_back(handle);
  }
  EXPECT_EQ(files().Create("one.more", handle), pc::dos_error::kTooManyOpenFiles);
  // A close frees its handle for good: closing the same number again, with nothing opened in
  // between, is an invalid handle.
  for (int h : handles) EXPECT_EQ(files().Close(h), 0);
  EXPECT_EQ(files().Close(handles.front()), pc::dos_error::kInvalidHandle) << "closed twice";
}

TEST_P(DosFilesBoth, ReadOnlyFileCannotBeCreatedOverOrErased) {
  const Bytes original = {9, 8, 7};
  if (GetParam()) {
    // The same three bytes as original. The text goes through a C string, which would end at a
    // zero byte, so the data must not contain one.
    WriteHostFile(dir_ / "ro.dat", "\x09\x08\x07");
    std::filesystem::permissions(
        dir_ / "ro.dat", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  } else {
    // The cast holds because SetUp makes a MemoryDisk whenever the parameter is false. The
    // read-only flag takes the place of the host's permissions.
    static_cast<pc::MemoryDisk&>(files()).Put("ro.dat", original, /*read_only=*/true);
  }
  int handle = -1;
  // Also when the tests run as root, who could write the host file.
  EXPECT_EQ(files().Create("ro.dat", handle), pc::dos_error::kAccessDenied);
  EXPECT_EQ(files().Erase("ro.dat"), pc::dos_error::kAccessDenied);
  // Reading the file back shows that the refused create did not empty it first, which the error
  // code alone would not tell.
  ASSERT_EQ(files().Open("ro.dat", handle), 0) << "reading is allowed";
  Bytes back(10);
  std::uint32_t read = 0;
  ASSERT_EQ(files().Read(handle, back.data(), back.size(), read), 0);
  back.resize(read);
  EXPECT_EQ(back, original) << "the read-only file keeps its bytes";
  EXPECT_EQ(files().Close(handle), 0);
}

// What a host removes when the program is ended from outside: the files it
// created and has not erased, and only while they are still the ones it made.
TEST_P(DosFilesBoth, TracksTheFilesTheProgramCreatedAndHasNotErased) {
  // Puts a file there as the user would, behind the service's record of what the program created.
  auto put = [&](const std::string& name, const std::string& text) {
    if (GetParam()) {
      // Removed first so that the name gets a new file. Writing into the old one would leave it
      // the file the program made, and the swap below would test nothing.
      std::filesystem::remove(dir_ / name);
      WriteHostFile(dir_ / name, text);
    } else {
      static_cast<pc::MemoryDisk&>(files()).Put(name, Bytes(text.begin(), text.end()));
    }
  };
  // Asks through Open, so that it works on both services, and closes at once so as not to hold a
  // handle. Any error from Open counts as absent.
  auto exists = [&](const std::string& name) {
    int handle = -1;
    if (files().Open(name, handle) != 0) return false;
    files().Close(handle);
    return true;
  };
  put("users.txt", "the user's");
  int handle = -1;
  // Three files with three fates: one left alone, one erased by the program, one replaced by the
  // user's. users.txt, never created through the service, is the fourth case.
  for (const char* name : {"kept.m", "erased.m", "swapped.m"}) {
    ASSERT_EQ(files().Create(name, handle), 0) << name;
    ASSERT_EQ(files().Close(handle), 0);
  }
  ASSERT_EQ(files().Erase("erased.m"), 0);
  // The user puts a file of their own where the program's was.
  put("swapped.m", "the user's too");
  auto names = files().CreatedNames();
  // Sorted so that the check does not depend on the order in which a service lists its names.
  std::sort(names.begin(), names.end());
  const bool host = GetParam();
  // The swapped name is still listed, since the program created it and did not erase it; whether
  // the file is still the program's is settled when the files are removed. The host service gives
  // names as they were created, the memory disk in upper case.
  EXPECT_EQ(names, (std::vector<std::string>{host ? "kept.m" : "KEPT.M",
                                             host ? "swapped.m" : "SWAPPED.M"}));

  files().RemoveCreatedFiles();
  EXPECT_FALSE(exists("kept.m")) << "the program's own file goes";
  EXPECT_TRUE(exists("swapped.m")) << "a file the program did not make stays";
  EXPECT_TRUE(exists("users.txt"));
  // The record is emptied as a whole, including the swapped name whose file was left in place.
  EXPECT_TRUE(files().CreatedNames().empty());
}

// The last argument names the instances, so a test shows up as
// Services/DosFilesBoth.ErrorCodes/HostDirectory rather than with an index at its end.
INSTANTIATE_TEST_SUITE_P(Services, DosFilesBoth, ::testing::Values(true, false),
                         [](const auto& info) {
                           return info.param ? "HostDirectory" : "MemoryDisk";
                         });

TEST(HostDirectoryFiles, CreateRefusesLinksAndSpecialFiles) {
  support::TempDirectory dir;
  pc::HostDirectoryFiles files(dir.path());
  WriteHostFile(dir / "target", "keep me");
  std::filesystem::create_symlink(dir / "target", dir / "link.m");
  // The target does not exist: a create that followed the link would make it, which the check for
  // "missing" below would show.
  std::filesystem::create_symlink(dir / "missing", dir / "dangling.m");
  std::filesystem::create_directory(dir / "dir.m");
  // Nobody has the FIFO open yet. A plain open for writing would wait for a reader, so a create
  // that tried one would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.m").c_str(), 0666), 0);

  struct Case {
    const char* name;
  } cases[] = {{"link.m"}, {"dangling.m"}, {"dir.m"}, {"fifo.m"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handle = -1;
    EXPECT_EQ(files.Create(c.name, handle), pc::dos_error::kAccessDenied);
  }
  EXPECT_EQ(ReadHostFile(dir / "target"), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "the dangling link made nothing";

  // A reader waiting on the FIFO does not let create open it either.
  const int reader = ::open((dir / "fifo.m").c_str(), O_RDONLY | O_NONBLOCK);
  // O_NONBLOCK opens the reading end without waiting for a writer. With a reader there the host
  // would let a writer in, so the refusal below has to come from the kind of file, not from a
  // failed open.
  ASSERT_GE(reader, 0);
  int handle = -1;
  EXPECT_EQ(files.Create("fifo.m", handle), pc::dos_error::kAccessDenied);
  ::close(reader);
  // Nor does open for reading hang on it.
  EXPECT_EQ(files.Open("fifo.m", handle), pc::dos_error::kAccessDenied);

  // Erasing the link removes the name, not its target.
  EXPECT_EQ(files.Erase("link.m"), 0);
  // Had the erase followed the link, the target would be gone and this would read as an empty
  // string.
  EXPECT_EQ(ReadHostFile(dir / "target"), "keep me");
  EXPECT_EQ(files.Erase("dir.m"), pc::dos_error::kAccessDenied);
}

// An existing file is replaced, never written through: a hard link's other
// name, and a process holding the old file open, keep its bytes.
TEST(HostDirectoryFiles, CreateReplacesAFileAndLeavesItsOtherNamesWhole) {
  support::TempDirectory dir;
  pc::HostDirectoryFiles files(dir.path());
  WriteHostFile(dir / "precious.txt", "keep me");
  std::filesystem::create_hard_link(dir / "precious.txt", dir / "f.m");
  // Opened before the create, so this descriptor stays on the old file whatever the name f.m comes
  // to mean.
  const int old_file = ::open((dir / "f.m").c_str(), O_RDONLY);
  ASSERT_GE(old_file, 0);
  int handle = -1;
  ASSERT_EQ(files.Create("f.m", handle), 0);
  const std::uint8_t data[] = {'n', 'e', 'w'};
  std::uint32_t written = 0;
  ASSERT_EQ(files.Write(handle, data, 3, written), 0);
  ASSERT_EQ(files.Close(handle), 0);
  EXPECT_EQ(ReadHostFile(dir / "f.m"), "new");
  EXPECT_EQ(ReadHostFile(dir / "precious.txt"), "keep me");
  // The two names shared one file, with a count of 2. It falls to 1 because f.m now names a new
  // file, while precious.txt keeps the old one.
  EXPECT_EQ(std::filesystem::hard_link_count(dir / "precious.txt"), 1u);
  // Zero-filled and longer than the text, so the 7 bytes of "keep me" are followed by a terminator
  // and can be compared as a string. A truncated file would give 0 bytes.
  char back[16] = {};
  EXPECT_EQ(::pread(old_file, back, sizeof back, 0), 7);
  EXPECT_STREQ(back, "keep me") << "the old file, still open, is whole";
  ::close(old_file);
}

// Another user's file that this one may write is replaced by a file of this
// user's, its own bytes left to its owner.
TEST(HostDirectoryFiles, AnotherUsersFileIsReplacedNotWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  support::TempDirectory dir;
  pc::HostDirectoryFiles files(dir.path());
  WriteHostFile(dir / "f.m", "someone else's");
  ASSERT_EQ(::chown((dir / "f.m").c_str(), 65534, 65534), 0);
  // Anyone may write the file, so its mode gives no ground for refusing the create, which has to
  // succeed by replacing it.
  ASSERT_EQ(::chmod((dir / "f.m").c_str(), 0666), 0);
  const int theirs = ::open((dir / "f.m").c_str(), O_RDONLY);
  ASSERT_GE(theirs, 0);
  int handle = -1;
  ASSERT_EQ(files.Create("f.m", handle), 0);
  ASSERT_EQ(files.Close(handle), 0);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "f.m").c_str(), &st), 0);
  // The test gets here only as root, whose id is 0. A file emptied in place would have kept the
  // owner set by chown.
  EXPECT_EQ(st.st_uid, 0u) << "a new file of this user's";
  EXPECT_EQ(st.st_size, 0);
  char back[32] = {};
  // The 14 bytes of "someone else's", read through the descriptor opened before the create: the
  // old file was neither truncated nor overwritten.
  EXPECT_EQ(::pread(theirs, back, sizeof back, 0), 14);
  EXPECT_STREQ(back, "someone else's");
  ::close(theirs);
}

TEST(HostDirectoryFiles, MissingDirectoryIsPathNotFound) {
  support::TempDirectory dir;
  // The service can be built on a directory that does not exist; the error comes with the first
  // call that needs it.
  pc::HostDirectoryFiles files(dir / "gone");
  int handle = -1;
  EXPECT_EQ(files.Create("f.m", handle), pc::dos_error::kPathNotFound);
}

TEST(HostDirectoryFiles, CharacterDeviceIsRefused) {
  // Also skips when this user may not write the device: the host's permissions would then give the
  // same error, and the check would say nothing about the kind of file.
  if (::access("/dev/null", W_OK) != 0) GTEST_SKIP() << "no /dev/null";
  pc::HostDirectoryFiles files("/dev");
  int handle = -1;
  EXPECT_EQ(files.Create("null", handle), pc::dos_error::kAccessDenied);
}

TEST(HostDirectoryFiles, FullDiskMakesAShortWriteThatReportsSuccess) {
  // A file size limit stands in for a full disk: the host stores what fits and
  // then refuses with "too large", as it refuses with "no space".
  support::TempDirectory dir;
  pc::HostDirectoryFiles files(dir.path());
  support::FileSizeLimit limit(1000);
  const std::vector<std::uint8_t> data(4000, 0x5A);
  int handle = -1;
  ASSERT_EQ(files.Create("f.m", handle), 0);
  std::uint32_t written = 0;
  // 4000 bytes are asked for and 1000 fit, yet the code is 0. A program has to compare the count
  // with what it asked for to notice, as on DOS.
  EXPECT_EQ(files.Write(handle, data.data(), data.size(), written), 0);
  EXPECT_EQ(written, 1000u);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(std::filesystem::file_size(dir / "f.m"), 1000u);
}

TEST(HostDirectoryFiles, FileFromDestructorIsClosed) {
  support::TempDirectory dir;
  const std::uint8_t data[] = {'x', 'y'};
  {
    // The inner block ends the service's life with the handle still open. What was written must be
    // in the file, under its name, once the destructor has run.
    pc::HostDirectoryFiles files(dir.path());
    int handle = -1;
    ASSERT_EQ(files.Create("left.open", handle), 0);
    std::uint32_t written = 0;
    ASSERT_EQ(files.Write(handle, data, 2, written), 0);
  }
  EXPECT_EQ(ReadHostFile(dir / "left.open"), "xy");
}

// Each failure on a directory of the host is kept as one plain line for the
// user, naming the file, the directory and the reason; success leaves none, and
// the disk in memory, the program's own, tells nothing.
TEST(HostDirectoryFiles, EachFailureIsToldWithTheFileTheDirectoryAndTheReason) {
  // One row for each outcome. The loop below runs call on a directory of its own, then compares
  // the returned code and the service's LastFailure. The lambdas capture nothing, as they must to
  // become plain function pointers, so all they need comes in as arguments.
  struct Case {
    const char* id;
    // Changes the directory, then makes the call and gives its DOS error.
    int (*call)(const std::filesystem::path& dir, pc::HostDirectoryFiles& files);
    int code;
    const char* failure;  // after "cannot ", with DIR for the directory; "" = none
    // The files' directory: a fresh one, or this name in it, never made.
    const char* missing = "";
  };
  const Case cases[] = {
      {"ReadOnlyCreated",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         WriteHostFile(dir / "ro.dat", "x");
         ::chmod((dir / "ro.dat").c_str(), 0444);
         int handle = -1;
         return files.Create("ro.dat", handle);
       },
       pc::dos_error::kAccessDenied, "create ro.dat in DIR: the file is read-only"},
      {"ReadOnlyErased",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         WriteHostFile(dir / "ro.dat", "x");
         ::chmod((dir / "ro.dat").c_str(), 0444);
         return files.Erase("ro.dat");
       },
       pc::dos_error::kAccessDenied, "erase ro.dat in DIR: the file is read-only"},
      {"SymbolicLinkCreated",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         // The target is never made: the message must describe the link itself, not a missing file
         // behind it.
         std::filesystem::create_symlink("elsewhere", dir / "f.m");
         int handle = -1;
         return files.Create("f.m", handle);
       },
       pc::dos_error::kAccessDenied, "create f.m in DIR: it is a symbolic link, not a plain file"},
      {"DirectoryCreated",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         std::filesystem::create_directory(dir / "f.m");
         int handle = -1;
         return files.Create("f.m", handle);
       },
       pc::dos_error::kAccessDenied, "create f.m in DIR: it is a directory, not a plain file"},
      {"FifoOpened",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         ::mkfifo((dir / "f.m").c_str(), 0644);
         int handle = -1;
         return files.Open("f.m", handle);
       },
       pc::dos_error::kAccessDenied, "open f.m in DIR: it is a FIFO, not a plain file"},
      {"MissingOpened",
       [](const std::filesystem::path&, pc::HostDirectoryFiles& files) {
         int handle = -1;
         return files.Open("f.m", handle);
       },
       pc::dos_error::kFileNotFound, "open f.m in DIR: no such file or directory"},
      {"DirectoryRemovedSince",
       [](const std::filesystem::path& dir, pc::HostDirectoryFiles& files) {
         // Removed after the service was built on it. The DOS error is the same as for a directory
         // that never existed, but the line for the user tells the two apart.
         std::filesystem::remove(dir);
         int handle = -1;
         return files.Create("f.m", handle);
       },
       pc::dos_error::kPathNotFound, "create f.m in DIR: the directory no longer exists"},
      {"DirectoryNeverThere",
       [](const std::filesystem::path&, pc::HostDirectoryFiles& files) {
         int handle = -1;
         return files.Create("f.m", handle);
       },
       pc::dos_error::kPathNotFound, "create f.m in DIR: no such file or directory", "gone"},
      {"ControlCharactersShownAsQuestionMarks",
       [](const std::filesystem::path&, pc::HostDirectoryFiles& files) {
         int handle = -1;
         // An escape byte stands both in this name and in the directory's. Printed raw, it could
         // make a terminal act on the characters after it. Only that byte is replaced, so the rest
         // of the name is still shown: f?[2J.m.
         return files.Create("f\x1b[2J.m", handle);
       },
       pc::dos_error::kPathNotFound, "create f?[2J.m in DIR: no such file or directory",
       "x\x1b]0;"},
      {"ShortWrite",
       [](const std::filesystem::path&, pc::HostDirectoryFiles& files) {
         // Lasts until the lambda returns, so the other rows run without the limit.
         support::FileSizeLimit limit(10);
         int handle = -1;
         const std::vector<std::uint8_t> data(100, 1);
         std::uint32_t written = 0;
         files.Create("f.m", handle);
         const int error = files.Write(handle, data.data(), data.size(), written);
         files.Close(handle);
         // The row can compare just one number, so a wrong count is turned into -1, which matches
         // no expected code. The write itself gives 0 while still leaving a line for the user, and
         // the close after it must not clear that line.
         return written == 10 ? error : -1;
       },
       0, "write f.m in DIR: the file size limit is reached"},
      {"RoundTrip",
       [](const std::filesystem::path&, pc::HostDirectoryFiles& files) {
         int handle = -1;
         const std::uint8_t byte = 1;
         std::uint32_t count = 0;
         // Stops at the first error, which is then the code the row reports. If all goes well,
         // LastFailure must be empty.
         int error = files.Create("f.m", handle);
         if (!error) error = files.Write(handle, &byte, 1, count);
         if (!error) error = files.Close(handle);
         if (!error) error = files.Open("f.m", handle);
         if (!error) error = files.Close(handle);
         return error ? error : files.Erase("f.m");
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    support::TempDirectory fresh;
    // An empty name means the fresh directory itself. Any other is joined to it but not created,
    // so the service starts on a path that is not there.
    const std::filesystem::path dir = *c.missing ? fresh.path() / c.missing : fresh.path();
    pc::HostDirectoryFiles files(dir);
    EXPECT_EQ(c.call(dir, files), c.code);
    std::string failure = c.failure;
    // The empty text of RoundTrip has no DIR in it and stays empty, without the "cannot " in
    // front. In the others the three letters give way to the real path: for /tmp/a, "open f.m in
    // DIR: ..." becomes "cannot open f.m in /tmp/a: ...".
    if (const auto at = failure.find("DIR"); at != std::string::npos) {
      std::string shown = dir.string();
      // The expected path gets the same replacement as the service makes, for the row whose
      // directory name holds an escape byte.
      std::replace(shown.begin(), shown.end(), '\x1b', '?');
      failure = "cannot " + failure.replace(at, 3, shown);
    }
    EXPECT_EQ(files.LastFailure(), failure);
  }
  pc::MemoryDisk disk;
  disk.Put("ro.dat", Bytes{1}, /*read_only=*/true);
  int handle = -1;
  EXPECT_EQ(disk.Create("ro.dat", handle), pc::dos_error::kAccessDenied);
  EXPECT_EQ(disk.LastFailure(), "") << "the program's own disk tells the user nothing";
}

// One cause, one DOS error, wherever it is met: a directory that takes no new
// files is access denied, not a directory gone; too few descriptors are "too
// many open files" whether the directory or the file could not be opened.
TEST(HostDirectoryFiles, TheSameCauseGivesTheSameError) {
  if (::access("/proc/self", F_OK) == 0) {
    pc::HostDirectoryFiles proc("/proc");
    int handle = -1;
    // /proc exists but lets no one create a file in it, so neither the code nor the message may
    // claim that the directory is missing.
    EXPECT_EQ(proc.Create("f.m", handle), pc::dos_error::kAccessDenied);
    EXPECT_EQ(proc.LastFailure().find("no longer exists"), std::string::npos) << proc.LastFailure();
  }
  support::TempDirectory dir;
  // In a child: the limit on descriptors is the process's.
  for (const int spare : {0, 1}) {
    SCOPED_TRACE(spare ? "the directory opened, the file not" : "not even the directory");
    const pid_t child = fork();
    if (child == 0) {
      // dup gives the lowest free descriptor, which is closed again to learn its number. The limit
      // is one above the highest number allowed: if 5 is free, a limit of 5 leaves no new
      // descriptor, and a limit of 6 leaves one, enough for the directory but not for the file in
      // it.
      int lowest = ::dup(0);
      ::close(lowest);
      const rlimit limit{static_cast<rlim_t>(lowest + spare), static_cast<rlim_t>(lowest + spare)};
      ::setrlimit(RLIMIT_NOFILE, &limit);
      pc::HostDirectoryFiles files(dir.path());
      int handle = -1;
      // The DOS error travels to the parent as the exit status. _exit runs no destructors and
      // flushes no buffers, so the child leaves the directory object and the test output to the
      // parent.
      _exit(files.Create("f.m", handle));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status to read, so that is ruled out before the code
    // is compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), pc::dos_error::kTooManyOpenFiles);
  }
}

TEST(MemoryDisk, CapacityMakesWritesShortAndCreateFreesSpace) {
  pc::MemoryDisk disk(100);
  // Takes 30 of the 100 bytes, so the first write below stores 70 of its 100 and the second, on a
  // full disk, stores none. Both return 0.
  disk.Put("other", Bytes(30, 1));
  const Bytes data(100, 7);
  int handle = -1;
  ASSERT_EQ(disk.Create("f.m", handle), 0);
  std::uint32_t written = 0;
  ASSERT_EQ(disk.Write(handle, data.data(), data.size(), written), 0) << "DOS says nothing";
  EXPECT_EQ(written, 70u);
  ASSERT_EQ(disk.Write(handle, data.data(), data.size(), written), 0);
  EXPECT_EQ(written, 0u);
  ASSERT_EQ(disk.Close(handle), 0);
  EXPECT_EQ(disk.Contents("f.m")->size(), 70u);
  EXPECT_EQ(disk.used_bytes(), 100u);

  // Truncating gives the space back.
  ASSERT_EQ(disk.Create("F.M", handle), 0);
  // Creating F.M emptied f.m, the same file, and brought the use down from 100 bytes to 30. The 50
  // bytes now fit whole.
  ASSERT_EQ(disk.Write(handle, data.data(), 50, written), 0);
  EXPECT_EQ(written, 50u);
  ASSERT_EQ(disk.Close(handle), 0);
  EXPECT_EQ(disk.Names(), (std::vector<std::string>{"F.M", "OTHER"})) << "names are case-blind";
}

TEST(MemoryDisk, FileErasedWhileOpenStaysReadable) {
  pc::MemoryDisk disk;
  disk.Put("f.m", Bytes{1, 2, 3});
  int handle = -1;
  ASSERT_EQ(disk.Open("f.m", handle), 0);
  // The name goes at once, but the bytes stay for as long as a handle is open on them and count as
  // used until then: 3 before the close, 0 after it.
  disk.Remove("f.m");
  EXPECT_FALSE(disk.Exists("f.m"));
  std::uint8_t back[3] = {};
  std::uint32_t read = 0;
  ASSERT_EQ(disk.Read(handle, back, 3, read), 0);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(disk.used_bytes(), 3u) << "held by the open handle";
  ASSERT_EQ(disk.Close(handle), 0);
  EXPECT_EQ(disk.used_bytes(), 0u);
}

TEST(MemoryDisk, HandlesCannotReadWhatTheyWriteNorWriteWhatTheyRead) {
  pc::MemoryDisk disk;
  disk.Put("r", Bytes{1});
  int reading = -1, writing = -1;
  // Open gives a handle for reading only and Create one for writing only. Used the other way
  // round, the handle is valid but the access is denied, which is a different error from that of
  // an unknown handle.
  ASSERT_EQ(disk.Open("r", reading), 0);
  ASSERT_EQ(disk.Create("w", writing), 0);
  std::uint8_t byte = 0;
  std::uint32_t count = 0;
  EXPECT_EQ(disk.Write(reading, &byte, 1, count), pc::dos_error::kAccessDenied);
  EXPECT_EQ(disk.Read(writing, &byte, 1, count), pc::dos_error::kAccessDenied);
}

}  // namespace
