// The faults of the real world on the real program: in a window on an X server
// of the test's own (Xvfb), with SDL's silent audio driver, in a fresh directory,
// its standard input a terminal of the test's. The PC's disk of its own, where
// the program may not write and beside another copy; the ways out from outside
// at moments all through the show, twice in a row too; "f.m" in the way on a
// directory given with --dos-dir; no audio device; and the kit's audio device
// lost while the song plays. Each takes seconds of real time.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/sdl_audio_device.h"
#include "kit/sound_kit.h"
#include "pc/memory_disk.h"
#include "show/closing.h"
#include "support/live_display.h"
#include "support/live_session.h"
#include "support/real_clock_machine.h"
#include "support/s3m_fixture.h"
#include "support/subprocess.h"
#include "support/temp_directory.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A pseudo-terminal whose far end the program gets as its standard input, in
// settings no program would leave behind by chance.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave_ < 0 || ::tcgetattr(slave_, &settings_) != 0) return;
    settings_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    settings_.c_lflag |= ISIG;
    settings_.c_cc[VMIN] = 3;
    settings_.c_cc[VTIME] = 7;
    ok_ = ::tcsetattr(slave_, TCSANOW, &settings_) == 0 && ::tcgetattr(slave_, &settings_) == 0;
  }
  ~Terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ok() const { return ok_; }
  int fd() const { return slave_; }
  // Whether the terminal is as it was set up.
  bool AsFound() const {
    termios now{};
    if (::tcgetattr(slave_, &now) != 0) return false;
    return now.c_iflag == settings_.c_iflag && now.c_oflag == settings_.c_oflag &&
           now.c_cflag == settings_.c_cflag && now.c_lflag == settings_.c_lflag &&
           std::memcmp(now.c_cc, settings_.c_cc, sizeof now.c_cc) == 0;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  termios settings_{};
  bool ok_ = false;
};

