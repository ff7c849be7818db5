// The faults the program can meet on the simulated PC, one row each: what goes
// wrong, the exit code, what standard output says, and what must hold when it
// has ended: the sound kit shut down before the report (no timer handler, its
// exit hook gone), text mode back, and "f.m" gone unless the failure itself
// leaves it (a partial file after a short write, a file the user put there).
// The same faults on a directory of the host where the real world differs, and
// the ways out from outside (the window closed, SIGINT, SIGTERM) at moments
// all through the show.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/picture.h"
#include "music/music.h"
#include "music/sound_system.h"
#include "pc/memory_disk.h"
#include "pc/sim_machine.h"
#include "show/closing.h"
#include "show/intro.h"
#include "support/s3m_fixture.h"
#include "support/temp_directory.h"
#include "support/watched_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::uint64_t kSecondNs = 1'000'000'000;
const std::string kOld = "old f.m of the user's";
const std::string kPrecious = "a file of the user's";

enum class Disk { kMemory, kHost };

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Bytes TheTuneBytes() {
  const auto tune = support::TheTune();
  return {tune.begin(), tune.end()};
}

Bytes Garbage(std::size_t size) {
  Bytes garbage(size);
  for (std::size_t i = 0; i < size; ++i) garbage[i] = static_cast<std::uint8_t>(i * 91 + 7);
  return garbage;
}

// What the machine looked like when the program wrote its report.
struct AtReport {
  bool seen = false;
  bool kit_running = false;
  bool timer_handler = false;
  std::uint8_t mode = 0;
};

// A simulated PC running the whole intro, its DOS files on the memory disk or in
// a directory of the host (a fresh temporary one unless given), every call on
// "f.m" passed to the watcher so that a row can change the disk between two of
// the program's steps.
class Rig {
 public:
  Rig(Disk disk, const pc::MachineSettings& settings, fs::path directory = {},
      kit::SoundOptions sound_options = {})
      : disk_kind_(disk),
        directory_(directory.empty() ? temp_.path() : directory),
        machine_(settings),
        sound_(machine_, std::move(sound_options)),
        intro_(machine_, sound_, support::TheTune()) {
    if (disk == Disk::kHost) {
      inner_ = std::make_unique<pc::HostDirectoryFiles>(directory_);
    } else {
      inner_ = std::make_unique<pc::MemoryDisk>();
    }
    machine_.SetFiles(std::make_unique<support::WatchedFiles>(
        *inner_, [this](std::string_view op, const std::string& name, int result) {
          if (Lower(name) == "f.m" && watcher) watcher(op, result);
        }));
    machine_.SetStandardOutputSink([this](std::string_view text) {
      output_ += text;
      at_report_.seen = true;
      at_report_.kit_running = sound_.started() || sound_.playing();
      at_report_.timer_handler = machine_.has_timer_handler();
      at_report_.mode = Mode();
    });
  }
  ~Rig() {
    if (fifo_reader >= 0) ::close(fifo_reader);
  }

  int Run() {
    return machine_.Run([this] { intro_.ProgramEntry(); });
  }

  bool on_host() const { return disk_kind_ == Disk::kHost; }
  pc::SimMachine& machine() { return machine_; }
  const kit::SoundKit& sound() const { return sound_; }
  pc::MemoryDisk& disk() { return static_cast<pc::MemoryDisk&>(*inner_); }
  const fs::path& directory() const { return directory_; }
  fs::path Path(const std::string& name) const { return directory_ / name; }
  const std::string& output() const { return output_; }
  const AtReport& at_report() const { return at_report_; }

