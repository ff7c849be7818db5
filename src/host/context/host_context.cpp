#include "host/context/host_context.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

namespace host {
namespace {

// --- What a signal handler may touch: lock-free atomics and plain data
// written before the handlers could read it.

std::mutex install_mutex;
int contexts = 0;

std::atomic<int> ending_signal{0};
std::atomic<bool> suspend_requested{false};
// How long the orderly way out may take after the first ending signal; 0 for
// as long as it takes.
std::atomic<unsigned> ending_grace_s{0};
std::atomic<bool> continued{false};
// Set while Suspend stops the process itself: the CONT that follows is its own.
std::atomic<bool> stopping_itself{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
int wake_pipe[2] = {-1, -1};

// The terminal the process was started from, as found.
int found_fd = -1;
termios found_terminal{};
std::atomic<bool> terminal_found{false};

// The terminal a view has taken: its descriptors, its state before, and the
// bytes that leave the view's screen.
int view_in = -1;
int view_out = -1;
termios view_before{};
termios view_mode{};
char view_enter[64];
std::size_t view_enter_size = 0;
char view_leave[64];
std::size_t view_leave_size = 0;
std::atomic<bool> view_taken{false};

// The files that must not outlive the process.
std::atomic<pc::DosFiles*> machine_files{nullptr};
static_assert(std::atomic<pc::DosFiles*>::is_always_lock_free);
// A host's own removals, see SetForcedCleanUpHook.
std::atomic<void (*)()> forced_hook{nullptr};

// Ask the program to end; a second one ends the process.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS,  SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct sigaction previous_actions[NSIG];
std::vector<int> handled_signals;

void Wake() {
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = write(wake_pipe[1], "x", 1);
  errno = saved;
}

void WriteNow(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Sets a terminal's mode whether or not the process is in its foreground:
// from the background the kernel sends TTOU for it, which, caught, would make
// the call start again for ever; blocked, it lets the call go through. Safe in
// a signal handler.
void SetModeNow(int fd, const termios& mode) {
  sigset_t ttou, before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  tcsetattr(fd, TCSANOW, &mode);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The view's terminal as it was before the view, then the process's terminal
// as found. Safe in a signal handler.
void RestoreTerminalNow() {
  if (view_taken.exchange(false)) {
    SetModeNow(view_in, view_before);
    WriteNow(view_out, view_leave, view_leave_size);
  }
  if (terminal_found.load()) {
    termios now{};
    if (tcgetattr(found_fd, &now) == 0 && std::memcmp(&now, &found_terminal, sizeof now) != 0) {
      SetModeNow(found_fd, found_terminal);
    }
  }
}

// Stops the process as the default of signal_number would, until a CONT.
void StopItself(int signal_number) {
  stopping_itself.store(true);
  struct sigaction stop {
  }, mine{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(signal_number, &stop, &mine);
  kill(getpid(), signal_number);
  sigaction(signal_number, &mine, nullptr);
  stopping_itself.store(false);
}

extern "C" void OnEndingSignal(int signal_number) {
  int none = 0;
  if (ending_signal.compare_exchange_strong(none, signal_number)) {
    if (const unsigned grace = ending_grace_s.load()) alarm(grace);
    Wake();
    return;
  }
  // A second one while the first one's orderly way out runs: the process ends
  // now, giving back first what would outlive it. The alarm of an orderly way
  // out that took too long ends it as the first signal would have.
  const bool overdue = signal_number == SIGALRM && ending_grace_s.load() != 0;
  HostContext::ForcedCleanUp();
  _exit(HostContext::ExitCodeFor(overdue ? ending_signal.load() : signal_number));
}

extern "C" void OnCrash(int signal_number) {
  static constexpr char kWord[] = "relief: crashed; unfinished files removed\n";
  WriteNow(STDERR_FILENO, kWord, sizeof kWord - 1);
  HostContext::ForcedCleanUp();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Delivered when the handler returns, or the fault happens again: the
  // process dies of its signal.
  raise(signal_number);
}

extern "C" void OnStopSignal(int) {
  suspend_requested.store(true);
  Wake();
}

extern "C" void OnContinue(int) {
  if (!stopping_itself.load()) continued.store(true);
  Wake();
}

// A write to a closed pipe then fails with EPIPE, which its writer handles.
extern "C" void OnBrokenPipe(int) {}

void Handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, &previous_actions[signal_number]);
  handled_signals.push_back(signal_number);
}

// A signal that the process was started with ignored (HUP under nohup, INT
// and QUIT in a background job of a shell without job control) stays ignored,
// as the one who started it asked.
bool IgnoredAtStart(int signal_number) {
  struct sigaction found {};
  return sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

// The stack the crash handler runs on: a crash from a stack overflow has none
// left of its own. The main thread's, where the program runs.
alignas(16) char crash_stack[64 * 1024];

void GiveCrashesAStack() {
  // A stack the thread already has (a sanitizer's runtime gives each thread
  // one, and frees it as the thread ends) is kept: it serves the handler as
  // well, and replacing it would hand its owner a stack it did not make.
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t stack{};
  stack.ss_sp = crash_stack;
  stack.ss_size = sizeof crash_stack;
  sigaltstack(&stack, nullptr);
}

void InstallPolicy() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  ending_signal.store(0);
  suspend_requested.store(false);
  continued.store(false);
  found_fd = STDIN_FILENO;
  terminal_found.store(isatty(found_fd) && tcgetattr(found_fd, &found_terminal) == 0);
  handled_signals.clear();
  for (int s : EndingSignals()) {
    if (!IgnoredAtStart(s)) Handle(s, OnEndingSignal, SA_RESTART);
  }
  GiveCrashesAStack();
  for (int s : kCrashSignals) Handle(s, OnCrash, SA_NODEFER | SA_RESETHAND | SA_ONSTACK);
  for (int s : kStopSignals) Handle(s, OnStopSignal, SA_RESTART);
  Handle(SIGCONT, OnContinue, SA_RESTART);
  Handle(SIGPIPE, OnBrokenPipe, SA_RESTART);
  Handle(SIGXFSZ, SIG_IGN, 0);
}

void RemovePolicy() {
  alarm(0);
  ending_grace_s.store(0);
  RestoreTerminalNow();
  for (int s : handled_signals) sigaction(s, &previous_actions[s], nullptr);
  handled_signals.clear();
  for (int& fd : wake_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  terminal_found.store(false);
}

std::size_t CopyBytes(std::string_view bytes, char (&to)[64]) {
  const std::size_t size = std::min(bytes.size(), sizeof to);
  std::memcpy(to, bytes.data(), size);
  return size;
}

}  // namespace

void EndOnUncaughtException() {
  std::string what = "an unexpected failure";
  try {
    if (const std::exception_ptr failure = std::current_exception())
      std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    what = "out of memory";
  } catch (const std::exception& failure) {
    what = failure.what();
  } catch (...) {
  }
  for (char& c : what) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  const std::string line = "relief: " + what + "\n";
  WriteNow(STDERR_FILENO, line.data(), line.size());
  HostContext::ForcedCleanUp();
  _exit(2);
}

bool WriteAllTo(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

HostContext::HostContext() {
  std::lock_guard lock(install_mutex);
  if (contexts++ == 0) InstallPolicy();
}

HostContext::~HostContext() {
  // The machine may have gone: only what refers to it is dropped.
  pc::DosFiles* files = attached_files_;
  if (files) machine_files.compare_exchange_strong(files, nullptr);
  machine_ = nullptr;
  Finish(0);
  GiveTerminalBack();
  std::lock_guard lock(install_mutex);
  if (--contexts == 0) RemovePolicy();
}

void HostContext::Attach(pc::Machine& machine, const std::vector<ScriptedKey>& keys) {
  machine_ = &machine;
  for (const ScriptedKey& key : keys) machine.ScriptKey(key.time_ns, key.key);
  attached_files_ = &machine.Files();
  machine_files.store(attached_files_);
}

void HostContext::PassStandardOutput() {
  if (!machine_) return;
  machine_->SetStandardOutputSink([](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
}

int HostContext::Finish(int code) {
  if (machine_) {
    pc::DosFiles* files = attached_files_;
    machine_files.compare_exchange_strong(files, nullptr);
    if (machine_->ExitWasRequested()) machine_->Files().RemoveCreatedFiles();
    // Why a directory of the host failed the program, besides the program's own
    // report: the file, the directory and the reason.
    if (const std::string failure = machine_->Files().LastFailure(); !failure.empty()) {
      std::fprintf(stderr, "relief: %s\n", failure.c_str());
    }
    machine_ = nullptr;
    attached_files_ = nullptr;
  }
  while (!clean_ups_.empty()) {
    auto clean_up = std::move(clean_ups_.back().second);
    clean_ups_.pop_back();
    clean_up();
  }
  return code;
}

int HostContext::EndingSignal() {
  return ending_signal.load();
}

int HostContext::wake_fd() {
  return wake_pipe[0];
}

void HostContext::Drain() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

bool HostContext::SuspendRequested() {
  return suspend_requested.load();
}

bool HostContext::TakeContinued() {
  return continued.exchange(false);
}

void HostContext::SetSuspendHooks(std::function<void()> before_stop,
                                  std::function<void()> after_resume) {
  before_stop_ = std::move(before_stop);
  after_resume_ = std::move(after_resume);
}

void HostContext::Suspend() {
  suspend_requested.store(false);
  if (before_stop_) before_stop_();
  RestoreTerminalNow();
  if (machine_) machine_->HoldClock();
  // Stopped as the signal's default stops a process; the CONT that wakes it
  // lets this call return.
  StopItself(SIGTSTP);
  if (machine_) machine_->ReleaseClock();
  RetakeTerminal();
  if (after_resume_) after_resume_();
}

void HostContext::WaitForForeground() {
  if (!took_terminal_) return;
  // Only a process's own terminal has a foreground it can be out of.
  const auto in_background = [] {
    const pid_t foreground = tcgetpgrp(view_in);
    return foreground > 0 && foreground != getpgrp();
  };
  if (!in_background()) return;
  // In the background (bg, or a CONT while the shell holds the terminal): the
  // process stops as a background job that wants its terminal does, with the
  // clock held, until fg brings it to the foreground.
  if (machine_) machine_->HoldClock();
  while (in_background() && ending_signal.load() == 0) StopItself(SIGTTOU);
  if (machine_) machine_->ReleaseClock();
}

bool HostContext::TakeTerminal(int in_fd, int out_fd, std::string_view enter_bytes,
                               std::string_view leave_bytes, std::string& error) {
  if (view_taken.load()) {
    error = "the terminal is already in use";
    return false;
  }
  termios before{};
  if (!isatty(in_fd) || !isatty(out_fd) || tcgetattr(in_fd, &before) != 0) {
    error = "the terminal view needs a terminal on standard input and output";
    return false;
  }
  // Raw: every byte as it comes, no echo, no signals from Ctrl-C or Ctrl-Z (the
  // view reads them as keys), no output processing.
  termios raw = before;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  view_in = in_fd;
  view_out = out_fd;
  view_before = before;
  view_mode = raw;
  view_enter_size = CopyBytes(enter_bytes, view_enter);
  view_leave_size = CopyBytes(leave_bytes, view_leave);
  took_terminal_ = true;
  if (!RetakeTerminal()) {
    error = std::string("cannot set the terminal's mode: ") + std::strerror(errno);
    GiveTerminalBack();
    return false;
  }
  return true;
}

bool HostContext::RetakeTerminal() {
  if (!took_terminal_) return false;
  WaitForForeground();
  view_taken.store(true);
  errno = 0;
  SetModeNow(view_in, view_mode);
  if (errno != 0) return false;
  return WriteAllTo(view_out, std::string_view(view_enter, view_enter_size));
}

void HostContext::GiveTerminalBack() {
  if (!took_terminal_) return;
  if (view_taken.exchange(false)) {
    SetModeNow(view_in, view_before);
    WriteAllTo(view_out, std::string_view(view_leave, view_leave_size));
  }
  took_terminal_ = false;
}

int HostContext::AddCleanUp(std::function<void()> clean_up) {
  clean_ups_.emplace_back(next_clean_up_, std::move(clean_up));
  return next_clean_up_++;
}

void HostContext::RemoveCleanUp(int id) {
  std::erase_if(clean_ups_, [id](const auto& entry) { return entry.first == id; });
}

void HostContext::SetEndingGrace(unsigned seconds) {
  ending_grace_s.store(seconds);
}

void HostContext::SetForcedCleanUpHook(void (*hook)()) {
  forced_hook.store(hook);
}

void HostContext::ForcedCleanUp() {
  const int saved = errno;
  RestoreTerminalNow();
  if (pc::DosFiles* files = machine_files.load()) files->RemoveCreatedFilesNow();
  if (void (*hook)() = forced_hook.load()) hook();
  errno = saved;
}

}  // namespace host