bool ProcessGroupGone(pid_t group) {
  return ::kill(-group, 0) == -1 && errno == ESRCH;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint64_t FaultSeed() {
  if (const char* text = std::getenv("RELIEF_FAULT_SEED")) return std::strtoull(text, nullptr, 10);
  return 20261222;
}

// The program on the test's display, in a fresh directory, on the test's terminal.
class LiveFaults : public support::LiveDisplayTest {
 protected:
  void SetUp() override {
    support::LiveDisplayTest::SetUp();
    if (!DisplayReady()) return;
    ASSERT_TRUE(terminal_.ok()) << "no pseudo-terminal: " << std::strerror(errno);
  }

  // The program, or another that starts it (strace, sh).
  void Start(support::Child& relief, const std::vector<std::string>& args, const fs::path& cwd,
             const std::string& audio_driver = "dummy",
             const std::string& program = support::ReliefBinary()) {
    relief.SetStandardInput(terminal_.fd());
    ASSERT_TRUE(StartOnDisplay(relief, args, cwd, audio_driver, program));
    started_ = Clock::now();
  }
  void SleepUntil(double seconds) {
    std::this_thread::sleep_until(started_ + std::chrono::duration<double>(seconds));
  }
  // What every run must leave: no process, the terminal as found.
  void ExpectNothingLeft(support::Child& relief) {
    EXPECT_TRUE(ProcessGroupGone(relief.pid())) << "no process left behind";
    EXPECT_TRUE(terminal_.AsFound()) << "the terminal is given back as found";
  }
  // The arguments with the PC's current directory on the host's disk, in disk_.
  std::vector<std::string> OnDisk(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--dos-dir", disk_.path().string()});
    return args;
  }
  // The one line that tells why the directory failed the program.
  std::string DiskFailure(const std::string& what) const {
    return "relief: cannot " + what + " f.m in " + disk_.path().string() + ": ";
  }

  Terminal terminal_;
  support::TempDirectory disk_;  // for --dos-dir
  Clock::time_point started_;
};

// --- The ways out from outside at moments of the show.

enum class Way { kWindowClosed, kSigint, kSigterm, kSigintTwice };

struct Exit {
  const char* id;
  const char* keys;  // what shortens the show to reach the moment sooner, or ""
  double from_s;     // the moment: a random time in [from_s, to_s] after the start
  double to_s;
  bool credits_shown;  // whether the program is in the credits then
  Way way;
  // Whether the PC's directory is on the host's disk (--dos-dir), where "f.m"
  // stands during the start-up.
  bool on_disk = false;
};

// With Space at 0.3 s every remaining scene runs one pass and the closing
// picture shows by about 0.5 s for 6.6 s; Escape at 1.5 s ends that wait, the
// fade to black follows until about 2.4 s and the credits until about 8 s.
const Exit kExits[] = {
    {"StartUpSigint", "", 0.0, 0.15, false, Way::kSigint, true},
    {"StartUpSigterm", "", 0.0, 0.15, false, Way::kSigterm, true},
    {"ScenesWindowClosed", "", 0.5, 3.0, false, Way::kWindowClosed},
    {"ScenesSigterm", "", 0.5, 3.0, false, Way::kSigterm},
    {"ClosingWaitSigint", "0.3:Space", 2.0, 5.0, false, Way::kSigint},
    {"FadeToBlackWindowClosed", "0.3:Space,1.5:Escape", 1.7, 2.2, false, Way::kWindowClosed},
    {"CreditsSigterm", "0.3:Space,1.5:Escape", 4.0, 7.0, true, Way::kSigterm},
    {"CreditsWindowClosed", "0.3:Space,1.5:Escape", 4.0, 7.0, true, Way::kWindowClosed},
    {"StartUpSigintTwice", "", 0.0, 0.15, false, Way::kSigintTwice, true},
    {"ScenesSigintTwice", "", 0.5, 3.0, false, Way::kSigintTwice},
    {"CreditsSigintTwice", "0.3:Space,1.5:Escape", 4.0, 7.0, true, Way::kSigintTwice},
};

void PrintTo(const Exit& exit, std::ostream* out) {
  *out << exit.id;
}

class LiveWaysOut : public LiveFaults, public ::testing::WithParamInterface<Exit> {};

TEST_P(LiveWaysOut, EndInOrder) {
  const Exit& exit = GetParam();
  std::seed_seq seed{FaultSeed(), static_cast<std::uint64_t>(std::hash<std::string>{}(exit.id))};
  std::mt19937_64 random(seed);
  const double at_s = std::uniform_real_distribution<double>(exit.from_s, exit.to_s)(random);
  std::printf("fault seed %llu (RELIEF_FAULT_SEED repeats it): %s at %.3f s\n",
              static_cast<unsigned long long>(FaultSeed()), exit.id, at_s);

  support::Child relief;
  support::XWindowProbe window(xvfb_.display());
  std::vector<std::string> args;
  if (*exit.keys) args = {"--keys", exit.keys};
  if (exit.on_disk) args = OnDisk(args);
  Start(relief, args, cwd_.path());
  int code = 0;
  switch (exit.way) {
    case Way::kWindowClosed:
      ASSERT_TRUE(window.connected());
      ASSERT_TRUE(window.FindWindowOf(relief.pid(), 15s)) << relief.Stderr();
      SleepUntil(at_s);
      ASSERT_TRUE(relief.Running()) << "the show was still on";
      window.Close();
      code = 0;
      break;
    case Way::kSigint:
    case Way::kSigterm:
      SleepUntil(at_s);
      ASSERT_TRUE(relief.Running()) << "the show was still on";
      relief.Signal(exit.way == Way::kSigint ? SIGINT : SIGTERM);
      code = exit.way == Way::kSigint ? 130 : 143;
      break;
    case Way::kSigintTwice:
      SleepUntil(at_s);
      ASSERT_TRUE(relief.Running()) << "the show was still on";
      relief.Signal(SIGINT);
      relief.Signal(SIGINT);
      code = 130;
      break;
  }
  EXPECT_EQ(relief.Wait(20s), code) << relief.Stderr();
  ExpectNothingLeft(relief);
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{}) << "nothing where it was started";
  EXPECT_EQ(Names(disk_.path()), std::set<std::string>{}) << "no f.m, nothing else either";
  if (exit.credits_shown && exit.way != Way::kSigintTwice) {
    EXPECT_NE(relief.Stdout().find(show::kCreditLine1), std::string::npos)
        << "ended in the credits, whose text screen is left on standard output";
  }
  EXPECT_EQ(relief.Stderr().find("relief:"), std::string::npos) << relief.Stderr();
}