  std::uint8_t Mode() const {
    pc::DisplayState display;
    machine_.CopyDisplay(display);
    return display.mode;
  }
  // "f.m" as a plain file now; nothing when there is none (or it is something else).
  std::optional<Bytes> ScratchBytes() const {
    if (!on_host()) return static_cast<const pc::MemoryDisk&>(*inner_).Contents("f.m");
    const fs::path path = Path("f.m");
    if (!fs::is_regular_file(fs::symlink_status(path))) return std::nullopt;
    const std::string text = ReadHostFile(path);
    return Bytes(text.begin(), text.end());
  }
  bool ScratchExists() const {
    if (!on_host()) return static_cast<const pc::MemoryDisk&>(*inner_).Exists("f.m");
    return fs::exists(fs::symlink_status(Path("f.m")));
  }
  void PutScratch(const Bytes& bytes, bool read_only = false) {
    if (!on_host()) return disk().Put("f.m", bytes, read_only);
    support::WriteHostFile(Path("f.m"), bytes, read_only);
  }
  void RemoveScratch() {
    if (on_host()) {
      fs::remove(Path("f.m"));
    } else {
      disk().Remove("f.m");
    }
  }
  // The names in the directory, in lower case.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (!on_host()) {
      for (const std::string& name : static_cast<const pc::MemoryDisk&>(*inner_).Names()) {
        names.insert(Lower(name));
      }
      return names;
    }
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.insert(Lower(entry.path().filename().string()));
    }
    return names;
  }

  std::function<void(std::string_view op, int result)> watcher;
  int fifo_reader = -1;
  std::unique_ptr<support::FileSizeLimit> size_limit;

 private:
  Disk disk_kind_;
  support::TempDirectory temp_;
  fs::path directory_;
  std::unique_ptr<pc::DosFiles> inner_;
  pc::SimMachine machine_;
  kit::SoundKit sound_;
  show::Intro intro_;
  std::string output_;
  AtReport at_report_;
};

// --- What one run of the whole show on a healthy machine does, to aim the faults.

struct Reference {
  std::uint32_t allocations = 0;                   // heap blocks the intro obtains
  std::vector<std::uint32_t> scene_decodes;        // their numbers (from 1), scenes only
  std::uint32_t closing_decode = 0;                // the number of Picture 8's block
  std::vector<std::uint64_t> scene_fade_waits_ns;  // retrace waits between frames of the scenes
  std::vector<std::uint64_t> scene_decode_ns;
  std::uint64_t closing_mode_ns = 0;  // mode 13h set again: the closing begins
  std::uint64_t closing_decode_ns = 0;
  std::uint64_t credits_ns = 0;  // text mode set for the credits
  std::uint64_t end_ns = 0;
};

const Reference& TheReference() {
  static const Reference reference = [] {
    Reference r;
    Rig rig(Disk::kMemory, {});
    EXPECT_EQ(rig.Run(), 0) << rig.output();
    r.end_ns = rig.machine().Now();
    std::vector<std::uint64_t> mode_sets;
    bool framed = false;
    for (const pc::Event& e : rig.machine().record().events) {
      switch (e.kind) {
        case pc::EventKind::kModeSet:
          mode_sets.push_back(e.time_ns);
          break;
        case pc::EventKind::kFrame:
          framed = true;
          break;
        case pc::EventKind::kAlloc:
          ++r.allocations;
          if (e.value == display::kScratchPictureBytes && mode_sets.size() == 1 && framed) {
            r.scene_decodes.push_back(r.allocations);
            r.scene_decode_ns.push_back(e.time_ns);
          }
          if (e.value == display::kScratchPictureBytes && mode_sets.size() == 2) {
            r.closing_decode = r.allocations;
            r.closing_decode_ns = e.time_ns;
          }
          break;
        case pc::EventKind::kRetraceWait:
          if (mode_sets.size() == 1 && framed) r.scene_fade_waits_ns.push_back(e.time_ns);
          break;
        default:
          break;
      }
    }
    EXPECT_EQ(mode_sets.size(), 3u);
    if (mode_sets.size() == 3) {
      r.closing_mode_ns = mode_sets[1];
      r.credits_ns = mode_sets[2];
    }
    return r;
  }();
  return reference;
}

// --- The table.

// What is left where "f.m" was.
enum class Left {
  kNothing,      // no "f.m"
  kAsPlanted,    // what the row put there, untouched: the row's own check says what
  kPartialTune,  // the first bytes of the tune, as far as the disk had room
  kTune,         // the whole tune
  kGarbage,      // what replaced it before loading
};

struct Fault {
  const char* id;
  Disk disk;
  // Changes the machine's settings before it is built; may be null.
  void (*settings)(pc::MachineSettings&);
  // Sets the rig up before the run; may be null.
  void (*arrange)(Rig&);
  int code;
  const char* output;
  bool kit_started;  // whether the sound kit was ever set up
  Left left;
  // What must hold of the planted things afterwards; may be null.
  void (*check)(Rig&) = nullptr;
  // The names the directory must hold afterwards, besides "f.m" as Left says.
  std::vector<std::string> other_names = {};
  // What the user is told of a directory of the host that failed the program,
  // after "cannot ", with DIR for the directory; "" = nothing.
  const char* failure = "";
};

