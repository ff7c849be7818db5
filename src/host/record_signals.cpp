/*
 * Turns the first ending signal into a flag that the recording polls, and a later one into an
 * immediate end with cleanup. The constructor installs the handlers and the destructor restores
 * the former ones. Paths and child processes sit in fixed atomic slots, which normal code fills
 * and empties while a handler may be reading them.
 */
#include "host/record_signals.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace host {
namespace {

constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

std::atomic<int> came{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Fixed slots, so that a handler can walk them without taking a lock.
std::array<std::atomic<const char*>, 64> unfinished{};
std::array<std::atomic<pid_t>, 16> children{};

void OnEndingSignal(int signal) {
  int none = 0;
  // Only the first signal finds 0 here and is stored; the same signal sent twice counts as a
  // second one.
  if (came.compare_exchange_strong(none, signal)) return;
  // The second: the recording is not waited for.
  RemoveUnfinished();
  std::signal(signal, SIG_DFL);
  // The signal is blocked while its handler runs, so it stays pending and the default action ends
  // the process on return.
  raise(signal);  // taken as the handler returns
}

template <typename T, std::size_t N>
void Note(std::array<std::atomic<T>, N>& slots, T value) {
  for (auto& slot : slots) {
    T empty{};
    if (slot.compare_exchange_strong(empty, value)) return;
  }
}

template <typename T, std::size_t N>
void Forget(std::array<std::atomic<T>, N>& slots, T value) {
  for (auto& slot : slots) {
    // Set afresh for each slot, because a failed exchange overwrites it with what the slot held.
    T held = value;
    if (slot.compare_exchange_strong(held, T{})) return;
  }
}

struct Saved {
  int signal;
  struct sigaction action;
};
std::array<Saved, std::size(kEndingSignals) + std::size(kIgnoredSignals)> saved;

}  // namespace

RecordSignals::RecordSignals() {
  came.store(0);
  std::size_t at = 0;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // Blocks the other ending signals during the handler, so two never run nested.
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  action.sa_handler = OnEndingSignal;
  // A write to a FIFO or a wait is taken up again after the note.
  action.sa_flags = SA_RESTART;
  for (int signal : kEndingSignals) {
    saved[at].signal = signal;
    sigaction(signal, &action, &saved[at++].action);
  }
  action.sa_handler = SIG_IGN;
  action.sa_flags = 0;
  for (int signal : kIgnoredSignals) {
    saved[at].signal = signal;
    sigaction(signal, &action, &saved[at++].action);
  }
}

RecordSignals::~RecordSignals() {
  for (const Saved& s : saved) sigaction(s.signal, &s.action, nullptr);
}

int RecordSignals::Came() {
  return came.load();
}

void NoteUnfinished(const char* path) {
  Note(unfinished, path);
}
void ForgetUnfinished(const char* path) {
  Forget(unfinished, path);
}
void NoteChild(pid_t child) {
  Note(children, child);
}
void ForgetChild(pid_t child) {
  Forget(children, child);
}

void RemoveUnfinished() {
  for (auto& slot : children) {
    // An empty slot is 0, and kill with 0 would signal our whole process group.
    if (const pid_t child = slot.load(); child > 0) kill(child, SIGKILL);
  }
  for (auto& slot : unfinished) {
    if (const char* path = slot.load()) unlink(path);
  }
}

}  // namespace host