INSTANTIATE_TEST_SUITE_P(LiveMoments, LiveWaysOut, ::testing::ValuesIn(kExits),
                         [](const ::testing::TestParamInfo<Exit>& info) {
                           return std::string(info.param.id);
                         });

// --- The PC's disk of its own: nothing is written where the program starts.

// Makes dir read-only to this process and its children, to root too: a
// read-only bind mount in a mount namespace of the test's own; without root,
// its mode. False with the reason when it cannot be had.
bool MakeReadOnly(const fs::path& dir, std::string& reason) {
  if (::geteuid() != 0) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    return true;
  }
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
      ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    reason = std::string("no read-only mount can be made: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void UndoReadOnly(const fs::path& dir) {
  if (::geteuid() == 0) {
    ::umount2(dir.c_str(), MNT_DETACH);
  } else {
    fs::permissions(dir, fs::perms::owner_all);
  }
}

TEST_F(LiveFaults, WhereNothingMayBeWrittenItPlaysToTheCredits) {
  std::string reason;
  if (!MakeReadOnly(cwd_.path(), reason)) GTEST_SKIP() << reason;
  EXPECT_NE(::mkdir((cwd_ / "probe").c_str(), 0755), 0) << "the directory is read-only";
  support::Child relief;
  Start(relief, {"--keys", "0.3:Space,1.5:Escape"}, cwd_.path());
  EXPECT_EQ(relief.Wait(60s), 0) << relief.Stderr();
  EXPECT_NE(relief.Stdout().find(show::kCreditLine2), std::string::npos) << relief.Stdout();
  EXPECT_EQ(relief.Stderr(), "");
  ExpectNothingLeft(relief);
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
  UndoReadOnly(cwd_.path());
}

// Two copies started at once in one directory each write, load and erase their
// own "f.m", and the directory sees none of it.
TEST_F(LiveFaults, TwoCopiesAtOnceNeverMeetAndTheDirectoryIsUntouched) {
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0) << std::strerror(errno);
  ASSERT_GE(::inotify_add_watch(watch, cwd_.path().c_str(),
                                IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_TO | IN_ATTRIB),
            0)
      << std::strerror(errno);
  support::Child first, second;
  Start(first, {"--frames", "140"}, cwd_.path());
  Start(second, {"--frames", "140"}, cwd_.path());
  SleepUntil(0.5);
  EXPECT_TRUE(first.Running() && second.Running()) << "the two ran at the same time";
  EXPECT_EQ(first.Wait(30s), 0) << first.Stderr();
  EXPECT_EQ(second.Wait(30s), 0) << second.Stderr();
  ExpectNothingLeft(first);
  ExpectNothingLeft(second);
  char events[4096];
  EXPECT_EQ(::read(watch, events, sizeof events), -1) << "no change in the directory";
  EXPECT_EQ(errno, EAGAIN);
  ::close(watch);
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

// --- "f.m" in the way, on the host's own file system.

struct FileFault {
  const char* id;
  void (*arrange)(const fs::path& dir);
  void (*check)(const fs::path& dir);
  const char* reason;  // why the directory failed the program, as the user is told
};

const std::string kPrecious = "a file of the user's";

