#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Xlib's display connection.
struct _XDisplay;

// What the Live tests of the window need: an X server of their own (Xvfb on a
// free display), the real program started on it, and a look at its window
// through Xlib as a user's desktop would have it.
namespace support {

// An Xvfb server on a display number that it chooses itself. Ends with it.
class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  enum class Outcome { kStarted, kNotInstalled, kFailed };
  // Starts the server; with the reason when it does not start.
  Outcome Start(std::string& reason);
  const std::string& display() const { return display_; }
  // Ends the server with a signal, as a crash or a shutdown of the desktop
  // would, and waits for it to go.
  void Kill(int signal);
  // Sends the server a signal that does not end it (STOP, CONT).
  void Signal(int signal);

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A program run as a child process with its output in files.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Runs path with args, the environment changed by set ("NAME=value") and
  // unset (names), in directory cwd when given.
  bool Start(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& set, const std::vector<std::string>& unset = {},
             const std::filesystem::path& cwd = {});
  // The program's standard input for the next Start (a terminal, say) instead of
  // /dev/null; the caller keeps the descriptor.
  void SetStandardInput(int fd) { stdin_fd_ = fd; }
  // The exit code (128 + N for a death by signal N); nothing when the program
  // is still running after the timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int signal);
  pid_t pid() const { return pid_; }
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> code_;
  std::filesystem::path dir_;
  int stdin_fd_ = -1;
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// A connection to an X display and the top-level window of one process on it.
class XWindowProbe {
 public:
  explicit XWindowProbe(const std::string& display);
  ~XWindowProbe();
  XWindowProbe(const XWindowProbe&) = delete;
  XWindowProbe& operator=(const XWindowProbe&) = delete;

  bool connected() const { return display_ != nullptr; }
  // Waits until a mapped top-level window of that process shows.
  bool FindWindowOf(pid_t pid, std::chrono::milliseconds timeout);
  bool Size(int& width, int& height);
  // Resizes the window as a window manager would, and waits for it to take.
  bool Resize(int width, int height, std::chrono::milliseconds timeout);
  Screenshot Capture();
  // Asks the window to close, as its close button does (WM_DELETE_WINDOW).
  void Close();
  // What another client may do: destroy the window, or end its owner's
  // connection to the display (XKillClient).
  void Destroy();
  void KillClient();
  // Types a key by its X name ("F11", "space", "alt+Return") with xdotool.
  bool Key(const std::string& display_name, const std::string& keys);

  // Closes the probe's own connection, before the server goes.
  void Disconnect();

 private:
  ::_XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};

// The path of the program under test.
std::string ReliefBinary();

}  // namespace support
