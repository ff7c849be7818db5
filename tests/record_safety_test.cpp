// What a recording leaves on disk whatever happens: what stood at its paths
// is replaced only by a finished recording, a failure removes only what the
// recorder made, and every ending signal finishes the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "host/record/media_files.h"
#include "host/record/recorder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// A second of a mode 13h screen whose pixels change on every refresh.
void ChangingScreen(pc::Machine& pc) {
  pc.SetVideoMode(pc::kModeGraphics);
  std::vector<std::uint8_t> pixels(pc::kScreenBytes);
  for (int frame = 0; pc.Now() < 1'000'000'000; ++frame) {
    for (int i = 0; i < pc::kScreenBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i + frame);
    pc.WriteVideo(0, pixels.data(), pixels.size());
    const std::uint64_t until = pc.Now() + pc::kFramePeriodNs;
    while (pc.Now() < until) pc.In(0x3DA);
  }
}

class RecordSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("relief-safety-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The names in the test's directory, so that a file left under a temporary
  // name shows.
  std::set<std::string> Entries(const fs::path& sub = {}) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  int Record(const std::vector<std::string>& names, std::string& message) {
    host::RecordOptions options;
    for (const auto& name : names) options.outputs.push_back((dir_ / name).string());
    options.progress = false;
    options.size = {32, 24};
    testing::internal::CaptureStderr();
    pc::Machine* recorded = nullptr;
    const int code = host::RunRecorder(
        options, [&] { ChangingScreen(*recorded); },
        [&](pc::SimMachine& machine, host::AudioSink&) { recorded = &machine; });
    message = testing::internal::GetCapturedStderr();
    return code;
  }

  fs::path dir_;
};

TEST_F(RecordSafety, AFailedRecordingLeavesWhatStoodAtItsPaths) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> outputs;
    const char* message;
  } cases[] = {
      {"a good file given with an output that cannot be made",
       [](const fs::path&) {},
       {"keep.wav", "no/such/dir/x.y4m"},
       "No such file"},
      {"an empty directory at a file's path",
       [](const fs::path& dir) { fs::create_directory(dir / "empty.wav"); },
       {"keep.wav", "empty.wav"},
       "Is a directory"},
      {"a planted link in the frames' directory",
       [](const fs::path& dir) {
         fs::create_directory(dir / "frames");
         fs::create_symlink("../keep.wav", dir / "frames" / "000005.png");
       },
       {"frames/"},
       "not empty"},
      {"a file at the frames' path", [](const fs::path&) {}, {"keep.wav/"}, "Not a directory"},
      {"a link to nothing at the frames' path",
       [](const fs::path& dir) { fs::create_symlink("no/such/dir", dir / "frames"); },
       {"frames/"},
       "a link to a directory that does not exist"},
      {"a full device met on the way",
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "full.y4m"); },
       {"keep.wav", "full.y4m"},
       "No space left"},
      {"new frames beside a full device",
       [](const fs::path& dir) { fs::create_symlink("/dev/full", dir / "full.y4m"); },
       {"new/frames/", "full.y4m"},
       "No space left"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WriteFile(dir_ / "keep.wav", "the user's own");
    c.make(dir_);
    const std::set<std::string> before = Entries();
    std::string message;
    EXPECT_EQ(Record(c.outputs, message), 2);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(Entries(), before) << "nothing made is left, nothing there is removed";
    EXPECT_EQ(ReadFile(dir_ / "keep.wav"), "the user's own");
    if (fs::is_directory(dir_ / "frames")) {
      EXPECT_TRUE(fs::is_symlink(dir_ / "frames" / "000005.png")) << "the planted link stays";
    }
  }
}