const FileFault kFileFaults[] = {
    {"ReadOnly",
     [](const fs::path& dir) {
       std::ofstream(dir / "f.m") << kPrecious;
       fs::permissions(dir / "f.m", fs::perms::owner_read | fs::perms::group_read);
     },
     [](const fs::path& dir) {
       EXPECT_EQ(ReadFile(dir / "f.m"), kPrecious);
       EXPECT_EQ(Names(dir), std::set<std::string>{"f.m"});
     },
     "the file is read-only"},
    {"SymbolicLink",
     [](const fs::path& dir) {
       std::ofstream(dir / "precious.txt") << kPrecious;
       fs::create_symlink("precious.txt", dir / "f.m");
     },
     [](const fs::path& dir) {
       EXPECT_TRUE(fs::is_symlink(dir / "f.m"));
       EXPECT_EQ(ReadFile(dir / "precious.txt"), kPrecious);
       EXPECT_EQ(Names(dir), (std::set<std::string>{"f.m", "precious.txt"}));
     },
     "it is a symbolic link, not a plain file"},
    {"Directory", [](const fs::path& dir) { fs::create_directory(dir / "f.m"); },
     [](const fs::path& dir) { EXPECT_TRUE(fs::is_directory(dir / "f.m")); },
     "it is a directory, not a plain file"},
    {"Fifo", [](const fs::path& dir) { ASSERT_EQ(::mkfifo((dir / "f.m").c_str(), 0644), 0); },
     [](const fs::path& dir) { EXPECT_TRUE(fs::is_fifo(dir / "f.m")); },
     "it is a FIFO, not a plain file"},
};

void PrintTo(const FileFault& fault, std::ostream* out) {
  *out << fault.id;
}

class LiveScratchFile : public LiveFaults, public ::testing::WithParamInterface<FileFault> {};

TEST_P(LiveScratchFile, InTheWayEndsWithAccessDenied) {
  const FileFault& fault = GetParam();
  fault.arrange(disk_.path());
  support::Child relief;
  Start(relief, OnDisk({}), cwd_.path());
  ASSERT_EQ(relief.Wait(20s), 5) << "no hang; " << relief.Stderr();
  EXPECT_EQ(relief.Stdout(), "Runtime error 005 at Rewrite(f.m).\n");
  EXPECT_EQ(relief.Stderr(), DiskFailure("create") + fault.reason + "\n");
  ExpectNothingLeft(relief);
  fault.check(disk_.path());
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LiveInTheWay, LiveScratchFile, ::testing::ValuesIn(kFileFaults),
                         [](const ::testing::TestParamInfo<FileFault>& info) {
                           return std::string(info.param.id);
                         });

// --- Signals at the scratch file's moments.

// The process that pid started, found through /proc.
pid_t ChildOf(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), {});
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(text.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      fields >> state >> parent;
      if (parent == pid) return static_cast<pid_t>(std::stoi(name));
    }
    std::this_thread::sleep_for(5ms);
  }
  return -1;
}

// Where the program stands with its scratch file, as the disk shows it.
enum class Moment { kCreated, kWritten, kEmptied };

struct SignalAt {
  const char* id;
  int signal;
  Moment moment;
  bool twice;
  int code;  // the exit code
};

// Each ending signal at one of the moments, a second signal, and the two that
// do not end the program (its frames then run to their end).
const SignalAt kSignalsAt[] = {
    {"HupCreated", SIGHUP, Moment::kCreated, false, 128 + SIGHUP},
    {"QuitWritten", SIGQUIT, Moment::kWritten, false, 128 + SIGQUIT},
    {"Usr1Emptied", SIGUSR1, Moment::kEmptied, false, 128 + SIGUSR1},
    {"Usr1Created", SIGUSR1, Moment::kCreated, false, 128 + SIGUSR1},
    {"Usr2Written", SIGUSR2, Moment::kWritten, false, 128 + SIGUSR2},
    {"AlrmEmptied", SIGALRM, Moment::kEmptied, false, 128 + SIGALRM},
    {"AlrmWritten", SIGALRM, Moment::kWritten, false, 128 + SIGALRM},
    {"VtalrmCreated", SIGVTALRM, Moment::kCreated, false, 128 + SIGVTALRM},
    {"ProfWritten", SIGPROF, Moment::kWritten, false, 128 + SIGPROF},
    {"XcpuEmptied", SIGXCPU, Moment::kEmptied, false, 128 + SIGXCPU},
    {"TrapCreated", SIGTRAP, Moment::kCreated, false, 128 + SIGTRAP},
    {"SysWritten", SIGSYS, Moment::kWritten, false, 128 + SIGSYS},
    {"TermEmptied", SIGTERM, Moment::kEmptied, false, 128 + SIGTERM},
    {"IntWritten", SIGINT, Moment::kWritten, false, 128 + SIGINT},
    {"TermTwiceWritten", SIGTERM, Moment::kWritten, true, 128 + SIGTERM},
    {"HupTwiceCreated", SIGHUP, Moment::kCreated, true, 128 + SIGHUP},
    {"PipeWritten", SIGPIPE, Moment::kWritten, false, 0},
    {"XfszCreated", SIGXFSZ, Moment::kCreated, false, 0},
};

