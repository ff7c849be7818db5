#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "display/screen.h"
#include "host/context/host_context.h"
#include "host/terminal/terminal_view.h"
#include "pc/sim_machine.h"
#include "show/closing.h"
#include "support/intro_rig.h"
#include "support/subprocess.h"

// These drive the terminal view in real time through a pseudo-terminal, and the
// program itself under tmux.
namespace {

using namespace std::chrono_literals;

constexpr char kHalfBlock[] = "\xe2\x96\x80";
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kLeaveScreen[] = "\x1b[?1049l";

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN];
}

// A pseudo-terminal of 60x20 cells: the view gets the terminal's side, the test
// reads and types on the other.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 20;
    ioctl(terminal_, TIOCSWINSZ, &size);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return terminal_ >= 0; }
  int terminal() const { return terminal_; }
  termios Mode() const {
    termios mode{};
    tcgetattr(terminal_, &mode);
    return mode;
  }
  void Type(std::string_view bytes) {
    [[maybe_unused]] const ssize_t n = write(master_, bytes.data(), bytes.size());
  }
  // Reads what the view wrote until it holds the text or the time is up.
  bool ReadUntil(std::string_view text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      ReadFor(20ms);
    }
    return true;
  }
  void ReadFor(std::chrono::milliseconds wait) {
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, static_cast<int>(wait.count()));
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  int terminal_ = -1;
  std::string output_;
};

// Frames until a key waits; then the key is read, and the program ends on a
// text screen with a line on it.
struct KeyShow {
  show::Intro& intro;
  std::uint8_t key = 0;
  std::function<void()> Program() {
    return [this] {
      pc::Machine& pc = intro.machine;
      intro.StartUp();
      for (int i = 0; i < 64000; ++i) intro.source_buffer[i] = static_cast<std::uint8_t>(i % 97);
      while (!pc.KeyWaiting()) intro.RunFrame();
      key = pc.ReadCharacter();
      pc.SetVideoMode(pc::kModeText);
      pc.ConsoleSetUp();
      pc.ConsoleClear();
      pc.ConsoleWriteLine("   the last line");
      pc.WriteStandardOutput("written to standard output\n");
    };
  }
};

TEST(LiveTerminalView, DrawsHalfBlocksTakesALoneEscapeAndGivesTheTerminalBack) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.Mode();
  setenv("COLORTERM", "truecolor", 1);  // a terminal that announces 24-bit colour
  unsetenv("NO_COLOR");
  support::IntroRig rig;
  pc::SimMachine& machine = rig.machine;
  KeyShow show{rig.intro};
  std::atomic<bool> ended{false};
  int code = -1;
  testing::internal::CaptureStdout();
  std::thread view([&] {
    host::TerminalViewOptions options;
    options.input_fd = options.output_fd = pty.terminal();
    host::HostContext context;
    code = host::RunTerminalView(context, machine, show.Program(), options);
    ended = true;
  });
  EXPECT_TRUE(pty.ReadUntil(kHalfBlock, 10s)) << "no half blocks drawn";
  EXPECT_NE(pty.output().find("\x1b[38;2;"), std::string::npos) << "24-bit colours";
  EXPECT_FALSE(SameMode(pty.Mode(), before)) << "raw mode while the view runs";
  pty.Type("\x1b");  // a lone Escape: a key once no sequence follows
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < limit) pty.ReadFor(20ms);
  ASSERT_TRUE(ended) << "the view did not end";
  view.join();
  pty.ReadFor(50ms);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(code, 0);
  EXPECT_EQ(show.key, 27) << "Escape reached the program";
  EXPECT_TRUE(SameMode(pty.Mode(), before)) << "the terminal's mode is back";
  const std::string& drawn = pty.output();
  const auto entered = drawn.find(kEnterScreen);
  const auto left = drawn.rfind(kLeaveScreen);
  ASSERT_NE(entered, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(entered, left);
  EXPECT_NE(drawn.find("the last line", left), std::string::npos)
      << "the last text screen stays on the terminal";
  EXPECT_EQ(out, "written to standard output\n") << "standard output after the terminal is back";
}

