/*
 * Turns a machine's flat event record into DAC writes that a test can compare, by finding an index
 * write and taking the data writes directly behind it. Both scans count retrace waits on the way,
 * so a result carries the number before it. The current DAC contents come from the display state
 * instead.
 */
#include "support/dac_trace.h"

#include <memory>

namespace dac_trace {
namespace {

bool IsWrite(const pc::Event& e, std::uint16_t port) {
  return e.kind == pc::EventKind::kPortWrite && e.port == port;
}

// The number of data writes that follow event i without another access between.
std::size_t DataWritesAfter(const std::vector<pc::Event>& events, std::size_t i) {
  std::size_t n = 0;
  while (i + 1 + n < events.size() && IsWrite(events[i + 1 + n], pc::kDacDataPort)) ++n;
  return n;
}

}  // namespace

std::vector<Upload> Uploads(const pc::Record& record) {
  std::vector<Upload> uploads;
  const std::vector<pc::Event>& events = record.events;
  int waits = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const pc::Event& e = events[i];
    if (e.kind == pc::EventKind::kRetraceWait) ++waits;
    if (!IsWrite(e, pc::kDacWriteIndexPort) || e.value != 0) continue;
    // The cap keeps a longer run inside the 768 bytes of rgb; fewer than three bytes complete no
    // entry, so such a run is passed over.
    const std::size_t n = std::min<std::size_t>(DataWritesAfter(events, i), 768);
    if (n < 3) continue;
    Upload upload;
    upload.time_ns = e.time_ns;
    upload.entries = static_cast<int>(n / 3);
    for (std::size_t k = 0; k < n; ++k)
      upload.rgb[k] = static_cast<std::uint8_t>(events[i + 1 + k].value);
    upload.retrace_waits_before = waits;
    upload.right_after_retrace = i >= 2 && events[i - 2].kind == pc::EventKind::kRetraceWait &&
                                 events[i - 1].kind == pc::EventKind::kPortRead &&
                                 events[i - 1].port == pc::kInputStatusPort;
    uploads.push_back(upload);
    // Skips the data writes just taken; they are the only events in that stretch, so no retrace
    // wait goes uncounted.
    i += n;
  }
  return uploads;
}

std::vector<Upload> PaletteUploads(const pc::Record& record) {
  std::vector<Upload> full;
  for (const Upload& upload : Uploads(record)) {
    if (upload.entries == 256) full.push_back(upload);
  }
  return full;
}

std::vector<EntryWrite> EntryWrites(const pc::Record& record, std::uint8_t entry) {
  std::vector<EntryWrite> writes;
  const std::vector<pc::Event>& events = record.events;
  int waits = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const pc::Event& e = events[i];
    if (e.kind == pc::EventKind::kRetraceWait) ++waits;
    // Only an index write naming this entry counts: entry 5 set in passing by a block that starts
    // at 0 is not reported.
    if (!IsWrite(e, pc::kDacWriteIndexPort) || e.value != entry) continue;
    if (DataWritesAfter(events, i) < 3) continue;
    EntryWrite write;
    write.time_ns = e.time_ns;
    for (std::size_t k = 0; k < 3; ++k)
      write.rgb[k] = static_cast<std::uint8_t>(events[i + 1 + k].value);
    write.retrace_waits_before = waits;
    writes.push_back(write);
  }
  return writes;
}

Rgb DacContents(const pc::Machine& machine) {
  // On the heap because the state carries the video contents as well as the DAC.
  auto state = std::make_unique<pc::DisplayState>();
  machine.CopyDisplay(*state);
  return state->dac;
}

}  // namespace dac_trace
