// What a recording leaves on disk whatever happens: what stood at its paths
// is replaced only by a finished recording, a failure removes only what the
// recorder made, and every ending signal finishes the files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "host/record/media_files.h"
#include "host/record/recorder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. On a FIFO this waits for a writer and
// returns only when the last writer has closed it.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the file held is cut away first, and the stream is closed by the end of the statement, so a
// reader may follow at once.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Reads a little-endian number, highest byte first: 24 00 00 00 gives 36. The caller makes sure
// that four bytes are there from the given place.
std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// A second of a mode 13h screen whose pixels change on every refresh.
void ChangingScreen(pc::Machine& pc) {
  // The second is measured on the simulated clock. Each pixel goes up by one from frame to frame,
  // modulo 256, so no two neighbouring frames are equal. The wait at the end of a frame relies on
  // the port reads to move that clock on.
  pc.SetVideoMode(pc::kModeGraphics);
  std::vector<std::uint8_t> pixels(pc::kScreenBytes);
  for (int frame = 0; pc.Now() < 1'000'000'000; ++frame) {
    for (int i = 0; i < pc::kScreenBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i + frame);
    pc.WriteVideo(0, pixels.data(), pixels.size());
    const std::uint64_t until = pc.Now() + pc::kFramePeriodNs;
    while (pc.Now() < until) pc.In(0x3DA);
  }
}

// Each test works in a directory of its own, named after the process and the test, so that test
// programs running side by side do not meet. Most checks compare its whole listing, which also
// catches files the recorder forgot.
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
    // Only one level is listed, and links appear under their own names without being followed. The
    // set is sorted, so its first entry is the lowest frame number.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / sub)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Runs the recorder inside the test process and returns its exit code, with its standard error
  // in message. A slash at the end of a name survives the joining of the paths and asks for a
  // directory of PNG frames.
  int Record(const std::vector<std::string>& names, std::string& message) {
    host::RecordOptions options;
    for (const auto& name : names) options.outputs.push_back((dir_ / name).string());
    options.progress = false;
    options.size = {32, 24};
    testing::internal::CaptureStderr();
    // The second callback fills this in and the first one uses it, so the recorder has to hand
    // over its machine before it starts the show.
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
  // Each row prepares the directory with make, then records to outputs and expects message within
  // the error. The /dev/full rows get past opening, since that device refuses only writes, so they
  // fail once the recording has begun.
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
         // The link leads from the name of the sixth frame to keep.wav, so a recorder that wrote
         // its frames here would overwrite the user's file through it.
         fs::create_directory(dir / "frames");
         fs::create_symlink("../keep.wav", dir / "frames" / "000005.png");
       },
       {"frames/"},
       "not empty"},
      {"a file at the frames' path", [](const fs::path&) {}, {"keep.wav/"}, "Not a directory"},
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
    // Taken after make, so that what the row itself set up counts as present before the recording.
    const std::set<std::string> before = Entries();
    std::string message;
    EXPECT_EQ(Record(c.outputs, message), 2);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // One newline means one line of error, even where several outputs were asked for.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(Entries(), before) << "nothing made is left, nothing there is removed";
    EXPECT_EQ(ReadFile(dir_ / "keep.wav"), "the user's own");
    // The listing does not look inside frames/, so the link in it needs a check of its own.
    if (before.count("frames")) {
      EXPECT_TRUE(fs::is_symlink(dir_ / "frames" / "000005.png")) << "the planted link stays";
    }
  }
}

// An encoder that takes everything and then fails: the other outputs were
// complete, and still replace nothing.
TEST_F(RecordSafety, AnOutputThatFailsAtTheEndLeavesEveryPathAsItWas) {
  fs::create_directory(dir_ / "bin");
  WriteFile(dir_ / "bin" / "ffmpeg",
            "#!/bin/sh\n/bin/cat <&3 >/dev/null & /bin/cat <&4 >/dev/null; wait; exit 1\n");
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
  EXPECT_NE(message.find("ffmpeg failed"), std::string::npos) << message;
  EXPECT_EQ(ReadFile(dir_ / "keep.wav"), "the user's own");
  EXPECT_EQ(ReadFile(dir_ / "keep.y4m"), "the user's own");
  EXPECT_EQ(Entries(), (std::set<std::string>{"bin", "keep.wav", "keep.y4m"}));
}