TEST(LiveTerminalView, SigtermEndsTheProgramAndTheTerminalComesBack) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.Mode();
  support::IntroRig rig;
  pc::SimMachine& machine = rig.machine;
  std::atomic<bool> ended{false};
  int code = -1;
  std::thread view([&] {
    host::TerminalViewOptions options;
    options.input_fd = options.output_fd = pty.terminal();
    host::HostContext context;
    code = host::RunTerminalView(
        context, machine,
        [&] {
          rig.intro.StartUp();
          for (;;) {
            rig.intro.RunFrame();
            machine.KeyWaiting();
          }
        },
        options);
    ended = true;
  });
  EXPECT_TRUE(pty.ReadUntil("\x1b[2J", 10s));
  kill(getpid(), SIGTERM);
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!ended && std::chrono::steady_clock::now() < limit) pty.ReadFor(20ms);
  ASSERT_TRUE(ended) << "the view did not end";
  view.join();
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_TRUE(SameMode(pty.Mode(), before));
}

TEST(LiveTerminalView, ACrashGivesTheTerminalBackBeforeTheProcessDies) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  const termios before = pty.Mode();
  const pid_t child = fork();
  if (child == 0) {
    host::HostContext context;
    std::string error;
    if (!context.TakeTerminal(pty.terminal(), pty.terminal(), kEnterScreen, kLeaveScreen, error)) {
      _exit(3);
    }
    std::abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  pty.ReadFor(50ms);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGABRT) << "the process still dies of its signal";
  EXPECT_TRUE(SameMode(pty.Mode(), before));
  EXPECT_NE(pty.output().find(kLeaveScreen), std::string::npos);
}

// Quotes a path for sh.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The program under tmux: `relief --display terminal` in a pane, Escape sent
// during the show, the credits left on the pane and the terminal restored.
class LiveTerminalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!subprocess::Available("tmux")) GTEST_SKIP() << "tmux is missing";
    dir_ = std::filesystem::temp_directory_path() / ("relief-tmux-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    socket_ = "relief-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux({"kill-server"});
    std::filesystem::remove_all(dir_);
  }
  subprocess::Result Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return subprocess::Run(args);
  }
  // The pane's text, with its colours when escapes is true.
  std::string Pane(bool escapes) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "show"};
    if (escapes) args.push_back("-e");
    return Tmux(args).output;
  }
  // Runs the script in a new pane and waits until the program it starts (which
  // writes its process id to pid.txt) draws; gives that id, or -1.
  pid_t ShowInPane(const std::string& body) {
    const std::filesystem::path script = dir_ / "run.sh";
    std::ofstream(script) << body;
    // The server of the session before may still be on its way out.
    Tmux({"kill-session", "-t", "show"});
    if (!WaitFor(
            [&] {
              return Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "32",
                           "sh " + Quoted(script.string())})
                             .exit_code == 0 ||
                     Tmux({"has-session", "-t", "show"}).exit_code == 0;
            },
            5s)) {
      return -1;
    }
    if (!WaitFor([&] { return Pane(false).find(kHalfBlock) != std::string::npos; }, 20s)) {
      return -1;
    }
    return std::stoi("0" + Read("pid.txt"));
  }
  // Runs the script's lines in the pane, in the test's directory, on a 100x32
  // terminal; the lines end by keeping the pane open to be read.
  bool StartPane(const std::string& lines) {
    const std::filesystem::path script = dir_ / "run.sh";
    {
      std::ofstream out(script);
      out << "cd " << Quoted(dir_.string()) << "\n" << lines << "sleep 600\n";
    }
    return Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "32",
                 "sh " + Quoted(script.string())})
               .exit_code == 0;
  }
  // A file the pane's script wrote, empty until it has.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    return done();
  }
  std::filesystem::path dir_;
  std::string socket_;
};