void ReadOnlyScratch(Rig& rig) {
  rig.PutScratch(Bytes(kOld.begin(), kOld.end()), /*read_only=*/true);
}
void OldScratchIntact(Rig& rig) {
  EXPECT_EQ(rig.ScratchBytes(), Bytes(kOld.begin(), kOld.end()));
}

constexpr std::uint32_t kRoom = 1000;
void SmallDisk(Rig& rig) {
  if (rig.on_host()) {
    rig.size_limit = std::make_unique<support::FileSizeLimit>(kRoom);
  } else {
    rig.disk().SetCapacity(kRoom);
  }
}

// The watcher's count of closes of "f.m": the first ends the writing, the
// second the loading.
void AfterClose(Rig& rig, int nth, void (*change)(Rig&)) {
  auto closes = std::make_shared<int>(0);
  rig.watcher = [&rig, closes, nth, change](std::string_view op, int) {
    if (op == "close" && ++*closes == nth) change(rig);
  };
}
void VanishBeforeLoading(Rig& rig) {
  AfterClose(rig, 1, [](Rig& r) { r.RemoveScratch(); });
}
void GarbageBeforeLoading(Rig& rig) {
  AfterClose(rig, 1, [](Rig& r) { r.PutScratch(Garbage(TheTuneBytes().size())); });
}
void CutShortBeforeLoading(Rig& rig) {
  AfterClose(rig, 1, [](Rig& r) {
    const Bytes tune = TheTuneBytes();
    r.PutScratch(Bytes(tune.begin(), tune.begin() + tune.size() / 2));
  });
}
void HalfTuneLeft(Rig& rig) {
  const Bytes tune = TheTuneBytes();
  EXPECT_EQ(rig.ScratchBytes(), Bytes(tune.begin(), tune.begin() + tune.size() / 2));
}
void ReadOnlyBeforeErasing(Rig& rig) {
  AfterClose(rig, 2, [](Rig& r) { r.PutScratch(TheTuneBytes(), /*read_only=*/true); });
}

void LinkToPrecious(Rig& rig) {
  std::ofstream(rig.Path("precious.txt")) << kPrecious;
  fs::create_symlink("precious.txt", rig.Path("f.m"));
}
void PreciousIntactBehindLink(Rig& rig) {
  EXPECT_TRUE(fs::is_symlink(rig.Path("f.m")));
  EXPECT_EQ(fs::read_symlink(rig.Path("f.m")), "precious.txt");
  EXPECT_EQ(ReadHostFile(rig.Path("precious.txt")), kPrecious);
}
void DanglingLink(Rig& rig) {
  fs::create_symlink("elsewhere.txt", rig.Path("f.m"));
}
void DanglingLinkStillDangles(Rig& rig) {
  EXPECT_TRUE(fs::is_symlink(rig.Path("f.m")));
  EXPECT_FALSE(fs::exists(rig.Path("elsewhere.txt"))) << "nothing made where the link points";
}
void DirectoryScratch(Rig& rig) {
  fs::create_directory(rig.Path("f.m"));
  std::ofstream(rig.Path("f.m") / "inside.txt") << kPrecious;
}
void DirectoryIntact(Rig& rig) {
  EXPECT_TRUE(fs::is_directory(rig.Path("f.m")));
  EXPECT_EQ(ReadHostFile(rig.Path("f.m") / "inside.txt"), kPrecious);
}
void FifoScratch(Rig& rig) {
  ASSERT_EQ(::mkfifo(rig.Path("f.m").c_str(), 0644), 0) << std::strerror(errno);
}
void FifoScratchWithReader(Rig& rig) {
  FifoScratch(rig);
  rig.fifo_reader = ::open(rig.Path("f.m").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rig.fifo_reader, 0) << std::strerror(errno);
}
void FifoIntact(Rig& rig) {
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(rig.Path("f.m"))));
  if (rig.fifo_reader >= 0) {
    char byte = 0;
    EXPECT_LE(::read(rig.fifo_reader, &byte, 1), 0) << "nothing was written into it";
  }
}
void FifoBeforeLoading(Rig& rig) {
  AfterClose(rig, 1, [](Rig& r) {
    r.RemoveScratch();
    FifoScratch(r);
  });
}

