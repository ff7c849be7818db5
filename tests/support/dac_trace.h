#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

// Reads back, from a machine's record of port accesses, what a program did to
// the DAC. The record must have been made with MachineSettings.record_ports.
namespace dac_trace {

using Rgb = std::array<std::uint8_t, 768>;

// A block of entries written from entry 0: index 0 to 3C8h followed by data
// writes to 3C9h, as a palette upload makes.
struct Upload {
  std::uint64_t time_ns = 0;
  // Entries set: the run of data writes divided by three.
  int entries = 0;
  // The components written, in order; the bytes past entries x 3 are 0.
  Rgb rgb{};
  // Retrace waits in the record before the index write.
  int retrace_waits_before = 0;
  // Whether the index write comes straight after the end of a retrace: the
  // status read that saw it end is the access just before.
  bool right_after_retrace = false;
};

// Every upload from entry 0 in the record, in order.
std::vector<Upload> Uploads(const pc::Record& record);
// Only the uploads of all 256 entries.
std::vector<Upload> PaletteUploads(const pc::Record& record);

// The components written to one entry: its index to 3C8h followed by three
// data writes, as a colour's read-modify-write or SetColour makes.
struct EntryWrite {
  std::uint64_t time_ns = 0;
  std::array<std::uint8_t, 3> rgb{};
  int retrace_waits_before = 0;
};
std::vector<EntryWrite> EntryWrites(const pc::Record& record, std::uint8_t entry);

// What the DAC holds now, read without a port access.
Rgb DacContents(const pc::Machine& machine);

}  // namespace dac_trace
