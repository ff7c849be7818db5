/*
 * Holds paths and process ids in two fixed tables of atomics, where null or zero marks a free
 * slot. Noting claims a free slot, forgetting frees it, and the removal walks both tables as they
 * stand.
 */
#include "host/record/record_unfinished.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace host {
namespace {

// Fixed slots, so that a signal handler can walk them without taking a lock.
std::array<std::atomic<const char*>, 64> unfinished{};
std::array<std::atomic<pid_t>, 16> children{};

template <typename T, std::size_t N>
void Note(std::array<std::atomic<T>, N>& slots, T value) {
  for (auto& slot : slots) {
    // A failed exchange overwrites empty with the slot's value, so it is made afresh for each
    // slot.
    T empty{};
    if (slot.compare_exchange_strong(empty, value)) return;
  }
}

// Paths match by pointer, not by text: forget with the same pointer that was noted.
template <typename T, std::size_t N>
void Forget(std::array<std::atomic<T>, N>& slots, T value) {
  for (auto& slot : slots) {
    T held = value;
    if (slot.compare_exchange_strong(held, T{})) return;
  }
}

}  // namespace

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
    // A free slot holds 0, and kill with pid 0 would signal the whole process group.
    if (const pid_t child = slot.load(); child > 0) kill(child, SIGKILL);
  }
  for (auto& slot : unfinished) {
    if (const char* path = slot.load()) unlink(path);
  }
}

}  // namespace host