void FailAllocation(pc::MachineSettings& s, std::uint32_t nth) {
  s.heap_fail_allocation = nth;
}

const Fault kFaults[] = {
    // The heap runs out at each allocation the intro makes.
    {"HeapOutAtSourceBuffer", Disk::kMemory, [](auto& s) { FailAllocation(s, 1); }, nullptr, 203,
     "Runtime error 203 at GetMem(SourceBuffer).\n", true, Left::kNothing},
    {"HeapOutAtWorkBuffer", Disk::kMemory, [](auto& s) { FailAllocation(s, 2); }, nullptr, 203,
     "Runtime error 203 at GetMem(WorkBuffer).\n", true, Left::kNothing},
    {"HeapOutAtFirstDecode", Disk::kMemory, [](auto& s) { FailAllocation(s, 3); }, nullptr, 203,
     "Runtime error 203 at GetMem(ScratchPicture).\n", true, Left::kNothing},
    {"HeapOutAtADecodeInTheScenes", Disk::kMemory,
     [](auto& s) {
       const auto& decodes = TheReference().scene_decodes;
       ASSERT_FALSE(decodes.empty());
       FailAllocation(s, decodes[decodes.size() / 2]);
     },
     nullptr, 203, "Runtime error 203 at GetMem(ScratchPicture).\n", true, Left::kNothing},
    {"HeapOutAtTheClosingDecode", Disk::kMemory,
     [](auto& s) { FailAllocation(s, TheReference().closing_decode); }, nullptr, 203,
     "Runtime error 203 at GetMem(ScratchPicture).\n", true, Left::kNothing},
    // A heap with room for the two frame buffers and not the decoder's block.
    {"HeapTooSmallForTheScratchPicture", Disk::kMemory,
     [](auto& s) {
       s.heap_bytes = 2 * pc::Heap::Charge(65535) + display::kScratchPictureBytes - 1;
     },
     nullptr, 203, "Runtime error 203 at GetMem(ScratchPicture).\n", true, Left::kNothing},

    // "f.m" and the disk.
    {"ReadOnlyScratchOnMemoryDisk", Disk::kMemory, nullptr, ReadOnlyScratch, 5,
     "Runtime error 005 at Rewrite(f.m).\n", false, Left::kAsPlanted, OldScratchIntact},
    {"ReadOnlyScratchOnHost",
     Disk::kHost,
     nullptr,
     ReadOnlyScratch,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     OldScratchIntact,
     {},
     "create f.m in DIR: the file is read-only"},
    {"SymbolicLinkOnHost",
     Disk::kHost,
     nullptr,
     LinkToPrecious,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     PreciousIntactBehindLink,
     {"precious.txt"},
     "create f.m in DIR: it is a symbolic link, not a plain file"},
    {"DanglingSymbolicLinkOnHost",
     Disk::kHost,
     nullptr,
     DanglingLink,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     DanglingLinkStillDangles,
     {},
     "create f.m in DIR: it is a symbolic link, not a plain file"},
    {"DirectoryOnHost",
     Disk::kHost,
     nullptr,
     DirectoryScratch,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     DirectoryIntact,
     {},
     "create f.m in DIR: it is a directory, not a plain file"},
    {"FifoOnHost",
     Disk::kHost,
     nullptr,
     FifoScratch,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     FifoIntact,
     {},
     "create f.m in DIR: it is a FIFO, not a plain file"},
    {"FifoWithAReaderOnHost",
     Disk::kHost,
     nullptr,
     FifoScratchWithReader,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     false,
     Left::kAsPlanted,
     FifoIntact,
     {},
     "create f.m in DIR: it is a FIFO, not a plain file"},
    {"FullMemoryDisk", Disk::kMemory, nullptr, SmallDisk, 101,
     "Runtime error 101 at BlockWrite(f.m).\n", false, Left::kPartialTune},
    {"FileSizeLimitOnHost",
     Disk::kHost,
     nullptr,
     SmallDisk,
     101,
     "Runtime error 101 at BlockWrite(f.m).\n",
     false,
     Left::kPartialTune,
     nullptr,
     {},
     "write f.m in DIR: the file size limit is reached"},
    {"VanishesBeforeLoadingOnMemoryDisk", Disk::kMemory, nullptr, VanishBeforeLoading, 1,
     "MIDAS Error: File does not exist\n", true, Left::kNothing},
    {"VanishesBeforeLoadingOnHost",
     Disk::kHost,
     nullptr,
     VanishBeforeLoading,
     1,
     "MIDAS Error: File does not exist\n",
     true,
     Left::kNothing,
     nullptr,
     {},
     "open f.m in DIR: no such file or directory"},
    {"GarbageBeforeLoadingOnMemoryDisk", Disk::kMemory, nullptr, GarbageBeforeLoading, 1,
     "MIDAS Error: Invalid module file\n", true, Left::kGarbage},
    {"GarbageBeforeLoadingOnHost", Disk::kHost, nullptr, GarbageBeforeLoading, 1,
     "MIDAS Error: Invalid module file\n", true, Left::kGarbage},
    {"CutShortBeforeLoadingOnMemoryDisk", Disk::kMemory, nullptr, CutShortBeforeLoading, 1,
     "MIDAS Error: Unexpected end of file\n", true, Left::kAsPlanted, HalfTuneLeft},
    {"CutShortBeforeLoadingOnHost", Disk::kHost, nullptr, CutShortBeforeLoading, 1,
     "MIDAS Error: Unexpected end of file\n", true, Left::kAsPlanted, HalfTuneLeft},
    {"FifoBeforeLoadingOnHost",
     Disk::kHost,
     nullptr,
     FifoBeforeLoading,
     1,
     "MIDAS Error: Access denied\n",
     true,
     Left::kAsPlanted,
     FifoIntact,
     {},
     "open f.m in DIR: it is a FIFO, not a plain file"},
    {"ReadOnlyBeforeErasingOnMemoryDisk", Disk::kMemory, nullptr, ReadOnlyBeforeErasing, 5,
     "Runtime error 005 at Rewrite(f.m).\n", true, Left::kTune},
    {"ReadOnlyBeforeErasingOnHost",
     Disk::kHost,
     nullptr,
     ReadOnlyBeforeErasing,
     5,
     "Runtime error 005 at Rewrite(f.m).\n",
     true,
     Left::kTune,
     nullptr,
     {},
     "create f.m in DIR: the file is read-only"},
};

