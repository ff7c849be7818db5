#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pc/console.h"
#include "pc/dos_files.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/record.h"
#include "pc/vga.h"

// The PC the intro runs on, as the intro sees it: ports, video memory, the BIOS
// video, timer and keyboard services, the console, DOS files, the heap and the
// runtime's exits. One interface, two machines behind it: SimMachine on a
// virtual clock, LiveMachine on the host's real one.
namespace pc {

inline constexpr std::uint64_t kDefaultPortCostNs = 1'000;
inline constexpr std::uint64_t kDefaultFrameTimeNs = 1'000'000'000 / 70;

struct MachineSettings {
  // What one port access costs the machine: an ISA bus cycle.
  std::uint64_t port_cost_ns = kDefaultPortCostNs;
  // What a whole frame written to video memory costs; 0 = as fast as the host.
  std::uint64_t frame_time_ns = kDefaultFrameTimeNs;
  std::uint32_t heap_bytes = 512 * 1024;
  // What a new heap block holds: memory is not cleared for the program.
  std::uint8_t heap_fill = 0xCC;
  // For fault tests: the nth heap allocation (counting from 1) fails as if the
  // heap were full; 0 = none.
  std::uint32_t heap_fail_allocation = 0;
  // The time of day at which the machine starts, for the BIOS tick count.
  std::uint64_t start_time_of_day_ns = 12ull * 3600 * 1'000'000'000;
  // The attribute of the text screen the program starts on (the DOS prompt's).
  std::uint8_t start_text_attribute = 0x07;
  // Whether the record keeps every port access.
  bool record_ports = false;
  // Whether the record lists its events, or keeps only its counts: a long run
  // at an unlimited frame rate writes millions of frames.
  bool record_events = true;
};

// Thrown to end the program: by the program's exit and by the runtime's and the
// sound kit's error exits. Machine::Run catches it.
struct ProgramExit {
  int code;
};

// What the display hardware reads at a scan-out.
struct DisplayState {
  std::uint8_t mode = kModeText;
  std::array<std::uint8_t, kScreenBytes> video{};
  std::array<TextCell, kTextColumns * kTextRows> text{};
  std::array<std::uint8_t, 768> dac{};
  std::array<std::uint8_t, 16> attribute_map{};
  int cursor_row = 0;
  int cursor_column = 0;
  std::uint64_t frames = 0;  // whole frames written so far
};

class Machine {
 public:
  explicit Machine(const MachineSettings& settings);
  virtual ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs a program to its end on this machine and gives its exit code: 0 when
  // it returns, the code of its exit otherwise. The exit hooks run first. The
  // program starts with the whole heap; what it kept is there to look at after
  // it, until the next program runs.
  int Run(const std::function<void()>& program);

  // --- Ports (IN, OUT, REP OUTSB, REP INSB) and the interrupt flag. An access
  // costs the machine its port time before it happens, so that what falls due
  // meanwhile (the timer, a scan-out) sees the machine as it was before it. In
  // and Out are here in full, so that a program's loop of port accesses (the
  // fades' read-modify-writes) compiles to a few instructions an access.
  std::uint8_t In(std::uint16_t port) {
    Spend(settings_.port_cost_ns);
    ++record_.port_reads;
    if (port == kInputStatusPort) return ReadInputStatus();
    last_was_status_read_ = false;
    std::uint8_t value;
    {
      DisplayLock lock(*this);
      value = DacPortRead(vga_.dac, port);
    }
    if (record_.ports) [[unlikely]]
      RecordPortAccess(EventKind::kPortRead, port, value);
    return value;
  }
  void Out(std::uint16_t port, std::uint8_t value) {
    Spend(settings_.port_cost_ns);
    ++record_.port_writes;
    last_was_status_read_ = false;
    {
      DisplayLock lock(*this);
      DacPortWrite(vga_.dac, port, value);
    }
    if (record_.ports) [[unlikely]]
      RecordPortAccess(EventKind::kPortWrite, port, value);
  }
  void OutBlock(std::uint16_t port, const std::uint8_t* data, std::size_t count);
  void InBlock(std::uint16_t port, std::uint8_t* data, std::size_t count);
  void DisableInterrupts();
  void EnableInterrupts();

  // --- Video memory at A000:0000, written only. A write of the whole frame costs
  // the machine its frame time.
  void WriteVideo(std::size_t offset, const std::uint8_t* data, std::size_t count);
  // A write of the whole frame that the program makes in place: fill gets video
  // memory (kScreenBytes) and writes every byte of it, calling nothing on the
  // machine. It costs and is recorded as WriteVideo of the whole frame, and a
  // scan-out sees video memory only before or after it.
  template <class Fill>
  void WriteVideoFrame(Fill&& fill) {
    Spend(settings_.frame_time_ns);
    {
      DisplayLock lock(*this);
      fill(vga_.video.data());
      ++frames_;
    }
    FrameWritten();
  }