// An encoder that takes everything and then fails: the other outputs were
// complete, and still replace nothing. What the encoder said is summed up in
// the report's one line, with the output's own name.
TEST_F(RecordSafety, AnOutputThatFailsAtTheEndLeavesEveryPathAsItWas) {
  const struct {
    const char* name;
    const char* ending;  // of the encoder's script, after it has taken its input
    std::string message;
  } cases[] = {
      {"an exit status", "exit 1", "ffmpeg failed (exit status 1)"},
      {"its own lines, the last naming the file",
       "for n in 1 2 3; do echo \"line $n\" >&2; done\n"
       "eval echo \"Error closing file \\${$#}: No space left on device\" >&2; exit 1",
       "ffmpeg failed (exit status 1): Error closing file " + (dir_ / "x.mp4").string() +
           ": No space left on device"},
      {"success with nothing written", "exit 0", "ffmpeg ended without writing anything"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    WriteFile(dir_ / "bin" / "ffmpeg", std::string("#!/bin/sh\n/bin/cat <&3 >/dev/null & "
                                                   "/bin/cat <&4 >/dev/null; wait\n") +
                                           c.ending + "\n");
    fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
    WriteFile(dir_ / "keep.wav", "the user's own");
    WriteFile(dir_ / "keep.y4m", "the user's own");
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", (dir_ / "bin").c_str(), 1);
    std::string message;
    const int code = Record({"keep.wav", "keep.y4m", "frames/", "x.mp4"}, message);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(code, 2);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.find(".relief-"), std::string::npos) << "no temporary name: " << message;
    EXPECT_EQ(ReadFile(dir_ / "keep.wav"), "the user's own");
    EXPECT_EQ(ReadFile(dir_ / "keep.y4m"), "the user's own");
    EXPECT_EQ(Entries(), (std::set<std::string>{"bin", "keep.wav", "keep.y4m"}));
  }
}

// Root too, who could write it: the file's mode says it is not to be written.
TEST_F(RecordSafety, AFileThatItsOwnerMayNotWriteIsNotReplaced) {
  WriteFile(dir_ / "locked.wav", "read only");
  fs::permissions(dir_ / "locked.wav", fs::perms::owner_read);
  std::string message;
  EXPECT_EQ(Record({"locked.wav"}, message), 2);
  EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(dir_ / "locked.wav"), "read only");
  EXPECT_EQ(Entries(), (std::set<std::string>{"locked.wav"}));
}

TEST_F(RecordSafety, AFinishedRecordingReplacesTheNameAndNotWhatOtherNamesHold) {
  WriteFile(dir_ / "old.wav", "the user's own");
  chmod((dir_ / "old.wav").c_str(), 0640);
  fs::create_hard_link(dir_ / "old.wav", dir_ / "other-name.wav");
  WriteFile(dir_ / "target.y4m", "the link's target");
  fs::create_symlink("target.y4m", dir_ / "link.y4m");
  std::string message;
  ASSERT_EQ(Record({"old.wav", "link.y4m"}, message), 0) << message;
  EXPECT_EQ(ReadFile(dir_ / "old.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(fs::status(dir_ / "old.wav").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the replaced file's mode is kept";
  EXPECT_EQ(ReadFile(dir_ / "other-name.wav"), "the user's own") << "the hard link's other name";
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.y4m")) << "the link stays a link";
  EXPECT_EQ(ReadFile(dir_ / "target.y4m").substr(0, 9), "YUV4MPEG2");
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"link.y4m", "old.wav", "other-name.wav", "target.y4m"}));
}