// The case's name in the test's messages, not its bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
  *out << fault.id;
}

// The checks every row shares, after the run.
void ExpectOrderlyEnd(Rig& rig, const std::string& output, bool kit_started) {
  EXPECT_EQ(rig.output(), output);
  const kit::SoundKit& kit = rig.sound();
  EXPECT_FALSE(kit.started()) << "the sound kit is shut down";
  EXPECT_FALSE(kit.playing());
  EXPECT_EQ(kit.ever_started(), kit_started)
      << (kit_started ? "the sound kit was set up" : "no sound was ever started");
  EXPECT_FALSE(rig.machine().has_timer_handler()) << "the timer interrupt is given back";
  EXPECT_EQ(rig.machine().exit_hooks(), 0u) << "no exit hook is left waiting";
  if (!output.empty()) {
    const AtReport& report = rig.at_report();
    ASSERT_TRUE(report.seen);
    EXPECT_FALSE(report.kit_running) << "the kit was shut down before the report";
    EXPECT_FALSE(report.timer_handler) << "the timer was given back before the report";
    EXPECT_EQ(report.mode, pc::kModeText) << "the report is made in text mode";
    EXPECT_EQ(rig.Mode(), pc::kModeText) << "text mode is back at the end";
  }
}

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndInOrder) {
  const Fault& fault = GetParam();
  pc::MachineSettings settings;
  if (fault.settings) fault.settings(settings);
  Rig rig(fault.disk, settings);
  if (fault.arrange) fault.arrange(rig);
  const int code = rig.Run();
  rig.size_limit.reset();

  EXPECT_EQ(code, fault.code);
  ExpectOrderlyEnd(rig, fault.output, fault.kit_started);
  const Bytes tune = TheTuneBytes();
  switch (fault.left) {
    case Left::kNothing:
      EXPECT_FALSE(rig.ScratchExists()) << "no f.m is left";
      break;
    case Left::kAsPlanted:
      break;
    case Left::kPartialTune:
      EXPECT_EQ(rig.ScratchBytes(), Bytes(tune.begin(), tune.begin() + kRoom));
      break;
    case Left::kTune:
      EXPECT_EQ(rig.ScratchBytes(), tune);
      break;
    case Left::kGarbage:
      EXPECT_EQ(rig.ScratchBytes(), Garbage(tune.size()));
      break;
  }
  if (fault.check) fault.check(rig);
  std::set<std::string> names(fault.other_names.begin(), fault.other_names.end());
  if (fault.left != Left::kNothing) names.insert("f.m");
  EXPECT_EQ(rig.Names(), names) << "no other file is made or removed";
  std::string failure = fault.failure;
  if (!failure.empty())
    failure = "cannot " + failure.replace(failure.find("DIR"), 3, rig.directory());
  EXPECT_EQ(rig.machine().Files().LastFailure(), failure) << "what the user is told of the disk";
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.id);
                         });

