/*
 * Runs the intro's start-up on a simulated PC and checks what becomes of the scratch module "f.m",
 * the sound kit and the program's exit code. Stage joins the parts: file calls go from the machine
 * through a watching wrapper to a host directory or a memory disk, and a call on "f.m" is then
 * reported to the test's watcher. A test prepares the file and the watcher first, then starts the
 * program with Run, then looks at what is left. The failure tests also use the watcher to change
 * the file in the middle of a run.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/sound_kit.h"
#include "music/music.h"
#include "music/sound_system.h"
#include "pc/memory_disk.h"
#include "pc/sim_machine.h"
#include "show/intro.h"
#include "support/s3m_fixture.h"
#include "support/temp_directory.h"
#include "support/watched_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// A simulated PC whose DOS files are either a directory of the host or an
// in-memory disk, watched call by call, with a sound kit and an intro on it
// that plays the tune.
class Stage {
 public:
  // The wrapper is built over *inner_ and its callback holds this, so a Stage must stay where it
  // was constructed. Calls on other names are passed over, and an unset watcher is not called.
  explicit Stage(bool on_host) : on_host_(on_host) {
    if (on_host_) {
      inner_ = std::make_unique<pc::HostDirectoryFiles>(dir_.path());
    } else {
      inner_ = std::make_unique<pc::MemoryDisk>();
    }
    machine_.SetFiles(std::make_unique<support::WatchedFiles>(
        *inner_, [this](std::string_view op, const std::string& name, int result) {
          if (name == "f.m" && watcher) watcher(op, result);
        }));
  }

  bool on_host() const { return on_host_; }
  pc::SimMachine& machine() { return machine_; }
  kit::SoundKit& sound() { return sound_; }
  show::Intro& intro() { return intro_; }
  // The cast holds just for a Stage built with on_host false; otherwise inner_ is a
  // HostDirectoryFiles.
  pc::MemoryDisk& disk() { return static_cast<pc::MemoryDisk&>(*inner_); }
  const support::TempDirectory& dir() const { return dir_; }

  // "f.m" as it is now; nothing when it does not exist.
  std::optional<Bytes> ScratchFile() {
    // This and the two methods below go straight to the backend and not through the wrapper, so a
    // watcher can use them without being called again itself.
    if (!on_host_) return disk().Contents("f.m");
    const auto path = dir_ / "f.m";
    // symlink_status looks at the name itself and does not follow it, so a link counts as no file
    // even when its target exists.
    if (!fs::exists(fs::symlink_status(path)) || fs::is_symlink(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void PutScratchFile(const Bytes& bytes, bool read_only = false) {
    if (!on_host_) return disk().Put("f.m", bytes, read_only);
    support::WriteHostFile(dir_ / "f.m", bytes, read_only);
  }
  void RemoveScratchFile() {
    if (on_host_) {
      fs::remove(dir_ / "f.m");
    } else {
      disk().Remove("f.m");
    }
  }
  std::uint8_t Mode() {
    pc::DisplayState display;
    machine_.CopyDisplay(display);
    return display.mode;
  }

  // Gets the call's result, so it runs after the operation is done: at "create" the file is
  // already there and empty.
  std::function<void(std::string_view op, int result)> watcher;

 private:
  bool on_host_;
  support::TempDirectory dir_;
  // Declared ahead of machine_, so it is destroyed after the machine whose wrapper was built over
  // it.
  std::unique_ptr<pc::DosFiles> inner_;
  pc::SimMachine machine_;
  kit::SoundKit sound_{machine_};
  show::Intro intro_{machine_, sound_, support::TheTune()};
};

std::string BackendName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "HostDirectory" : "MemoryDisk";
}

class MusicStages : public ::testing::TestWithParam<bool> {};

TEST_P(MusicStages, ScratchFileLifeDuringStartUp) {
  Stage stage(GetParam());
  const Bytes tune(support::TheTune().begin(), support::TheTune().end());
  // An existing "f.m", longer than the tune, is overwritten.
  stage.PutScratchFile(Bytes(tune.size() + 5000, 0xEE));
  std::vector<std::string> life;
  // Each entry pairs an operation with the state it left behind, so "write full" means that one
  // write put down the whole tune.
  stage.watcher = [&](std::string_view op, int result) {
    EXPECT_EQ(result, 0) << op;
    const auto file = stage.ScratchFile();
    const std::string state = !file           ? "absent"
                              : file->empty() ? "empty"
                              : *file == tune ? "full"
                                              : std::to_string(file->size()) + " bytes";
    const std::string entry = std::string(op) + " " + state;
    if (!life.empty() && life.back() == entry && op == "read") return;  // read in pieces
    life.push_back(entry);
  };
  const int code = stage.machine().Run([&] { stage.intro().StartUp(); });
  EXPECT_EQ(code, 0) << stage.machine().standard_output();
  const std::vector<std::string> expected = {
      "create empty", "write full",  "close full",     // WriteScratchModule
      "open full",    "read full",   "close full",     // the loader reads it whole, closes it
      "create empty", "close empty", "erase absent"};  // EraseScratchModule
  EXPECT_EQ(life, expected);
  EXPECT_FALSE(stage.ScratchFile()) << "no f.m after start-up";
  EXPECT_TRUE(stage.machine().Files().CreatedNames().empty()) << "nothing left to remove";
  EXPECT_FALSE(stage.sound().started()) << "the program's end shut the kit down";
}

TEST_P(MusicStages, SongPlaysFromStartMusicUntilShutDownMusic) {
  Stage stage(GetParam());
  std::vector<int> rows;
  const int code = stage.machine().Run([&] {
    show::Intro& intro = stage.intro();
    intro.StartUp();
    ASSERT_TRUE(stage.sound().playing());
    while (rows.size() < 5) {
      intro.RunFrame();
      const music::SongPlace place = stage.sound().QuerySongPlace();
      EXPECT_EQ(place.position, 0);
      // Frames that fall on the row noted last add nothing, while a skipped or repeated row would
      // break the expected run from 0 to 4.
      if (rows.empty() || rows.back() != place.row) rows.push_back(place.row);
    }
    music::ShutDownMusic(stage.sound(), intro.module);
    EXPECT_FALSE(stage.sound().started());
  });
  EXPECT_EQ(code, 0) << stage.machine().standard_output();
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4}));
}

INSTANTIATE_TEST_SUITE_P(Files, MusicStages, ::testing::Values(true, false), BackendName);

// What is left of "f.m" after a failed start-up.
enum class Left { kUnchanged, kPartial, kAbsent, kGarbage, kTune };

struct FailureCase {
  // Labels the trace and also selects the fault: the test compares this text with its own
  // literals, so a name changed here alone gives a run in which nothing goes wrong.
  const char* name;
  int code;
  const char* output;
  Left left;
  bool sound_ever_started;
};

// The cases follow the order of start-up: two fail while the file is written, before the kit
// starts, two while it is loaded and one while it is erased.
const FailureCase kFailures[] = {
    {"read-only f.m", 5, "Runtime error 005 at Rewrite(f.m).\n", Left::kUnchanged, false},
    {"disk full", 101, "Runtime error 101 at BlockWrite(f.m).\n", Left::kPartial, false},
    {"removed before loading", 1, "MIDAS Error: File does not exist\n", Left::kAbsent, true},
    {"replaced by garbage", 1, "MIDAS Error: Invalid module file\n", Left::kGarbage, true},
    {"read-only before erasing", 5, "Runtime error 005 at Rewrite(f.m).\n", Left::kTune, true},
};

class MusicFailures : public ::testing::TestWithParam<bool> {};

TEST_P(MusicFailures, EndTheProgramWithTheirReports) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.name);
    Stage stage(GetParam());
    const Bytes tune(support::TheTune().begin(), support::TheTune().end());
    const Bytes old_file = {'o', 'l', 'd'};
    Bytes garbage(tune.size());
    for (std::size_t i = 0; i < garbage.size(); ++i) {
      // 91 is odd, so the low byte takes 256 different values before it repeats: 7, 98, 189, 24
      // and so on. The size equals the tune's, so the contents alone are wrong.
      garbage[i] = static_cast<std::uint8_t>(i * 91 + 7);
    }
    constexpr std::uint32_t kRoom = 1000;
    std::unique_ptr<support::FileSizeLimit> limit;
    // Start-up closes "f.m" once after writing it and once after loading it, so the count tells
    // the watcher which gap between the steps it is in.
    int closes = 0;
    const std::string name = c.name;
    if (name == "read-only f.m") stage.PutScratchFile(old_file, true);
    if (name == "disk full") {
      if (stage.on_host()) {
        limit = std::make_unique<support::FileSizeLimit>(kRoom);
      } else {
        stage.disk().SetCapacity(kRoom);
      }
    }
    stage.watcher = [&](std::string_view op, int) {
      if (op != "close") return;
      ++closes;
      // Between writing and loading.
      if (closes == 1 && name == "removed before loading") stage.RemoveScratchFile();
      if (closes == 1 && name == "replaced by garbage") stage.PutScratchFile(garbage);
      // Between loading and erasing.
      if (closes == 2 && name == "read-only before erasing") stage.PutScratchFile(tune, true);
    };
    bool played = false;
    const int code = stage.machine().Run([&] {
      stage.intro().StartUp();
      played = true;
    });
    limit.reset();
    // A failing start-up ends the program inside Run and does not come back to the lambda, so the
    // flag stays false.
    EXPECT_FALSE(played);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(stage.machine().standard_output(), c.output);
    EXPECT_EQ(stage.Mode(), pc::kModeText);
    EXPECT_FALSE(stage.sound().started()) << "shut down before the report";
    EXPECT_EQ(stage.sound().ever_started(), c.sound_ever_started)
        << (c.sound_ever_started ? "the kit started" : "before any sound starts");
    std::optional<Bytes> left;
    switch (c.left) {
      case Left::kUnchanged:
        left = old_file;
        break;
      case Left::kPartial:
        left = Bytes(tune.begin(), tune.begin() + kRoom);
        break;
      // An empty optional equals what ScratchFile returns when there is no file.
      case Left::kAbsent:
        break;
      case Left::kGarbage:
        left = garbage;
        break;
      case Left::kTune:
        left = tune;
        break;
    }
    EXPECT_EQ(stage.ScratchFile(), left);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MusicFailures, ::testing::Values(true, false), BackendName);

// Needs the host directory, where the name can be a real link. Rewriting through the link would
// empty its target, so the run has to end with error 5 before anything is written.
TEST(MusicFailures, SymbolicLinkNamedLikeTheScratchFileIsRefused) {
  Stage stage(/*on_host=*/true);
  const auto target = stage.dir() / "precious.txt";
  std::ofstream(target) << "do not touch";
  fs::create_symlink(target, stage.dir() / "f.m");
  const int code = stage.machine().Run([&] { stage.intro().StartUp(); });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(stage.machine().standard_output(), "Runtime error 005 at Rewrite(f.m).\n");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "do not touch");
  EXPECT_TRUE(fs::is_symlink(stage.dir() / "f.m")) << "the link is left alone too";
  EXPECT_FALSE(stage.sound().ever_started()) << "the kit never started";
}

}  // namespace