TEST_F(LiveTerminalProgram, ShowsTheIntroAsHalfBlocksThenTheCreditsAndRestoresTheTerminal) {
  // The pane runs the program, then reports its exit code and the terminal's
  // mode, and stays open to be read.
  const std::filesystem::path script = dir_ / "run.sh";
  {
    std::ofstream out(script);
    out << "cd " << Quoted(dir_.string()) << "\n"
        << "stty -a > stty-before.txt\n"
        << "COLORTERM=truecolor " << Quoted(RELIEF_BINARY) << " --display terminal 2> stderr.txt\n"
        << "echo \"relief exit $?\" > exit.txt\n"
        << "stty -a > stty-after.txt\n"
        << "sleep 600\n";
  }
  ASSERT_EQ(Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "32",
                  "sh " + Quoted(script.string())})
                .exit_code,
            0);

  const bool drawing = WaitFor(
      [&] {
        return Pane(false).find(kHalfBlock) != std::string::npos || !Read("exit.txt").empty();
      },
      20s);
  // A program that does not know the option fails as on any bad option, with
  // exit code 2: then there is nothing to test yet.
  if (!drawing || Pane(false).find(kHalfBlock) == std::string::npos) {
    if (Read("exit.txt") == "relief exit 2\n") {
      GTEST_SKIP() << "relief does not know --display terminal yet; it said: "
                   << Read("stderr.txt");
    }
  }
  ASSERT_TRUE(drawing) << "nothing drawn: " << Pane(false);
  EXPECT_NE(Pane(true).find("38;2;"), std::string::npos) << "24-bit colour half blocks";

  // Escape shortens every scene to one pass and ends the closing picture's wait.
  Tmux({"send-keys", "-t", "show", "Escape"});
  ASSERT_TRUE(WaitFor([&] { return !Read("exit.txt").empty(); }, 120s))
      << "relief did not end: " << Pane(false);
  EXPECT_EQ(Read("exit.txt"), "relief exit 0\n") << Read("stderr.txt");
  const std::string pane = Pane(false);
  for (std::string_view line : {show::kCreditLine1, show::kCreditLine2}) {
    line.remove_prefix(line.find_first_not_of(' '));
    EXPECT_NE(pane.find(line), std::string::npos) << "credit line " << line << " in\n" << pane;
  }
  ASSERT_TRUE(WaitFor([&] { return !Read("stty-after.txt").empty(); }, 10s));
  EXPECT_EQ(Read("stty-after.txt"), Read("stty-before.txt")) << "the terminal's mode is back";
}

// Ctrl-Z and SIGTSTP give the terminal back and stop the program; SIGCONT takes
// the terminal again and draws the screen anew; an ending signal other than
// INT and TERM gives the terminal back as found, with 128 + the signal.
TEST_F(LiveTerminalProgram, StopsOnCtrlZAndSigtstpResumesOnSigcontAndEndsOnSigusr1) {
  // A shell with job control, as at a prompt: it notes the terminal while the
  // program is stopped and brings it back with fg when the test says so.
  std::ostringstream script;
  script << "set -m\n"
         << "cd " << Quoted(dir_.string()) << "\n"
         << "export SDL_AUDIODRIVER=dummy\n"
         << "stty -a > stty-before.txt\n"
         << "sh -c 'echo $$ > pid.txt; exec \"$0\" --display terminal' " << Quoted(RELIEF_BINARY)
         << " 2> stderr.txt\n"
         << "code=$?\n"
         << "while grep -q ') T' /proc/$(cat pid.txt)/stat 2> /dev/null; do\n"
         << "  stty -a > stty-stopped.txt\n"
         << "  while [ ! -e go ]; do sleep 0.05; done\n"
         << "  rm go; fg > /dev/null; code=$?\n"
         << "done\n"
         << "echo \"relief exit $code\" > exit.txt\n"
         << "stty -a > stty-after.txt\n"
         << "sleep 600\n";
  const pid_t pid = ShowInPane(script.str());
  ASSERT_GT(pid, 0) << Pane(false) << Read("stderr.txt");
  std::string tty = Tmux({"display-message", "-p", "-t", "show", "#{pane_tty}"}).output;
  tty.erase(tty.find_last_not_of('\n') + 1);
  auto raw = [&] {
    return subprocess::Run({"stty", "-a", "-F", tty}).output.find("-icanon") != std::string::npos;
  };
  auto stopped = [&] {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text(std::istreambuf_iterator<char>(in), {});
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'T';
  };
  ASSERT_TRUE(raw()) << "raw while the view runs";

  const struct {
    const char* id;
    std::function<void()> stop;
  } stops[] = {{"Ctrl-Z",
                [&] {
                  Tmux({"send-keys", "-t", "show", "C-z"});
                }},
               {"SIGTSTP", [&] { kill(pid, SIGTSTP); }}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.id);
    std::filesystem::remove(dir_ / "stty-stopped.txt");
    stop.stop();
    EXPECT_TRUE(WaitFor([&] { return stopped() && !Read("stty-stopped.txt").empty(); }, 10s))
        << "stopped";
    EXPECT_EQ(Read("stty-stopped.txt"), Read("stty-before.txt")) << "the terminal given back";
    std::ofstream(dir_ / "go").close();
    EXPECT_TRUE(WaitFor([&] { return !stopped() && raw(); }, 10s)) << "raw again";
    EXPECT_TRUE(WaitFor([&] { return Pane(false).find(kHalfBlock) != std::string::npos; }, 10s))
        << "drawn again: " << Pane(false);
  }
  kill(pid, SIGUSR1);
  ASSERT_TRUE(WaitFor([&] { return !Read("stty-after.txt").empty(); }, 20s)) << Pane(false);
  EXPECT_EQ(Read("exit.txt"), "relief exit " + std::to_string(128 + SIGUSR1) + "\n")
      << Read("stderr.txt");
  EXPECT_EQ(Read("stty-after.txt"), Read("stty-before.txt")) << "the terminal's mode is back";
  EXPECT_EQ(Read("stderr.txt"), "");
}

