#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// What the program did to the machine, in order, for tests. Mode sets, retrace
// waits, frames, allocations and key reads are kept as events unless the
// machine's settings keep counts only; port accesses only when the settings ask
// for them, since a fade makes a hundred thousand.
enum class EventKind : std::uint8_t {
  kPortWrite,    // port, value
  kPortRead,     // port, value
  kModeSet,      // value = mode
  kRetraceWait,  // a retrace seen to end on port 3DAh
  kFrame,        // a whole frame written to video memory
  kAlloc,        // value = size
  kAllocFailed,  // value = size
  kFree,         // value = size
  kKeyRead,      // value = character read by DOS function 08h
  kInterrupts,   // value = 1 enabled, 0 masked
};

struct Event {
  std::uint64_t time_ns;
  EventKind kind;
  std::uint16_t port;
  std::uint32_t value;
};

struct Record {
  bool ports = false;
  // Whether events are listed at all; the counts below are always kept.
  bool listed = true;
  std::vector<Event> events;
  std::uint64_t port_reads = 0;
  std::uint64_t port_writes = 0;
  std::uint64_t retrace_waits = 0;
  std::uint64_t frames = 0;
  // When the first and the last whole frame were written; 0 before the first.
  std::uint64_t first_frame_ns = 0;
  std::uint64_t last_frame_ns = 0;

  void Add(std::uint64_t time_ns, EventKind kind, std::uint16_t port, std::uint32_t value) {
    if (listed) events.push_back({time_ns, kind, port, value});
  }
  void AddFrame(std::uint64_t time_ns) {
    if (frames++ == 0) first_frame_ns = time_ns;
    last_frame_ns = time_ns;
    Add(time_ns, EventKind::kFrame, 0, 0);
  }
  void Clear() {
    const bool keep_ports = ports;
    const bool keep_listed = listed;
    *this = Record{};
    ports = keep_ports;
    listed = keep_listed;
  }
};

}  // namespace pc