  // --- BIOS.
  void SetVideoMode(std::uint8_t mode);  // INT 10h, AH = 00h
  std::uint32_t TickCount();             // 0040:006Ch, one consistent read
  bool KeyWaiting();                     // INT 16h, AH = 01h

  // --- DOS.
  std::uint8_t ReadCharacter();  // INT 21h, AH = 08h: waits for a key
  DosFiles& Files() { return *files_; }
  // The DOS file service: an empty disk in memory, so that the program writes
  // nothing where it was started and never meets another copy of itself,
  // until the host hands in another (a directory of the host's, say).
  void SetFiles(std::unique_ptr<DosFiles> files) { files_ = std::move(files); }
  // Standard output (handle 1).
  void WriteStandardOutput(std::string_view text);

  // --- The runtime's console. Each returns a DOS error code, 0 on success.
  void ConsoleSetUp();
  int ConsoleClear();
  int ConsoleWriteLine(std::string_view text);
  void ConsoleSetAttribute(std::uint8_t attribute);
  std::uint8_t ConsoleAttribute();

  // --- The runtime's heap. GetMem ends the program with runtime error 203 when
  // the heap cannot supply the block.
  std::uint8_t* GetMem(std::uint32_t size, std::string_view place);
  void FreeMem(std::uint8_t* block);

  // --- The runtime's exits. Both run the exit hooks, newest first.
  [[noreturn]] void Exit(int code);
  // "Runtime error NNN at PLACE." on standard output, back in text mode, exit NNN.
  [[noreturn]] void RuntimeError(int code, std::string_view place);
  // What runs on every way out of the program (the sound kit's shut-down).
  // Returns an id for RemoveExitHook.
  int AddExitHook(std::function<void()> hook);
  void RemoveExitHook(int id);

  // --- The system timer interrupt, for the sound kit: the handler runs when the
  // machine clock reaches its due time, not while interrupts are masked, and
  // returns its next due time (0 to stop).
  void SetTimerHandler(std::function<std::uint64_t(std::uint64_t now_ns)> handler,
                       std::uint64_t first_due_ns);
  void ClearTimerHandler();

  // --- The host's side.
  // A key from the keyboard; false when the BIOS buffer was full and dropped it.
  bool PressKey(KeyStroke key);
  // Empties the BIOS keyboard buffer, as the DOS prompt reads and drops the
  // keys a program left in it before the next program runs.
  void DropWaitingKeys();
  // A key that arrives when the machine clock reaches time_ns.
  void ScriptKey(std::uint64_t time_ns, KeyStroke key);
  // Asks the program to end with this exit code at its next call on the machine,
  // as the window's close or a signal does. Safe from any thread, though not from
  // a signal handler: the host passes a signal on from its own loop.
  void RequestExit(int code);
  // Whether the program was asked to end from outside.
  bool ExitWasRequested() const { return exit_was_requested_.load(); }
  void CopyDisplay(DisplayState& out) const;
  // Another thread will read the display with CopyDisplay while the program
  // runs, as a window's or a terminal's scan-out does: from now on every access
  // to video memory, the DAC and the text screen takes the display lock. Call
  // it before that thread starts. A machine whose display only the program's
  // own thread reads (the scan-out handler below, tests between runs) takes no
  // lock at all. A LiveMachine is always shared.
  void ShareDisplay() { display_shared_ = true; }
  // The display hardware's side, for a host that keeps every displayed frame:
  // the handler runs on the program's thread once for each display refresh whose
  // end the clock has passed, in order, with the refresh's number (refresh n ends
  // at (n + 1) * kFramePeriodNs), before the program does anything more. What it
  // reads with CopyDisplay is the screen as that refresh ended. An empty handler
  // stops the calls.
  void SetScanOutHandler(std::function<void(std::uint64_t refresh)> handler);
  std::uint64_t Now() const { return now_ns_; }
  // While the host's process is stopped (a suspended job), a machine on real
  // time holds its clock: the time stopped is not the program's. From the host's
  // thread; a machine on virtual time has nothing to hold.
  virtual void HoldClock() {}
  virtual void ReleaseClock() {}
  const MachineSettings& settings() const { return settings_; }
  Record& record() { return record_; }
  const Heap& heap() const { return heap_; }
  // For tests of the ways out: whether the timer interrupt has a handler, and
  // how many exit hooks wait to run.
  bool has_timer_handler() const { return static_cast<bool>(timer_handler_); }
  std::size_t exit_hooks() const { return exit_hooks_.size(); }
  const std::string& standard_output() const { return standard_output_; }
  void SetStandardOutputSink(std::function<void(std::string_view)> sink);
  Console& console() { return console_; }

