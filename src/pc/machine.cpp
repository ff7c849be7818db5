/*
 * Runs a program against a simulated PC whose time is now_ns_. Port reads, frames, tick reads and
 * waits pass through CheckClock, AdvanceTo or WaitForKey, where a derived machine can tie that
 * time to real time, run the due timer and deliver keys. Every ending of the program goes through
 * EndProgram, which runs the exit hooks and throws ProgramExit for Run to catch. Keys and scripted
 * keys are shared under input_mutex_, and the display under DisplayLock, so that another thread
 * can press keys or copy the screen.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/bios_ticks.h"
#include "pc/memory_disk.h"

namespace pc {

Machine::Machine(const MachineSettings& settings)
    : settings_(settings),
      files_(std::make_unique<MemoryDisk>()),
      heap_(settings.heap_bytes, settings.heap_fill) {
  record_.ports = settings.record_ports;
  record_.listed = settings.record_events;
  heap_.FailAllocation(settings.heap_fail_allocation);
  VgaSetMode(vga_, kModeText);
  // A cell holds the character in its low byte and the attribute above it: attribute 7 gives
  // 0x0720.
  vga_.text.fill(static_cast<TextCell>(' ' | settings.start_text_attribute << 8));
}

Machine::~Machine() = default;

int Machine::Run(const std::function<void()>& program) {
  // A program starts with the whole heap: what the one before it kept to its
  // end is free again, as DOS frees a program's memory when it exits.
  heap_.ReleaseAll();
  try {
    program();
    // EndProgram leaves by throwing, so a program that simply returns also runs its exit hooks and
    // reaches the catch below with code 0.
    EndProgram(0);
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return 0;
}

// --- Ports.

std::uint8_t Machine::ReadInputStatus() {
  CheckClock();
  std::uint8_t value = InRetrace(now_ns_) ? kRetraceBit : 0;
  // A second read that finds the bit unchanged is a program polling for the
  // change: the clock moves on to it instead of spinning.
  if (last_was_status_read_ && value == last_status_) {
    WaitUntil(NextRetraceEdge(now_ns_));
    value = InRetrace(now_ns_) ? kRetraceBit : 0;
  }
  // A wait is counted when the bit falls, at the end of a retrace, so a program that waits for
  // both edges adds one per refresh, not two.
  if (last_was_status_read_ && last_status_ && !value) {
    ++record_.retrace_waits;
    record_.Add(now_ns_, EventKind::kRetraceWait, kInputStatusPort, 0);
  }
  last_was_status_read_ = true;
  last_status_ = value;
  if (record_.ports) RecordPortAccess(EventKind::kPortRead, kInputStatusPort, value);
  return value;
}

void Machine::RecordPortAccess(EventKind kind, std::uint16_t port, std::uint8_t value) {
  record_.Add(now_ns_, kind, port, value);
}

// Keeps the frequent case to two comparisons. The scan-out test comes second because CheckClock
// may itself move now_ns_ past the end of a refresh.
void Machine::ClockDue() {
  if (now_ns_ >= next_check_ns_) CheckClock();
  if (now_ns_ >= scan_out_due_ns_) ScanOut();
}

void Machine::OutBlock(std::uint16_t port, const std::uint8_t* data, std::size_t count) {
  if (port != kDacDataPort) {
    for (std::size_t i = 0; i < count; ++i) Out(port, data[i]);
    return;
  }
  // Palette traffic between two status reads means the program is not merely polling, so the next
  // read must not jump to an edge.
  last_was_status_read_ = false;
  {
    DisplayLock lock(*this);
    for (std::size_t i = 0; i < count; ++i) DacWriteData(vga_.dac, data[i]);
  }
  record_.port_writes += count;
  if (record_.ports) {
    for (std::size_t i = 0; i < count; ++i) {
      // The clock is charged once for the whole block, below, so each byte's own time is worked
      // out here: at a cost of 1000 ns the third byte is recorded 3000 ns from now.
      record_.Add(now_ns_ + (i + 1) * settings_.port_cost_ns, EventKind::kPortWrite, port, data[i]);
    }
  }
  Spend(count * settings_.port_cost_ns);
}

// The counterpart of OutBlock: only the DAC data port is read in bulk under one lock, and other
// ports go through In byte by byte.
void Machine::InBlock(std::uint16_t port, std::uint8_t* data, std::size_t count) {
  if (port != kDacDataPort) {
    for (std::size_t i = 0; i < count; ++i) data[i] = In(port);
    return;
  }
  last_was_status_read_ = false;
  {
    DisplayLock lock(*this);
    for (std::size_t i = 0; i < count; ++i) data[i] = DacReadData(vga_.dac);
  }
  record_.port_reads += count;
  if (record_.ports) {
    for (std::size_t i = 0; i < count; ++i) {
      record_.Add(now_ns_ + (i + 1) * settings_.port_cost_ns, EventKind::kPortRead, port, data[i]);
    }
  }
  Spend(count * settings_.port_cost_ns);
}

void Machine::DisableInterrupts() {
  interrupts_enabled_ = false;
  record_.Add(now_ns_, EventKind::kInterrupts, 0, 0);
}

void Machine::EnableInterrupts() {
  interrupts_enabled_ = true;
  record_.Add(now_ns_, EventKind::kInterrupts, 0, 1);
  // A timer that fell due while interrupts were off runs now, late, instead of being lost.
  RunDueTimer();
  next_check_ns_ = std::min(next_check_ns_, timer_due_ns_);
}

// --- Video memory.

void Machine::WriteVideo(std::size_t offset, const std::uint8_t* data, std::size_t count) {
  if (offset >= vga_.video.size()) return;
  // Data past the end of video memory is cut off; the check above keeps the subtraction from
  // wrapping.
  count = std::min(count, vga_.video.size() - offset);
  if (offset == 0 && count == vga_.video.size()) {
    // The copy length is kScreenBytes, so this relies on vga_.video being exactly that large.
    WriteVideoFrame([data](std::uint8_t* video) { std::memcpy(video, data, kScreenBytes); });
    return;
  }
  DisplayLock lock(*this);
  std::memcpy(vga_.video.data() + offset, data, count);
}

void Machine::FrameWritten() {
  // Recorded before the clock is looked at, so the frame carries the time it was finished and not
  // the time after a sleep.
  record_.AddFrame(now_ns_);
  // The machine looks at its clock once a frame even when frames cost nothing,
  // so that keys and exit requests still reach a program that only draws.
  CheckClock();
}

// --- BIOS.

void Machine::SetVideoMode(std::uint8_t mode) {
  {
    DisplayLock lock(*this);
    VgaSetMode(vga_, mode);
  }
  last_was_status_read_ = false;
  record_.Add(now_ns_, EventKind::kModeSet, 0, mode);
}

std::uint32_t Machine::TickCount() {
  // Lets a program that does nothing but poll the tick count see time pass.
  CheckClock();
  return TicksAtTimeOfDay(settings_.start_time_of_day_ns + now_ns_);
}

bool Machine::KeyWaiting() {
  // Comes before the lock because it may run the exit hooks, which must not find input_mutex_
  // held.
  HonourExitRequest();
  std::lock_guard lock(input_mutex_);
  return KeyboardWaiting(keyboard_);
}

// --- DOS.

std::uint8_t Machine::ReadCharacter() {
  for (;;) {
    {
      // The lock ends with this block, before WaitForKey: PressKey needs the mutex to store the
      // awaited key, and a waiting machine takes it to look at the buffer.
      std::lock_guard lock(input_mutex_);
      if (KeyboardWaiting(keyboard_)) {
        const std::uint8_t c = KeyboardReadCharacter(keyboard_);
        record_.Add(now_ns_, EventKind::kKeyRead, 0, c);
        return c;
      }
    }
    WaitForKey();
    if (now_ns_ >= scan_out_due_ns_) ScanOut();
  }
}

void Machine::WriteStandardOutput(std::string_view text) {
  // Text written before a sink was set stays in standard_output_ and is not passed on to it.
  if (standard_output_sink_) {
    standard_output_sink_(text);
  } else {
    standard_output_.append(text);
  }
}

void Machine::SetStandardOutputSink(std::function<void(std::string_view)> sink) {
  standard_output_sink_ = std::move(sink);
}

// --- Console.

void Machine::ConsoleSetUp() {
  DisplayLock lock(*this);
  // The pc:: is needed: inside the class the plain name finds the member function, not the free
  // one.
  pc::ConsoleSetUp(console_, vga_);
}

int Machine::ConsoleClear() {
  DisplayLock lock(*this);
  return pc::ConsoleClear(console_, vga_);
}

int Machine::ConsoleWriteLine(std::string_view text) {
  DisplayLock lock(*this);
  return pc::ConsoleWriteLine(console_, vga_, text);
}

void Machine::ConsoleSetAttribute(std::uint8_t attribute) {
  console_.attribute = attribute;
}

std::uint8_t Machine::ConsoleAttribute() {
  return console_.attribute;
}

// --- Heap.

std::uint8_t* Machine::GetMem(std::uint32_t size, std::string_view place) {
  std::uint8_t* block = heap_.Allocate(size);
  if (!block) {
    record_.Add(now_ns_, EventKind::kAllocFailed, 0, size);
    RuntimeError(203, place);
  }
  record_.Add(now_ns_, EventKind::kAlloc, 0, size);
  return block;
}

void Machine::FreeMem(std::uint8_t* block) {
  record_.Add(now_ns_, EventKind::kFree, 0, 0);
  heap_.Release(block);
}

// --- Exits.

int Machine::AddExitHook(std::function<void()> hook) {
  // EndProgram takes hooks from the back, so the last one added runs first.
  exit_hooks_.emplace_back(next_hook_id_, std::move(hook));
  return next_hook_id_++;
}

void Machine::RemoveExitHook(int id) {
  std::erase_if(exit_hooks_, [id](const auto& entry) { return entry.first == id; });
}

void Machine::EndProgram(int code, const std::function<void()>& last) {
  // Reached when a hook ends the program again. The throw goes to the catch in the loop below, and
  // the hook's code replaces the earlier one: after Exit(0), a hook that exits with 3 makes Run
  // return 3.
  if (exiting_) throw ProgramExit{code};
  exiting_ = true;
  // The program's timer handler must not be called while the hooks take down what it may use.
  ClearTimerHandler();
  // A hook may end the program itself (a failing shut-down); the hooks after it
  // still run, once each.
  while (!exit_hooks_.empty()) {
    // Moved out and removed before the call, so a hook that throws is not run twice and a hook may
    // add or remove others.
    auto hook = std::move(exit_hooks_.back().second);
    exit_hooks_.pop_back();
    try {
      hook();
    } catch (const ProgramExit& exit) {
      code = exit.code;
    }
  }
  // Runs after the hooks, so a runtime error's message is written once they have finished with the
  // screen.
  if (last) last();
  exiting_ = false;
  throw ProgramExit{code};
}

void Machine::Exit(int code) {
  EndProgram(code);
}

void Machine::RuntimeError(int code, std::string_view place) {
  auto end = [&] {
    if (vga_.mode != kModeText) SetVideoMode(kModeText);
    char line[96];
    // The place is not null-terminated, hence the explicit length; a long one is cut to fit the
    // buffer. Code 5 prints as 005.
    std::snprintf(line, sizeof line, "Runtime error %03d at %.*s.\n", code,
                  static_cast<int>(place.size()), place.data());
    WriteStandardOutput(line);
  };
  EndProgram(code, end);
}

void Machine::RequestExit(int code) {
  exit_was_requested_.store(true);
  // Stored before InputArrived, so that a machine woken by it finds the request. Codes must be 0
  // or more, as -1 stands for no request.
  exit_request_.store(code);
  InputArrived();
}

void Machine::HonourExitRequest() {
  // The exchange takes the request away, so it is honoured once; one that is found while the
  // program is already ending is dropped.
  const int code = exit_request_.exchange(-1);
  if (code >= 0 && !exiting_) EndProgram(code);
}

// --- Timer and keys.

void Machine::SetTimerHandler(std::function<std::uint64_t(std::uint64_t)> handler,
                              std::uint64_t first_due_ns) {
  timer_handler_ = std::move(handler);
  timer_due_ns_ = first_due_ns;
  next_check_ns_ = std::min(next_check_ns_, first_due_ns);
}

void Machine::ClearTimerHandler() {
  timer_handler_ = nullptr;
  timer_due_ns_ = ~0ull;
}

void Machine::RunDueTimer() {
  // Runs once for each due time passed: with the clock at 35, a timer due at 10 that asks for 10
  // more each time runs for 10, 20 and 30 and is then due at 40. in_timer_ keeps a handler that
  // makes the machine look at its clock from being entered again.
  while (timer_handler_ && interrupts_enabled_ && !in_timer_ && timer_due_ns_ <= now_ns_) {
    in_timer_ = true;
    const std::uint64_t next = timer_handler_(timer_due_ns_);
    in_timer_ = false;
    // A return of 0 stops the timer. Any other time is pushed past the current one, so the loop
    // always moves forward.
    timer_due_ns_ = next ? std::max(next, timer_due_ns_ + 1) : ~0ull;
  }
}

void Machine::WaitUntil(std::uint64_t t_ns) {
  if (t_ns > now_ns_) AdvanceTo(t_ns);
  if (now_ns_ >= scan_out_due_ns_) ScanOut();
}

void Machine::DropWaitingKeys() {
  std::lock_guard lock(input_mutex_);
  // Also forgets the waiting scan code of a half-read extended key; scripted keys not yet due
  // stay.
  keyboard_ = Keyboard{};
}

bool Machine::PressKey(KeyStroke key) {
  bool stored;
  {
    std::lock_guard lock(input_mutex_);
    stored = KeyboardPush(keyboard_, key);
  }
  // Called with input_mutex_ released: LiveMachine takes its wake mutex here, and its sleep takes
  // input_mutex_ while holding that one, so nesting them the other way round could deadlock.
  InputArrived();
  return stored;
}

void Machine::ScriptKey(std::uint64_t time_ns, KeyStroke key) {
  std::lock_guard lock(input_mutex_);
  // Keeps the list in time order, which delivery relies on; keys with equal times stay in the
  // order they were scripted.
  auto at = std::upper_bound(scripted_keys_.begin(), scripted_keys_.end(), time_ns,
                             [](std::uint64_t t, const auto& entry) { return t < entry.first; });
  scripted_keys_.insert(at, {time_ns, key});
  next_check_ns_ = std::min(next_check_ns_, time_ns);
}

std::uint64_t Machine::DeliverScriptedKeys() {
  std::lock_guard lock(input_mutex_);
  std::size_t delivered = 0;
  while (delivered < scripted_keys_.size() && scripted_keys_[delivered].first <= now_ns_) {
    // A key that meets a full buffer is dropped, but still counts as delivered and leaves the
    // script.
    KeyboardPush(keyboard_, scripted_keys_[delivered].second);
    ++delivered;
  }
  scripted_keys_.erase(scripted_keys_.begin(), scripted_keys_.begin() + delivered);
  return scripted_keys_.empty() ? ~0ull : scripted_keys_.front().first;
}

void Machine::SetScanOutHandler(std::function<void(std::uint64_t)> handler) {
  scan_out_handler_ = std::move(handler);
  if (!scan_out_handler_) {
    scan_out_due_ns_ = ~0ull;
    return;
  }
  // Refreshes that ended before the handler was set are not reported.
  next_refresh_ = now_ns_ / kFramePeriodNs;
  // The refresh in progress is the first reported: if the period were 10 and the clock at 35,
  // refresh 3 would be due at 40.
  scan_out_due_ns_ = (next_refresh_ + 1) * kFramePeriodNs;
}

void Machine::ScanOut() {
  while (scan_out_handler_ && now_ns_ >= scan_out_due_ns_) {
    const std::uint64_t refresh = next_refresh_++;
    // Both counters move on before the call, so a handler that leads back here does not get the
    // same refresh twice. A long jump of the clock reports each refresh it passed, in order.
    scan_out_due_ns_ += kFramePeriodNs;
    scan_out_handler_(refresh);
  }
}

void Machine::CopyDisplay(DisplayState& out) const {
  // One lock covers the whole copy, so the mode, pixels and palette belong together even while the
  // program draws on its own thread.
  DisplayLock lock(*this);
  out.mode = vga_.mode;
  out.video = vga_.video;
  out.text = vga_.text;
  out.dac = vga_.dac.rgb;
  out.attribute_map = vga_.attribute_map;
  out.cursor_row = vga_.cursor_row;
  out.cursor_column = vga_.cursor_column;
  out.frames = frames_;
}

}  // namespace pc
