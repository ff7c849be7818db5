#include "support/live_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace support {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs argv in a new process; stdin from in_fd (or /dev/null), stdout and stderr
// to the given files (or /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& set,
            const std::vector<std::string>& unset, const fs::path& cwd, const fs::path& out,
            const fs::path& err, int keep_fd = -1, int in_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // In the child: only async-signal-safe work would be strictly right after a
  // fork of a threaded process; the test program has no other threads here.
  setpgid(0, 0);
  for (const std::string& name : unset) unsetenv(name.c_str());
  for (const std::string& entry : set) {
    const std::size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
  const int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
  const int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0);
  dup2(o, 1);
  dup2(e, 2);
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != keep_fd) close(fd);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

std::optional<int> WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
    if (done < 0) return -1;
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  WaitFor(pid, std::chrono::seconds(5));
}

}  // namespace

// --- Xvfb.

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!WaitFor(pid_, std::chrono::seconds(5))) Stop(pid_);
  }
}

void Xvfb::Kill(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  if (!WaitFor(pid_, std::chrono::seconds(5))) Stop(pid_);
  pid_ = -1;
}

void Xvfb::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

Xvfb::Outcome Xvfb::Start(std::string& reason) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    reason = "no pipe";
    return Outcome::kFailed;
  }
  // -displayfd: the server takes the first free display number and writes it.
  pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1280x1024x24",
                "-nolisten", "tcp", "-noreset"},
               {}, {}, {}, {}, {}, pipe_fds[1]);
  close(pipe_fds[1]);
  std::string number;
  pollfd wait_for = {pipe_fds[0], POLLIN, 0};
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && number.find('\n') == std::string::npos) {
    if (poll(&wait_for, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (number.find('\n') == std::string::npos) {
    const auto code = WaitFor(pid_, std::chrono::milliseconds(500));
    if (!code) Stop(pid_);
    pid_ = -1;
    if (code == 127) {
      reason = "Xvfb is not installed (Debian's xvfb package)";
      return Outcome::kNotInstalled;
    }
    reason = "Xvfb did not start";
    return Outcome::kFailed;
  }
  std::string display(1, ':');
  display.append(number, 0, number.find('\n'));
  display_ = std::move(display);
  return Outcome::kStarted;
}

// --- Child.

Child::~Child() {
  if (pid_ > 0 && !code_) {
    kill(-pid_, SIGKILL);
    Stop(pid_);
  }
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

bool Child::Start(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& set, const std::vector<std::string>& unset,
                  const fs::path& cwd) {
  std::string pattern = (fs::temp_directory_path() / "relief-live-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;
  dir_ = pattern;
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment = set;
  if (kAddressSanitizer) {
    // The program's own leak check stays off: at exit the system's libraries
    // behind the window (SDL, D-Bus, Mesa's driver, which SDL_Quit unloads so that
    // a report cannot even name it) still hold memory that is theirs to keep.
    // Memory errors and undefined behaviour still end it with a report; the
    // leaks of relief's own code are checked in the test program itself.
    const char* options = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + std::string(options ? options : "") +
                          (options && *options ? ":" : "") + "detect_leaks=0");
  }
  pid_ = Spawn(argv, environment, unset, cwd, dir_ / "stdout", dir_ / "stderr", -1, stdin_fd_);
  return pid_ > 0;
}

std::optional<int> Child::Wait(std::chrono::milliseconds timeout) {
  if (!code_) code_ = WaitFor(pid_, timeout);
  return code_;
}

bool Child::Running() {
  return !Wait(std::chrono::milliseconds(0));
}

void Child::Signal(int signal) {
  // Only a child that was started and has not ended: kill() with a pid of -1
  // would signal every process the test may signal.
  if (!code_ && pid_ > 0) kill(pid_, signal);
}

std::string Child::Stdout() const {
  return ReadFile(dir_ / "stdout");
}
std::string Child::Stderr() const {
  return ReadFile(dir_ / "stderr");
}

// --- The window.

// A failed request (a window gone, a capture off the screen) is the test's to
// see in what it gets back, not a reason for Xlib to end the test program.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

XWindowProbe::XWindowProbe(const std::string& display) {
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(display.c_str());
}

XWindowProbe::~XWindowProbe() {
  Disconnect();
}

void XWindowProbe::Disconnect() {
  if (display_) XCloseDisplay(display_);
  display_ = nullptr;
}

bool XWindowProbe::FindWindowOf(pid_t pid, std::chrono::milliseconds timeout) {
  const Atom pid_atom = XInternAtom(display_, "_NET_WM_PID", False);
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count);
    for (unsigned int i = 0; i < count && !window_; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data && items == 1 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
          window_ = children[i];
        }
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
    if (window_) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool XWindowProbe::Size(int& width, int& height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

bool XWindowProbe::Resize(int width, int height, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  int w = 0, h = 0;
  while (Clock::now() < end) {
    // At the top left, so that all of it is on the screen to be captured. The
    // request is made again until it holds: a window manager, or a toolkit
    // still settling its window, may put back the size the program asked for.
    XMoveResizeWindow(display_, window_, 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    XSync(display_, False);
    const auto next_request = Clock::now() + std::chrono::milliseconds(300);
    while (Clock::now() < std::min(next_request, end)) {
      if (Size(w, h) && w == width && h == height) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

Screenshot XWindowProbe::Capture() {
  Screenshot shot;
  int width = 0, height = 0;
  if (!Size(width, height)) return shot;
  XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                      image->byte_order == LSBFirst;
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = direct ? row[x] : XGetPixel(image, x, y);
      std::uint8_t* out = &shot.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
      out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
      out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}

void XWindowProbe::Close() {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window_, False, NoEventMask, &event);
  XSync(display_, False);
}

void XWindowProbe::Destroy() {
  XDestroyWindow(display_, window_);
  XSync(display_, False);
}

void XWindowProbe::KillClient() {
  XKillClient(display_, window_);
  XSync(display_, False);
}

bool XWindowProbe::Key(const std::string& display_name, const std::string& keys) {
  // The keys go to the focused window through the XTEST extension, as typed.
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
  Child xdotool;
  if (!xdotool.Start("xdotool", {"key", "--delay", "50", keys}, {"DISPLAY=" + display_name})) {
    return false;
  }
  return xdotool.Wait(std::chrono::seconds(10)) == 0;
}

std::string ReliefBinary() {
  return RELIEF_BINARY;
}

}  // namespace support