// A real full disk: a tmpfs of two pages, mounted in a mount namespace of this
// process's own, where the write stops at ENOSPC rather than at a size limit.
TEST(FaultsOnARealDisk, FullTmpfsEndsWithAShortWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::unshare(CLONE_NEWNS) != 0) {
    GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  }
  support::TempDirectory mount_point;
  constexpr std::uint32_t kTmpfsBytes = 8192;
  if (::mount("relief-test", mount_point.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=8k,mode=0700") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
  }
  {
    Rig rig(Disk::kHost, {}, mount_point.path());
    const int code = rig.Run();
    EXPECT_EQ(code, 101);
    ExpectOrderlyEnd(rig, "Runtime error 101 at BlockWrite(f.m).\n", false);
    const Bytes tune = TheTuneBytes();
    EXPECT_EQ(rig.ScratchBytes(), Bytes(tune.begin(), tune.begin() + kTmpfsBytes))
        << "the part that fitted is left, as the program's own failure leaves it";
    EXPECT_EQ(rig.Names(), std::set<std::string>{"f.m"});
    EXPECT_EQ(rig.machine().Files().LastFailure(),
              "cannot write f.m in " + mount_point.path().string() + ": no space left on device");
  }
  EXPECT_EQ(::umount2(mount_point.path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
}

// With no audio device the kit's No Sound device keeps the song's pace: the show
// runs to the credits and ends when a show with sound ends.
TEST(FaultsOfSound, NoAudioDeviceShowRunsSilentlyAtTheSongsPace) {
  kit::SoundOptions options;  // no device: No Sound
  Rig rig(Disk::kMemory, {}, {}, options);
  const int code = rig.Run();
  EXPECT_EQ(code, 0);
  ExpectOrderlyEnd(rig, "", true);
  EXPECT_EQ(rig.sound().device_kind(), kit::DeviceKind::kNoSound);
  EXPECT_FALSE(rig.ScratchExists());
  pc::DisplayState screen;
  rig.machine().CopyDisplay(screen);
  EXPECT_EQ(screen.mode, pc::kModeText);
  EXPECT_EQ(screen.dac[7 * 3], show::kCreditsLevel) << "the credits came up";
  // Both devices advance the player on the machine's timer at the same rate.
  EXPECT_EQ(rig.machine().Now(), TheReference().end_ns);
}

// --- The ways out from outside, at moments all through the show.

struct WayOut {
  const char* id;
  int code;  // as the host asks for it
};
const WayOut kWaysOut[] = {{"WindowClosed", 0}, {"Sigint", 130}, {"Sigterm", 143}};

struct Moment {
  const char* id;
  // When, from the healthy run, with some randomness of the row's seed.
  std::uint64_t (*when)(const Reference&, std::mt19937_64&);
  // What shows that the request met the program at that moment.
  void (*check)(Rig&) = nullptr;
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.id;
}
void PrintTo(const Moment& moment, std::ostream* out) {
  *out << moment.id;
}

std::uint64_t Between(std::mt19937_64& random, std::uint64_t from_ns, std::uint64_t to_ns) {
  return std::uniform_int_distribution<std::uint64_t>(from_ns, to_ns)(random);
}
template <typename T>
T OneOf(std::mt19937_64& random, const std::vector<T>& items) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random)];
}