TEST_F(RecordSafety, AFileThatItsOwnerMayNotWriteIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  WriteFile(dir_ / "locked.wav", "read only");
  // The directory stays writable, so renaming a new file over this one would succeed. The refusal
  // has to come from looking at the file's own permissions.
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
  // Both names share one file. Writing into it would change other-name.wav too, while putting a
  // new file under old.wav leaves the old contents to the other name.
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
  // The readers start before the recording because opening a FIFO for writing normally waits for a
  // reader. Their strings may be looked at only after the joins.
  std::thread reader([&] { through_pipe = ReadFile(dir_ / "pipe.y4m"); });
  std::thread sound_reader([&] { sound = ReadFile(dir_ / "pipe.wav"); });
  std::string message;
  const int code = Record({"pipe.y4m", "pipe.wav", "empty/", "made/for/frames/"}, message);
  reader.join();
  sound_reader.join();
  ASSERT_EQ(code, 0) << message;
  // A pipe's reader is not told the length: the header says "to the end".
  ASSERT_GT(sound.size(), host::kWavHeaderBytes + 40'000u);
  // The data size is 36 below the largest 32-bit number because the RIFF size counts 36 header
  // bytes more than the data, and so comes to exactly 0xFFFFFFFF.
  EXPECT_EQ(U32At(sound, 40), 0xFFFFFFFFu - 36);
  EXPECT_EQ(fs::status(dir_ / "pipe.wav").type(), fs::file_type::fifo);
  const std::size_t header = host::Y4mHeader(32, 24).size();
  // A frame is the six bytes of "FRAME" and its newline, then three full planes: 6 + 2304 = 2310
  // bytes here.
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
  // Complete only once the child has ended, so call it after Wait.
  std::string Stderr(const fs::path& dir) const { return ReadFile(dir / ".stderr"); }
};

// Returns as soon as the child is forked, and the caller must Wait for it. A limit of 0 leaves
// that limit as it is.
Child StartRelief(const fs::path& dir, const std::vector<std::string>& args, int files_limit = 0,
                  long size_limit = 0) {
  std::vector<std::string> argv = {RELIEF_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers lead into argv's strings, so argv must not change after this. The null at the end
  // is what execv stops at.
  std::vector<char*> pointers;
  for (auto& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string err = (dir / ".stderr").string();
  Child child;
  child.pid = fork();
  // The child leaves by _exit, never by return or exit: otherwise it would go on running the tests
  // as a second copy and flush output buffered by the parent.
  if (child.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int out = open("/dev/null", O_WRONLY);
    const int error = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(error, 2);
    close(out);
    close(error);
    // Set after the redirections, which need descriptors themselves. A limit of 6 allows the
    // numbers 0 to 5, so three remain beside the standard streams. The hard limit is lowered too,
    // so an ordinary user's program cannot raise it again.
    if (files_limit) {
      const rlimit limit{static_cast<rlim_t>(files_limit), static_cast<rlim_t>(files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (size_limit) {
      // A write past this size raises SIGXFSZ, which kills by default. Only a program that ignores
      // or handles it sees the error "File too large" and can still exit with 2.
      const rlimit limit{static_cast<rlim_t>(size_limit), static_cast<rlim_t>(size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return child;
}

// The exit code as a shell gives it: 128 + the signal for one that killed it.
int Wait(const Child& child) {
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by SIGTERM, which is 15, gives 143, and so does a plain exit with code 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads n bytes, or to the end.
std::size_t ReadSome(int fd, std::size_t n) {
  std::vector<char> buffer(1 << 16);
  std::size_t got = 0;
  while (got < n) {
    // Never asks for more than is still wanted, so the bytes after the first n stay in the pipe.
    // The data is dropped and only counted; a count below n means that the writer closed or the
    // read failed.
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
    // The open waits until the recorder opens the other end, so the program is running when this
    // returns. From then on it can get ahead of the test only by what the pipe holds.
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
    // That is 200 times 582, or 116,400 bytes.
    ASSERT_EQ(ReadSome(fifo_, 200 * frame), 200 * frame) << "the recording is under way";
    kill(child.pid, signal);
    // Reading on to the end lets a recorder blocked on the full pipe write its last frames and
    // finish; the end comes when it closes the FIFO.
    const std::size_t rest = ReadSome(fifo_, ~std::size_t{0});
    close(fifo_);
    EXPECT_EQ(Wait(child), 128 + signal) << child.Stderr(dir_);
    EXPECT_LT(rest, 5000 * frame) << "ended well before the show's end";
    const std::string wav = ReadFile(dir_ / "s.wav");
    ASSERT_GT(wav.size(), host::kWavHeaderBytes);
    // The RIFF size leaves out the first eight bytes, the tag and the size itself; the data size
    // leaves out the whole header.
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
  // A frame is 921,606 bytes, so this stops inside the eleventh. What is left of that frame is
  // more than a pipe's usual 64 KiB, and the recorder stays blocked in it.
  ASSERT_EQ(ReadSome(fifo_, 10'000'000), 10'000'000u);
  kill(child.pid, SIGTERM);
  // Two pending signals of the same kind merge into one, so the first must be taken before the
  // second is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(child.pid, SIGTERM);
  // Closed only after the second signal: without a reader the blocked write would fail and the
  // recorder could end for that reason instead.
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
    // Even the partly written output is gone; .stderr is the test's own.
    EXPECT_EQ(Entries(), (std::set<std::string>{".stderr"}));
  }
}

}  // namespace
