#pragma once

#include <cstdint>
#include <vector>

namespace pc {

// What the program did to the machine, in order, for tests. Mode sets, retrace
// waits, frames, allocations and key reads are always kept; port accesses only
// when the machine's settings ask for them, since a fade makes a hundred thousand.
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
  std::vector<Event> events;
  std::uint64_t port_reads = 0;
  std::uint64_t port_writes = 0;
  std::uint64_t retrace_waits = 0;
  std::uint64_t frames = 0;

  void Add(std::uint64_t time_ns, EventKind kind, std::uint16_t port, std::uint32_t value) {
    events.push_back({time_ns, kind, port, value});
  }
  void Clear() {
    const bool keep_ports = ports;
    *this = Record{};
    ports = keep_ports;
  }
};

}  // namespace pc