TEST_F(RecordSafety, AFifoIsWrittenInPlaceAndFramesGoIntoANewOrEmptyDirectory) {
  ASSERT_EQ(mkfifo((dir_ / "pipe.y4m").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);
  fs::create_directory(dir_ / "empty");
  std::string through_pipe, sound;
  std::thread reader([&] { through_pipe = ReadFile(dir_ / "pipe.y4m"); });
  std::thread sound_reader([&] { sound = ReadFile(dir_ / "pipe.wav"); });
  std::string message;
  const int code = Record({"pipe.y4m", "pipe.wav", "empty/", "made/for/frames/"}, message);
  reader.join();
  sound_reader.join();
  ASSERT_EQ(code, 0) << message;
  // A pipe's reader is not told the length: the header says "to the end".
  ASSERT_GT(sound.size(), host::kWavHeaderBytes + 40'000u);
  EXPECT_EQ(U32At(sound, 40), 0xFFFFFFFFu - 36);
  EXPECT_EQ(fs::status(dir_ / "pipe.wav").type(), fs::file_type::fifo);
  const std::size_t header = host::Y4mHeader(32, 24).size();
  const std::size_t frame = 6 + 32 * 24 * 3;
  EXPECT_GT(through_pipe.size(), header + 60 * frame);
  EXPECT_EQ((through_pipe.size() - header) % frame, 0u);
  EXPECT_EQ(fs::status(dir_ / "pipe.y4m").type(), fs::file_type::fifo);
  const auto frames = Entries("empty");
  EXPECT_EQ(frames, Entries("made/for/frames"));
  EXPECT_EQ(frames.size(), (through_pipe.size() - header) / frame) << "a PNG a frame";
  EXPECT_EQ(*frames.begin(), "000000.png");
}

// The real program, started in the test's directory with some of its limits
// lowered; its standard error is kept.
struct Child {
  pid_t pid = -1;
  std::string Stderr(const fs::path& dir) const { return ReadFile(dir / ".stderr"); }
};

// The real program with a hook run in the child before it starts (limits,
// signals left ignored, a directory removed under it).
Child StartWith(const fs::path& dir, const std::vector<std::string>& args,
                const std::function<void()>& in_child) {
  std::vector<std::string> argv = {RELIEF_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string err = (dir / ".stderr").string();
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open("/dev/null", O_WRONLY);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(error, 2);
    close(out);
    close(error);
    in_child();
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return child;
}

Child StartRelief(const fs::path& dir, const std::vector<std::string>& args, int files_limit = 0,
                  long size_limit = 0) {
  return StartWith(dir, args, [files_limit, size_limit] {
    if (files_limit) {
      const rlimit limit{static_cast<rlim_t>(files_limit), static_cast<rlim_t>(files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (size_limit) {
      const rlimit limit{static_cast<rlim_t>(size_limit), static_cast<rlim_t>(size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
  });
}

// The exit code as a shell gives it: 128 + the signal for one that killed it.
int Wait(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads n bytes, or to the end.
std::size_t ReadSome(int fd, std::size_t n) {
  std::vector<char> buffer(1 << 16);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, buffer.data(), std::min(buffer.size(), n - got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// A recording held at a FIFO that the test reads, so that each signal comes
// in the middle of the show.
class RecordSignals : public RecordSafety {
 protected:
  Child StartHeld(const std::string& size = "16x12") {
    mkfifo((dir_ / "held.y4m").c_str(), 0600);
    Child child = StartRelief(dir_, {"--record", "s.wav", "--record", "s.y4m", "--record",
                                     "held.y4m", "--record-size", size});
    fifo_ = open((dir_ / "held.y4m").c_str(), O_RDONLY | O_CLOEXEC);
    return child;
  }
  int fifo_ = -1;
};

TEST_F(RecordSignals, EveryEndingSignalFinishesTheFilesAndExitsWith128AndTheSignal) {
  for (const int signal :
       {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Child child = StartHeld();
    ASSERT_GE(fifo_, 0);
    const std::size_t frame = 6 + 16 * 12 * 3;
    ASSERT_EQ(ReadSome(fifo_, 200 * frame), 200 * frame) << "the recording is under way";
    kill(child.pid, signal);
    const std::size_t rest = ReadSome(fifo_, ~std::size_t{0});
    close(fifo_);
    EXPECT_EQ(Wait(child), 128 + signal) << child.Stderr(dir_);
    EXPECT_LT(rest, 5000 * frame) << "ended well before the show's end";
    const std::string wav = ReadFile(dir_ / "s.wav");
    ASSERT_GT(wav.size(), host::kWavHeaderBytes);
    EXPECT_EQ(U32At(wav, 4), wav.size() - 8) << "the RIFF size";
    EXPECT_EQ(U32At(wav, 40), wav.size() - host::kWavHeaderBytes) << "the data size";
    const std::string y4m = ReadFile(dir_ / "s.y4m");
    const std::size_t header = host::Y4mHeader(16, 12).size();
    EXPECT_EQ((y4m.size() - header) % frame, 0u) << "whole frames";
    EXPECT_EQ(Entries(), (std::set<std::string>{".stderr", "held.y4m", "s.wav", "s.y4m"}));
  }
}

TEST_F(RecordSignals, ASecondSignalEndsAtOnceAndRemovesWhatIsUnfinished) {
  // Frames larger than the FIFO holds, which is not read from the signal on:
  // the recorder stays in its ending.
  const Child child = StartHeld("640x480");
  ASSERT_GE(fifo_, 0);
  ASSERT_EQ(ReadSome(fifo_, 10'000'000), 10'000'000u);
  kill(child.pid, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child.pid, SIGTERM);
  close(fifo_);
  EXPECT_EQ(Wait(child), 128 + SIGTERM);
  EXPECT_EQ(Entries(), (std::set<std::string>{".stderr", "held.y4m"}));
}

TEST_F(RecordSignals, LimitsEndWithOneLineAndLeaveNothing) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int files;
    long bytes;
    const char* message;
  } cases[] = {
      {"a file-size limit", {"--record", "x.wav"}, 0, 10'240, "File too large"},
      {"too few descriptors", {"--record", "x.mp4"}, 6, 0, "Too many open files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime tests whether memory can be read through a pipe
    // of its own, and with no descriptor left it reports a bad object where
    // there is none.
    if (c.files != 0) continue;
#endif
    const Child child = StartRelief(dir_, c.args, c.files, c.bytes);
    EXPECT_EQ(Wait(child), 2);
    const std::string message = child.Stderr(dir_);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(Entries(), (std::set<std::string>{".stderr"}));
  }
}

// --- What stands at the paths, held against runs that do not record the
// whole show, outputs that are one file, and users of the same machine.

namespace fresh {

// The exit code, or -1 when the child is still running after timeout; then it
// is killed.
int WaitAtMost(const Child& child, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > until) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace fresh

TEST_F(RecordSignals, AnInterruptedRecordingIsKeptBesideWhatStoodThere) {
  WriteFile(dir_ / "s.wav", "the user's own");
  const Child child = StartHeld();
  ASSERT_GE(fifo_, 0);
  const std::size_t frame = 6 + 16 * 12 * 3;
  ASSERT_EQ(ReadSome(fifo_, 200 * frame), 200 * frame) << "the recording is under way";
  kill(child.pid, SIGINT);
  ReadSome(fifo_, ~std::size_t{0});
  close(fifo_);
  EXPECT_EQ(Wait(child), 128 + SIGINT);
  EXPECT_EQ(ReadFile(dir_ / "s.wav"), "the user's own") << "a whole recording only replaces it";
  const std::string wav = ReadFile(dir_ / "s.partial.wav");
  ASSERT_GT(wav.size(), host::kWavHeaderBytes);
  EXPECT_EQ(U32At(wav, 40), wav.size() - host::kWavHeaderBytes) << "finished: the data size";
  EXPECT_EQ(ReadFile(dir_ / "s.y4m").substr(0, 9), "YUV4MPEG2") << "where nothing stood";
  const std::string message = child.Stderr(dir_);
  EXPECT_EQ(fresh::Lines(message), 1) << message;
  EXPECT_NE(message.find("s.partial.wav"), std::string::npos) << message;
  EXPECT_NE(message.find(" s"), std::string::npos) << "the seconds recorded: " << message;
  EXPECT_EQ(Entries(),
            (std::set<std::string>{".stderr", "held.y4m", "s.partial.wav", "s.wav", "s.y4m"}));
}

TEST_F(RecordSafety, AProgramThatFailsReplacesNothing) {
  // A read-only "f.m" in the program's DOS directory: the program ends with
  // DOS error 5 before its show is over.
  fs::create_directory(dir_ / "dos");
  WriteFile(dir_ / "dos" / "f.m", "read only");
  chmod((dir_ / "dos" / "f.m").c_str(), 0444);
  WriteFile(dir_ / "show.wav", "the user's own");
  WriteFile(dir_ / "show.y4m", "the user's own");
  const Child child =
      StartWith(dir_, {"--dos-dir", "dos", "--record", "show.wav", "--record", "show.y4m"}, [] {});
  EXPECT_EQ(fresh::WaitAtMost(child, std::chrono::seconds(60)), 5) << child.Stderr(dir_);
  EXPECT_EQ(ReadFile(dir_ / "show.wav"), "the user's own");
  EXPECT_EQ(ReadFile(dir_ / "show.y4m"), "the user's own");
  EXPECT_EQ(ReadFile(dir_ / "dos" / "f.m"), "read only");
  EXPECT_NE(child.Stderr(dir_).find("show.partial.wav"), std::string::npos) << child.Stderr(dir_);
}

TEST_F(RecordSafety, TwoNamesForOneFileAreRefusedBeforeAnythingStarts) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::string> outputs;
    const char* message = "are one file";
  } cases[] = {
      {"a link to the other, which does not exist yet",
       [](const fs::path& dir) { fs::create_symlink("a.y4m", dir / "b.wav"); },
       {"a.y4m", "b.wav"}},
      {"a link to the other, which exists",
       [](const fs::path& dir) {
         WriteFile(dir / "a.wav", "the user's own");
         fs::create_symlink("a.wav", dir / "b.wav");
       },
       {"a.wav", "b.wav"}},
      {"a hard link",
       [](const fs::path& dir) {
         WriteFile(dir / "a.wav", "the user's own");
         fs::create_hard_link(dir / "a.wav", dir / "b.wav");
       },
       {"a.wav", "b.wav"}},
      {"a linked directory on the way",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         fs::create_directory_symlink("real", dir / "via");
       },
       {"real/a.wav", "via/a.wav"}},
      {"the same name spelt two ways",
       [](const fs::path&) {},
       {"a.wav", "./x/../a.wav"},
       "given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "x");
    c.make(dir_);
    const std::set<std::string> before = Entries();
    std::string message;
    EXPECT_EQ(Record(c.outputs, message), 2);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(fresh::Lines(message), 1) << message;
    EXPECT_EQ(Entries(), before);
    if (fs::exists(dir_ / "a.wav") && !fs::is_symlink(dir_ / "a.wav")) {
      EXPECT_EQ(ReadFile(dir_ / "a.wav"), "the user's own");
    }
  }
}

// Runs as root: another user's files and links made with chown, and the
// recorder held to what the file's owner may do.
class RecordAsRoot : public RecordSafety {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to own files as another user";
    RecordSafety::SetUp();
  }
  static constexpr uid_t kOther = 65534;  // nobody
};

TEST_F(RecordAsRoot, AReplacedFileKeepsItsOwnerGroupAndMode) {
  WriteFile(dir_ / "theirs.wav", "another user's");
  ASSERT_EQ(chown((dir_ / "theirs.wav").c_str(), kOther, kOther), 0);
  chmod((dir_ / "theirs.wav").c_str(), 0604);
  std::string message;
  ASSERT_EQ(Record({"theirs.wav"}, message), 0) << message;
  struct stat info {};
  ASSERT_EQ(stat((dir_ / "theirs.wav").c_str(), &info), 0);
  EXPECT_EQ(ReadFile(dir_ / "theirs.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(info.st_uid, kOther);
  EXPECT_EQ(info.st_gid, kOther);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST_F(RecordAsRoot, ALinkInASharedDirectoryIsFollowedOnlyForItsOwnerOrTheDirectorys) {
  const struct {
    const char* name;
    uid_t directory_owner;
    uid_t link_owner;
    bool followed;
  } cases[] = {
      {"another user's link in root's shared directory", 0, kOther, false},
      {"root's own link", 0, 0, true},
      {"the directory owner's link", kOther, kOther, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "shared");
    WriteFile(dir_ / "system-file", "not to be written");
    ASSERT_EQ(chown((dir_ / "shared").c_str(), c.directory_owner, c.directory_owner), 0);
    ASSERT_EQ(chmod((dir_ / "shared").c_str(), 01777), 0);
    fs::create_symlink(dir_ / "system-file", dir_ / "shared" / "show.wav");
    ASSERT_EQ(lchown((dir_ / "shared" / "show.wav").c_str(), c.link_owner, c.link_owner), 0);
    std::string message;
    const int code = Record({"shared/show.wav"}, message);
    if (c.followed) {
      EXPECT_EQ(code, 0) << message;
      EXPECT_EQ(ReadFile(dir_ / "system-file").substr(0, 4), "RIFF");
    } else {
      EXPECT_EQ(code, 2);
      EXPECT_NE(message.find("not followed"), std::string::npos) << message;
      EXPECT_EQ(ReadFile(dir_ / "system-file"), "not to be written");
    }
    EXPECT_TRUE(fs::is_symlink(dir_ / "shared" / "show.wav"));
  }
}

TEST_F(RecordSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    mkfifo((dir_ / "held.y4m").c_str(), 0600);
    const Child child =
        StartWith(dir_, {"--record", "s.wav", "--record", "held.y4m", "--record-size", "16x12"},
                  [signal] { std::signal(signal, SIG_IGN); });
    fifo_ = open((dir_ / "held.y4m").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fifo_, 0);
    const std::size_t frame = 6 + 16 * 12 * 3;
    ASSERT_EQ(ReadSome(fifo_, 200 * frame), 200 * frame);
    kill(child.pid, signal);
    const std::size_t rest = ReadSome(fifo_, ~std::size_t{0});
    close(fifo_);
    EXPECT_EQ(fresh::WaitAtMost(child, std::chrono::seconds(120)), 0) << child.Stderr(dir_);
    EXPECT_GT(rest, 3000 * frame) << "recorded to the show's end";
  }
}

TEST_F(RecordSignals, AWaitForAReaderOrAnEncoderEndsAtTheFirstSignal) {
  fs::create_directory(dir_ / "bin");
  // An encoder that takes nothing and never ends.
  WriteFile(dir_ / "bin" / "ffmpeg", "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"a FIFO with no reader", {"--record", "nobody.y4m"}, "nobody.y4m"},
      {"an encoder that takes nothing", {"--record", "x.mp4"}, "x.mp4"},
  };
  const std::string path = (dir_ / "bin").string() + ":/usr/bin:/bin";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "nobody.y4m");
    mkfifo((dir_ / "nobody.y4m").c_str(), 0600);
    const Child child = StartWith(dir_, c.args, [&path] { setenv("PATH", path.c_str(), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child.pid, SIGTERM);
    EXPECT_EQ(fresh::WaitAtMost(child, std::chrono::seconds(30)), 128 + SIGTERM)
        << "one signal ends it: " << child.Stderr(dir_);
    const std::string message = child.Stderr(dir_);
    EXPECT_EQ(fresh::Lines(message), 1) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(Entries(), (std::set<std::string>{".stderr", "bin", "nobody.y4m"}));
  }
}

TEST_F(RecordSignals, HostLimitsEndWithOneLineAndNoAbort) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> in_child;
    int code;
    const char* message;
  } cases[] = {
    {"a removed current directory",
     {"--record", "x.wav"},
     [] {
       mkdir("gone", 0700);
       if (chdir("gone") == 0) rmdir("../gone");
     },
     2,
     "x.wav"},
#if !defined(__SANITIZE_ADDRESS__)
    {"too little memory for the frames",
     {"--record", "d.y4m", "--record-size", "8192x8192"},
     [] {
       const rlimit limit{100'000'000, 100'000'000};
       setrlimit(RLIMIT_AS, &limit);
     },
     2,
     "memory"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Child child = StartWith(dir_, c.args, c.in_child);
    EXPECT_EQ(fresh::WaitAtMost(child, std::chrono::seconds(60)), c.code) << child.Stderr(dir_);
    const std::string message = child.Stderr(dir_);
    EXPECT_EQ(fresh::Lines(message), 1) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.find("terminate"), std::string::npos) << message;
    EXPECT_EQ(Entries(), (std::set<std::string>{".stderr"}));
  }
}

TEST_F(RecordSignals, ACrashOnATinyStackRemovesWhatIsUnfinished) {
  const Child child = StartWith(dir_, {"--dos-dir", ".", "--record", "a.wav"}, [] {
    const rlimit limit{90 * 1024, 90 * 1024};
    setrlimit(RLIMIT_STACK, &limit);
  });
  const int code = fresh::WaitAtMost(child, std::chrono::seconds(60));
  EXPECT_TRUE(code == 0 || code == 128 + SIGSEGV) << code << child.Stderr(dir_);
  const std::set<std::string> left = Entries();
  EXPECT_TRUE(left == (std::set<std::string>{".stderr"}) ||
              left == (std::set<std::string>{".stderr", "a.wav"}))
      << "no temporary name and no f.m: " << testing::PrintToString(left);
}

TEST_F(RecordSafety, PathsInMessagesShowTheirControlCharacters) {
  std::string message;
  EXPECT_EQ(Record({"no\n\x1b[2Jsuch/x.wav"}, message), 2);
  EXPECT_EQ(fresh::Lines(message), 1) << message;
  EXPECT_EQ(message.find('\x1b'), std::string::npos) << message;
  EXPECT_NE(message.find("no\\n\\e[2Jsuch/x.wav"), std::string::npos) << message;
}

}  // namespace