void PrintTo(const SignalAt& row, std::ostream* out) {
  *out << row.id;
}

class LiveSignalsAtScratchMoments : public LiveFaults,
                                    public ::testing::WithParamInterface<SignalAt> {};

// strace holds the program for 400 ms after each call that names "f.m", so that
// the test sees each moment on the disk and signals the program there.
TEST_P(LiveSignalsAtScratchMoments, EndInOrder) {
  const SignalAt& row = GetParam();
  if (!subprocess::Available("strace")) GTEST_SKIP() << "strace is missing";
  support::Child strace;
  Start(strace,
        {"-f", "-qq", "-o", "/dev/null", "-P", "f.m", "-e", "inject=all:delay_exit=400000",
         support::ReliefBinary(), "--dos-dir", disk_.path().string(), "--frames", "20"},
        cwd_.path(), "dummy", "strace");
  const pid_t relief = ChildOf(strace.pid(), 10s);
  ASSERT_GT(relief, 0) << strace.Stderr();
  const fs::path scratch = disk_ / "f.m";
  const std::uintmax_t tune_size = support::TheTune().size();
  bool written = false;
  bool signalled = false;
  const auto end = Clock::now() + 15s;
  while (!signalled && strace.Running() && Clock::now() < end) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(scratch, error);
    if (!error) {
      written = written || size == tune_size;
      const Moment now = size == tune_size ? Moment::kWritten
                         : written         ? Moment::kEmptied
                                           : Moment::kCreated;
      if (size == 0 || size == tune_size) {
        if (now == row.moment) {
          ::kill(relief, row.signal);
          if (row.twice) ::kill(relief, row.signal);
          signalled = true;
        }
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(signalled) << "the moment was not seen; " << strace.Stderr();
  EXPECT_EQ(strace.Wait(20s), row.code) << strace.Stderr();
  ExpectNothingLeft(strace);
  EXPECT_EQ(Names(disk_.path()), std::set<std::string>{}) << "no f.m, nothing else either";
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LiveScratchMoments, LiveSignalsAtScratchMoments,
                         ::testing::ValuesIn(kSignalsAt),
                         [](const ::testing::TestParamInfo<SignalAt>& info) {
                           return std::string(info.param.id);
                         });

// --- "f.m" that is someone else's, replaced rather than written through.

TEST_F(LiveFaults, AHardLinkNamedFmIsReplacedAndItsOtherNameKeepsItsBytes) {
  std::ofstream(disk_ / "precious.txt") << kPrecious;
  fs::create_hard_link(disk_ / "precious.txt", disk_ / "f.m");
  support::Child relief;
  Start(relief, OnDisk({"--frames", "5"}), cwd_.path());
  ASSERT_EQ(relief.Wait(20s), 0) << relief.Stderr();
  ExpectNothingLeft(relief);
  EXPECT_EQ(Names(disk_.path()), std::set<std::string>{"precious.txt"}) << "f.m made and erased";
  EXPECT_EQ(ReadFile(disk_ / "precious.txt"), kPrecious);
}

// --- The display lost under the window, in the credits or before them, and
// whichever thread of the program meets the loss first: a closed window.

struct DisplayLoss {
  const char* id;
  double at_s;  // into the show
  void (*lose)(support::XWindowProbe& window, support::Xvfb& server);
};

const DisplayLoss kDisplayLosses[] = {
    {"WindowDestroyed", 5.0,
     [](support::XWindowProbe& window, support::Xvfb&) { window.Destroy(); }},
    {"ConnectionKilled", 5.0,
     [](support::XWindowProbe& window, support::Xvfb&) { window.KillClient(); }},
    {"ServerTerminatedInThePictures", 1.0,
     [](support::XWindowProbe& window, support::Xvfb& server) {
       window.Disconnect();
       server.Kill(SIGTERM);
     }},
    {"ServerKilledInTheClosingPicture", 3.5,
     [](support::XWindowProbe& window, support::Xvfb& server) {
       window.Disconnect();
       server.Kill(SIGKILL);
     }},
    {"ServerKilledInTheCredits", 5.0,
     [](support::XWindowProbe& window, support::Xvfb& server) {
       window.Disconnect();
       server.Kill(SIGKILL);
     }},
};

void PrintTo(const DisplayLoss& loss, std::ostream* out) {
  *out << loss.id;
}

class LiveDisplayLost : public LiveFaults, public ::testing::WithParamInterface<DisplayLoss> {};

TEST_P(LiveDisplayLost, EndsAsAClosedWindowWithTheCredits) {
  support::Child relief;
  support::XWindowProbe window(xvfb_.display());
  ASSERT_TRUE(window.connected());
  Start(relief, {"--keys", "0.3:Space,1.5:Escape"}, cwd_.path());
  ASSERT_TRUE(window.FindWindowOf(relief.pid(), 15s)) << relief.Stderr();
  SleepUntil(GetParam().at_s);
  ASSERT_TRUE(relief.Running()) << "the show was still on";
  GetParam().lose(window, xvfb_);
  EXPECT_EQ(relief.Wait(20s), 0) << relief.Stderr();
  ExpectNothingLeft(relief);
  EXPECT_NE(relief.Stdout().find(show::kCreditLine1), std::string::npos) << relief.Stdout();
  EXPECT_EQ(relief.Stderr().find("terminate"), std::string::npos) << relief.Stderr();
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

// A stopped X server holds the window's calls to it: the first ending signal
// still ends the program, a few seconds later, as it says.
TEST_F(LiveFaults, AStoppedXServerDoesNotHoldTheWayOut) {
  support::Child relief;
  {
    support::XWindowProbe window(xvfb_.display());
    ASSERT_TRUE(window.connected());
    Start(relief, {"--keys", "0.3:Space,1.5:Escape"}, cwd_.path());
    ASSERT_TRUE(window.FindWindowOf(relief.pid(), 15s)) << relief.Stderr();
  }
  SleepUntil(2.0);
  ASSERT_TRUE(relief.Running()) << "the show was still on";
  xvfb_.Signal(SIGSTOP);
  std::this_thread::sleep_for(200ms);
  relief.Signal(SIGTERM);
  const auto code = relief.Wait(20s);
  xvfb_.Signal(SIGCONT);
  EXPECT_EQ(code, 128 + SIGTERM) << relief.Stderr();
  ExpectNothingLeft(relief);
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(LiveDisplayLosses, LiveDisplayLost, ::testing::ValuesIn(kDisplayLosses),
                         [](const ::testing::TestParamInfo<DisplayLoss>& info) {
                           return std::string(info.param.id);
                         });

// --- Limits and a directory that has gone, through the shell that sets them.

TEST_F(LiveFaults, AFileSizeLimitMakesAShortWriteErrorAndLeavesThePartWritten) {
  support::Child relief;
  Start(relief,
        {"-c", "ulimit -f 10 && exec \"$0\" --dos-dir \"$1\"", support::ReliefBinary(),
         disk_.path().string()},
        cwd_.path(), "dummy", "sh");
  // The shell's blocks are of 512 or 1024 bytes.
  EXPECT_EQ(relief.Wait(20s), 101) << relief.Stderr();
  EXPECT_EQ(relief.Stdout(), "Runtime error 101 at BlockWrite(f.m).\n");
  EXPECT_EQ(relief.Stderr(), DiskFailure("write") + "the file size limit is reached\n");
  ExpectNothingLeft(relief);
  const auto tune = support::TheTune();
  const std::string left = ReadFile(disk_ / "f.m");
  EXPECT_TRUE(left.size() == 5120u || left.size() == 10240u)
      << left.size() << " bytes: the part within the limit, as after a full disk";
  EXPECT_TRUE(std::equal(left.begin(), left.end(), tune.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
}

// Limits on the address space, from the window's renderer to the threads: the
// window is drawn by SDL's software renderer, or the program says in one line
// that it cannot start.
TEST_F(LiveFaults, AnAddressSpaceLimitShowsTheWindowOrEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
  const struct {
    const char* kilobytes;
    int code;
    const char* stderr_starts;
  } limits[] = {{"2000000", 0, ""},
                {"1000000", 0, ""},
                {"300000", 0, ""},
                {"30000", 2, "relief: the show cannot be started: "}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(std::string("ulimit -v ") + limit.kilobytes);
    support::Child relief;
    Start(relief,
          {"-c", std::string("ulimit -v ") + limit.kilobytes + " && exec \"$0\" --frames 30",
           support::ReliefBinary()},
          cwd_.path(), "dummy", "sh");
    EXPECT_EQ(relief.Wait(30s), limit.code) << relief.Stderr();
    const std::string err = relief.Stderr();
    EXPECT_EQ(err.substr(0, std::strlen(limit.stderr_starts)), limit.stderr_starts) << err;
    EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ExpectNothingLeft(relief);
    EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
  }
}

// Started where a shell stood in a directory since removed: the PC's own disk
// does not need it; as --dos-dir it is refused before anything starts.
TEST_F(LiveFaults, ARemovedCurrentDirectoryIsNoDiskButNoHindrance) {
  const struct {
    const char* args;
    int code;
    const char* standard_error;
  } cases[] = {
      {"--frames 5", 0, ""},
      {"--frames 5 --dos-dir .", 2,
       "relief: --dos-dir: '.' has been removed (see relief --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const fs::path gone = cwd_ / "gone";
    fs::create_directory(gone);
    support::Child relief;
    Start(relief,
          {"-c", std::string("cd \"$1\" && rmdir \"$1\" && exec \"$0\" ") + c.args,
           support::ReliefBinary(), gone.string()},
          cwd_.path(), "dummy", "sh");
    EXPECT_EQ(relief.Wait(20s), c.code) << relief.Stderr();
    EXPECT_EQ(relief.Stderr(), c.standard_error);
    EXPECT_EQ(relief.Stdout(), "");
    ExpectNothingLeft(relief);
  }
}

// A real full disk under the program: a tmpfs of two pages, in a mount
// namespace of this process's own that the program inherits.
TEST_F(LiveFaults, FullDiskEndsWithAShortWriteAndLeavesThePartWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  if (::unshare(CLONE_NEWNS) != 0) {
    GTEST_SKIP() << "no private mount namespace: " << std::strerror(errno);
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
  }
  support::TempDirectory disk;
  if (::mount("relief-test", disk.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=8k,mode=0755") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted: " << std::strerror(errno);
  }
  support::Child relief;
  Start(relief, {"--dos-dir", disk.path().string()}, cwd_.path());
  EXPECT_EQ(relief.Wait(20s), 101) << relief.Stderr();
  EXPECT_EQ(relief.Stdout(), "Runtime error 101 at BlockWrite(f.m).\n");
  EXPECT_EQ(relief.Stderr(),
            "relief: cannot write f.m in " + disk.path().string() + ": no space left on device\n");
  ExpectNothingLeft(relief);
  const auto tune = support::TheTune();
  const std::string left = ReadFile(disk.path() / "f.m");
  EXPECT_EQ(left.size(), 8192u) << "the part that fitted, as the program's own failure leaves it";
  EXPECT_TRUE(std::equal(left.begin(), left.end(), tune.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  ::umount2(disk.path().c_str(), MNT_DETACH);
}

// No audio device at all: the show plays silently, on the machine's clock, to
// its end, after one line that says so.
TEST_F(LiveFaults, NoAudioDevicePlaysSilentlyToTheCredits) {
  support::Child relief;
  Start(relief, {"--keys", "0.3:Space,1.5:Escape"}, cwd_.path(), "no-such-audio-driver");
  ASSERT_EQ(relief.Wait(60s), 0) << relief.Stderr();
  EXPECT_NE(relief.Stdout().find(show::kCreditLine2), std::string::npos) << relief.Stdout();
  EXPECT_EQ(relief.Stderr(),
            "relief: no sound device can be opened (Audio target 'no-such-audio-driver' not "
            "available); the intro plays silently\n");
  ExpectNothingLeft(relief);
  EXPECT_EQ(Names(cwd_.path()), std::set<std::string>{});
}

// --- The audio device lost while the song plays.

// SDL's disk driver writes what it plays to a file; when a write fails, SDL takes
// the device for lost and goes on calling the kit at the device's pace with
// nowhere to play to. A file size limit makes that happen a second into the song.
TEST(LiveFaultsOfSound, AudioDeviceLostMidSongKeepsTheSongsPace) {
  support::TempDirectory dir;
  const fs::path output = dir / "played.raw";
  ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  // 441 frames a callback: the driver sleeps exactly 10 ms between them.
  constexpr int kFrames = 441;
  constexpr rlim_t kOneSecondBytes = 44'100 * 4;
  support::FileSizeLimit limit(kOneSecondBytes);

  support::RealClockMachine machine;
  auto disk = std::make_unique<pc::MemoryDisk>();
  disk->Put("f.m", support::SongFixture());
  machine.SetFiles(std::move(disk));
  kit::AudioDeviceSettings audio;
  audio.driver = "disk";
  audio.buffer_frames = kFrames;
  kit::SoundKit sound(machine, kit::OpenAudioDevice(audio).device);

  struct Change {
    Clock::time_point at;
    kit::SongPlace place;
  };
  std::vector<Change> changes;
  const int code = machine.Run([&] {
    sound.SetSoundDefaults();
    sound.StartSoundSystem();
    auto module = sound.LoadModuleFile("f.m", kit::ModulePlayer::kS3m);
    const auto started = Clock::now();
    sound.StartPlayback(module, 0);
    kit::SongPlace last = sound.QuerySongPlace();
    changes.push_back({started, last});
    while (Clock::now() - started < 3s) {
      const kit::SongPlace place = sound.QuerySongPlace();
      if (place != last) changes.push_back({Clock::now(), place});
      last = place;
      std::this_thread::sleep_for(200us);
    }
    sound.StopPlayback(module);
    sound.ReleaseModule(module);
    sound.StopSoundSystem();
  });
  ::unsetenv("SDL_DISKAUDIOFILE");
  ASSERT_EQ(code, 0) << machine.standard_output();
  EXPECT_EQ(sound.device_kind(), kit::DeviceKind::kAudio);
  EXPECT_LE(fs::file_size(output), kOneSecondBytes) << "the device was lost at the limit";

  // Every row in order, over the second in which the device played and the two
  // after it was lost.
  constexpr double kRowMs = 5 * 2500.0 / 136;
  ASSERT_GE(changes.size(), 25u);
  for (std::size_t i = 1; i < changes.size(); ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    EXPECT_EQ(changes[i].place.position, 0);
    EXPECT_EQ(changes[i].place.row, changes[i - 1].place.row + 1) << "none skipped";
  }
  const auto ms = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
  };
  // The rows of the last second and a half, all after the loss.
  std::size_t from = 0;
  while (from < changes.size() && ms(changes[0].at, changes[from].at) < 1500) ++from;
  ASSERT_LT(from + 5, changes.size());
  const double per_row = ms(changes[from].at, changes.back().at) /
                         (changes.back().place.row - changes[from].place.row);
  std::printf("after the audio device was lost: %.3f ms a row (the song's %.3f ms)\n", per_row,
              kRowMs);
  EXPECT_NEAR(per_row, kRowMs, kRowMs * 0.05) << "the song goes on at its pace";
}

}  // namespace