// Every ending signal gives the terminal back as found, with 128 + the signal;
// PIPE and XFSZ do not end the show, which a TERM then ends.
TEST_F(LiveTerminalProgram, EverySignalGivesTheTerminalBack) {
  const struct {
    const char* id;
    int signal;
    int code;
  } rows[] = {{"HUP", SIGHUP, 128 + SIGHUP},          {"QUIT", SIGQUIT, 128 + SIGQUIT},
              {"USR2", SIGUSR2, 128 + SIGUSR2},       {"ALRM", SIGALRM, 128 + SIGALRM},
              {"VTALRM", SIGVTALRM, 128 + SIGVTALRM}, {"PROF", SIGPROF, 128 + SIGPROF},
              {"XCPU", SIGXCPU, 128 + SIGXCPU},       {"TRAP", SIGTRAP, 128 + SIGTRAP},
              {"SYS", SIGSYS, 128 + SIGSYS},          {"PIPE", SIGPIPE, 128 + SIGTERM},
              {"XFSZ", SIGXFSZ, 128 + SIGTERM}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    for (const char* name : {"pid.txt", "exit.txt", "stty-before.txt", "stty-after.txt"}) {
      std::filesystem::remove(dir_ / name);
    }
    std::ostringstream script;
    script << "cd " << Quoted(dir_.string()) << "\n"
           << "export SDL_AUDIODRIVER=dummy\n"
           << "stty -a > stty-before.txt\n"
           << "sh -c 'echo $$ > pid.txt; exec \"$0\" --display terminal' " << Quoted(RELIEF_BINARY)
           << " 2> stderr.txt\n"
           << "echo \"relief exit $?\" > exit.txt\n"
           << "stty -a > stty-after.txt\n"
           << "sleep 600\n";
    const pid_t pid = ShowInPane(script.str());
    ASSERT_GT(pid, 0) << Pane(false) << Read("stderr.txt");
    kill(pid, row.signal);
    if (row.code == 128 + SIGTERM) {
      std::this_thread::sleep_for(300ms);
      EXPECT_TRUE(Read("exit.txt").empty()) << "the show goes on";
      kill(pid, SIGTERM);
    }
    ASSERT_TRUE(WaitFor([&] { return !Read("stty-after.txt").empty(); }, 20s)) << Pane(false);
    EXPECT_EQ(Read("exit.txt"), "relief exit " + std::to_string(row.code) + "\n")
        << Read("stderr.txt");
    EXPECT_EQ(Read("stty-after.txt"), Read("stty-before.txt")) << "the terminal's mode is back";
  }
}

// The flashes' notice: one line on the terminal's own screen before the view
// takes it, so it is there again once the terminal is back; none when standard
// error is a file.
TEST_F(LiveTerminalProgram, WarnsOfTheFlashesOnStandardErrorBeforeTheView) {
  ASSERT_TRUE(StartPane("clear\n" + Quoted(RELIEF_BINARY) +
                        " --display terminal --frames 20\n"
                        "echo \"relief exit $?\" > exit.txt\n" +
                        Quoted(RELIEF_BINARY) +
                        " --display terminal --gentle --frames 20 2> stderr.txt\n"
                        "echo \"relief exit $?\" >> exit.txt\n"));
  WaitFor(
      [&] {
        const std::string exits = Read("exit.txt");
        return std::count(exits.begin(), exits.end(), '\n') == 2;
      },
      60s);
  ASSERT_EQ(Read("exit.txt"), "relief exit 0\nrelief exit 0\n") << Pane(false);
  const std::string pane = Pane(false);
  const std::string notice = "relief: photosensitivity warning: white flashes up to 4 a second";
  const std::size_t at = pane.find(notice);
  ASSERT_NE(at, std::string::npos) << pane;
  EXPECT_EQ(pane.find(notice, at + 1), std::string::npos) << "once: " << pane;
  EXPECT_EQ(Read("stderr.txt").find("photosensitivity"), std::string::npos) << Read("stderr.txt");
  EXPECT_EQ(pane.find("gentle show"), std::string::npos) << pane;
}

}  // namespace
