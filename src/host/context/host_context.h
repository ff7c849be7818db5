#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "host/context/scripted_key.h"
#include "pc/machine.h"

// What every host shares around the program it runs: the machine, the keys,
// standard output, the signals, the terminal's state and the clean-up on every
// way out. The window, the terminal view and the recorder each make one for as
// long as they run; contexts may nest (the window falling back on the terminal
// view), and the process's signal handling is theirs while any one lives.
//
// The signal policy, the same for every host:
// - every signal whose default would end the process (INT, TERM, HUP, QUIT,
//   USR1, USR2, ALRM, VTALRM, PROF, XCPU, TRAP, SYS, STKFLT, IO, PWR and the
//   real-time ones) asks the program to end: the host's loop sees it through
//   EndingSignal() and wake_fd(), the program's exit runs, what the program left
//   on its disk is removed, the outputs are finished and the terminal is given
//   back; the exit code is 128 + the signal. A second such signal ends the
//   process at once, after giving back the terminal and removing what the
//   program created and what the host's forced clean-up hook removes;
// - a crash (SEGV, BUS, FPE, ILL, ABRT) gives back the terminal, removes the
//   same files, and dies of its signal;
// - TSTP, TTIN and TTOU suspend: the host's loop calls Suspend(), which gives
//   the terminal back, holds the machine's clock and stops the process until
//   CONT; then the terminal is taken again and the host redraws;
// - XFSZ is ignored, so that a write past the file-size limit is short, as on
//   a full disk; PIPE is caught and does nothing, so that a write to a closed
//   pipe fails with EPIPE and its writer handles the output as closed.
namespace host {

class HostContext {
 public:
  HostContext();
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  // --- The machine.
  // The machine the program runs on, its DOS files set: the keys are scripted
  // onto it, and the files it creates are removed on a forced way out. Until
  // Finish, which the host calls before the machine goes.
  void Attach(pc::Machine& machine, const std::vector<ScriptedKey>& keys = {});
  // The program's standard output to ours as it comes, flushed; a closed
  // standard output drops it.
  void PassStandardOutput();
  // The way out once the program has ended: when it was ended from outside (a
  // window closed, a signal), the files it created on its disk and did not
  // erase go. The program's own failures leave what they leave (a partly written
  // file after a full disk). Runs the clean-ups, newest first. Gives code.
  int Finish(int code);

  // --- Signals.
  // The first signal that asked the program to end; 0 while none came.
  static int EndingSignal();
  // 128 + the signal, the exit code of an end by it.
  static constexpr int ExitCodeFor(int signal) { return 128 + signal; }
  // Readable whenever a signal has news for the host's loop, for poll(); Drain
  // empties it once the news is taken.
  static int wake_fd();
  static void Drain();
  // Whether a stop was asked (TSTP, TTIN, TTOU), and whether the process went on
  // after a stop it did not make itself (STOP then CONT from outside): the
  // terminal view then draws the screen anew.
  static bool SuspendRequested();
  static bool TakeContinued();
  // Stops the process as a stop signal's default would, with the terminal given
  // back and the machine's clock held while it is stopped; the hooks run before
  // and after (the terminal view leaves and enters its screen).
  void Suspend();
  void SetSuspendHooks(std::function<void()> before_stop, std::function<void()> after_resume);

  // --- The terminal.
  // The terminal the program was started from, as found (standard input's), is
  // given back on every way out. A view that changes it says how: its own mode
  // and the bytes that leave its screen, written on the way out, a crash or a
  // forced exit included. False with a message when in_fd is not a terminal.
  // The view's mode is raw (every byte as typed, Ctrl-C and Ctrl-Z too); the
  // enter bytes are written after it is set, also again after a stop.
  bool TakeTerminal(int in_fd, int out_fd, std::string_view enter_bytes,
                    std::string_view leave_bytes, std::string& error);
  // Gives the taken terminal its state back; does nothing when none is taken.
  void GiveTerminalBack();
  // Sets the taken terminal's mode again (after a stop) and says whether it took.
  bool RetakeTerminal();

  // --- Clean-up.
  // What runs on the orderly way out (Finish or the end of the context), newest
  // first: the recorder finishing its outputs, say.
  int AddCleanUp(std::function<void()> clean_up);
  void RemoveCleanUp(int id);

  // A host's own part of the removal on a forced exit or a crash (the
  // recorder's unfinished files and encoder processes), run after the program's
  // own files go; it must be safe in a signal handler. Null for none.
  static void SetForcedCleanUpHook(void (*hook)());
  // Gives the terminal back and removes what is not to outlive the process,
  // with calls safe in a signal handler.
  static void ForcedCleanUp();

 private:
  pc::Machine* machine_ = nullptr;
  pc::DosFiles* attached_files_ = nullptr;
  std::vector<std::pair<int, std::function<void()>>> clean_ups_;
  int next_clean_up_ = 1;
  std::function<void()> before_stop_;
  std::function<void()> after_resume_;
  bool took_terminal_ = false;
};

// Writes all of data to fd, waiting where the descriptor is non-blocking;
// false when it cannot be written (a closed terminal or pipe).
bool WriteAllTo(int fd, std::string_view data);

}  // namespace host