int ModeSets(Rig& rig) {
  const auto& events = rig.machine().record().events;
  return static_cast<int>(std::count_if(events.begin(), events.end(), [](const pc::Event& e) {
    return e.kind == pc::EventKind::kModeSet;
  }));
}
void InTheScenes(Rig& rig) {
  EXPECT_GT(rig.machine().record().frames, 0u);
  EXPECT_EQ(ModeSets(rig), 1) << "before the closing";
}
void InTheClosingPicture(Rig& rig) {
  EXPECT_EQ(ModeSets(rig), 2) << "in the closing, before the credits";
}

const Moment kMoments[] = {
    {"StartUp", [](const Reference&, std::mt19937_64&) -> std::uint64_t { return 0; },
     [](Rig& rig) { EXPECT_EQ(rig.machine().record().frames, 0u) << "before the first frame"; }},
    {"AFadeInTheScenes",
     [](const Reference& r, std::mt19937_64& random) {
       return OneOf(random, r.scene_fade_waits_ns);
     },
     InTheScenes},
    {"ADecodeInTheScenes",
     [](const Reference& r, std::mt19937_64& random) { return OneOf(random, r.scene_decode_ns); },
     InTheScenes},
    // Just after the block is obtained: the decode's frame write to the Screen
    // meets the request.
    {"TheClosingDecode",
     [](const Reference& r, std::mt19937_64&) { return r.closing_decode_ns + 1; },
     InTheClosingPicture},
    {"TheClosingWait",
     [](const Reference& r, std::mt19937_64& random) {
       return Between(random, r.closing_decode_ns + kSecondNs / 2,
                      r.closing_decode_ns + 6 * kSecondNs);
     },
     InTheClosingPicture},
    {"TheFadeToBlack",
     [](const Reference& r, std::mt19937_64& random) {
       return Between(random, r.credits_ns - 8 * kSecondNs / 10, r.credits_ns - kSecondNs / 10);
     },
     InTheClosingPicture},
    {"TheCredits",
     [](const Reference& r, std::mt19937_64& random) {
       return Between(random, r.credits_ns + kSecondNs / 10, r.end_ns - kSecondNs / 10);
     },
     [](Rig& rig) {
       EXPECT_EQ(rig.Mode(), pc::kModeText);
       pc::DisplayState screen;
       rig.machine().CopyDisplay(screen);
       EXPECT_EQ(static_cast<char>(screen.text[15] & 0xFF), show::kCreditLine1[15]);
     }},
};

std::uint64_t FaultSeed() {
  if (const char* text = std::getenv("RELIEF_FAULT_SEED")) return std::strtoull(text, nullptr, 10);
  return 20261222;
}

class WaysOut : public ::testing::TestWithParam<std::tuple<Moment, WayOut>> {};

TEST_P(WaysOut, EndInOrderAtAnyMoment) {
  const auto& [moment, way] = GetParam();
  const Reference& reference = TheReference();
  ASSERT_FALSE(reference.scene_fade_waits_ns.empty());
  ASSERT_FALSE(reference.scene_decode_ns.empty());
  std::seed_seq seed{FaultSeed(), static_cast<std::uint64_t>(
                                      std::hash<std::string>{}(std::string(moment.id) + way.id))};
  std::mt19937_64 random(seed);
  const std::uint64_t at_ns = moment.when(reference, random);
  std::printf("fault seed %llu (RELIEF_FAULT_SEED repeats it): exit requested at %.3f s\n",
              static_cast<unsigned long long>(FaultSeed()), at_ns / 1e9);

  Rig rig(Disk::kMemory, {});
  rig.machine().ScriptExit(at_ns, way.code);
  const int code = rig.Run();
  EXPECT_EQ(code, way.code);
  ExpectOrderlyEnd(rig, "", true);
  EXPECT_FALSE(rig.ScratchExists()) << "no f.m is left";
  EXPECT_EQ(rig.Names(), std::set<std::string>{});
  EXPECT_LT(rig.machine().Now(), reference.end_ns) << "the request ended the program";
  moment.check(rig);
}

INSTANTIATE_TEST_SUITE_P(Moments, WaysOut,
                         ::testing::Combine(::testing::ValuesIn(kMoments),
                                            ::testing::ValuesIn(kWaysOut)),
                         [](const ::testing::TestParamInfo<std::tuple<Moment, WayOut>>& info) {
                           return std::string(std::get<0>(info.param).id) + "_" +
                                  std::get<1>(info.param).id;
                         });

}  // namespace