 protected:
  // The machine's clock moves on by a cost.
  void Spend(std::uint64_t ns) {
    now_ns_ += ns;
    if (now_ns_ >= next_check_ns_ || now_ns_ >= scan_out_due_ns_) [[unlikely]]
      ClockDue();
  }
  // What Spend runs when the clock has reached a check or a scan-out; kept out
  // of line, so that a port access that reaches neither stays short.
  [[gnu::noinline]] void ClockDue();
  // Moves the clock to t, running what falls due on the way.
  void WaitUntil(std::uint64_t t_ns);
  // Runs the timer handler if it is due and interrupts are enabled.
  void RunDueTimer();
  // When the timer handler is next due; never while it cannot run.
  std::uint64_t TimerDue() const {
    return interrupts_enabled_ && !in_timer_ ? timer_due_ns_ : ~0ull;
  }

  // What each machine does when its clock reaches next_check_ns_: the simulated
  // one delivers scripted keys and runs the timer; the live one also keeps the
  // clock in step with real time. It sets next_check_ns_ again.
  virtual void CheckClock() = 0;
  // Moves the clock forward to t, for the waits.
  virtual void AdvanceTo(std::uint64_t t_ns) = 0;
  // Called when DOS function 08h finds no key: waits until one is in the buffer.
  virtual void WaitForKey() = 0;

  // Called after a key was pressed or an exit requested, on the caller's thread,
  // so that a machine waiting in real time can wake.
  virtual void InputArrived() {}

  // Delivers the scripted keys that have come due and ends the program if an
  // exit was requested; gives the time of the next scripted key.
  std::uint64_t DeliverScriptedKeys();
  void HonourExitRequest();

  // Keys must be pushed under this lock by any thread.
  mutable std::mutex input_mutex_;
  std::vector<std::pair<std::uint64_t, KeyStroke>> scripted_keys_;  // by time
  Keyboard keyboard_;
  std::uint64_t now_ns_ = 0;
  std::uint64_t next_check_ns_ = 0;
  MachineSettings settings_;
  std::unique_ptr<DosFiles> files_;

 private:
  // Records a whole frame just written and looks at the clock.
  void FrameWritten();
  // Port 3DAh: the retrace bit at the machine's time, and how the clock moves
  // on while a program polls it.
  std::uint8_t ReadInputStatus();
  void RecordPortAccess(EventKind kind, std::uint16_t port, std::uint8_t value);
  // Runs the exit hooks, newest first, then last, and ends the program.
  [[noreturn]] void EndProgram(int code, const std::function<void()>& last = {});
  // Calls the scan-out handler for each refresh that has ended by now.
  void ScanOut();

  // Holds the display lock while the display is shared; does nothing otherwise.
  class DisplayLock {
   public:
    explicit DisplayLock(const Machine& machine)
        : mutex_(machine.display_shared_ ? &machine.display_mutex_ : nullptr) {
      if (mutex_) mutex_->lock();
    }
    ~DisplayLock() {
      if (mutex_) mutex_->unlock();
    }
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

   private:
    std::mutex* mutex_;
  };

  // Video memory, the DAC and the text screen are read by the scan-out.
  mutable std::mutex display_mutex_;
  bool display_shared_ = false;
  Vga vga_;
  std::uint64_t frames_ = 0;
  Console console_;
  Heap heap_;
  Record record_;
  bool interrupts_enabled_ = true;
  bool in_timer_ = false;
  bool last_was_status_read_ = false;
  std::uint8_t last_status_ = 0;
  std::function<std::uint64_t(std::uint64_t)> timer_handler_;
  std::uint64_t timer_due_ns_ = ~0ull;
  std::vector<std::pair<int, std::function<void()>>> exit_hooks_;
  int next_hook_id_ = 1;
  bool exiting_ = false;
  std::atomic<int> exit_request_{-1};
  std::atomic<bool> exit_was_requested_{false};
  std::function<void(std::uint64_t)> scan_out_handler_;
  std::uint64_t next_refresh_ = 0;
  std::uint64_t scan_out_due_ns_ = ~0ull;  // when next_refresh_ ends
  std::string standard_output_;
  std::function<void(std::string_view)> standard_output_sink_;
};

}  // namespace pc
