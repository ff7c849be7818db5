#pragma once

#include <sys/types.h>

// The recorder's signals, all in one place. Every signal whose default ends
// the process and that can be caught is an ending signal: the first asks the
// recording to end at the next refresh, so that every output is finished (the
// WAV header's sizes, whole y4m frames, a closed container), and the recorder
// then exits 128 + the signal. A second one ends it at once, after removing
// what is still unfinished. SIGPIPE is ignored, so that an output closed at
// the far end is a failed write, and SIGXFSZ too, so that a file-size limit is
// a short write.
namespace host {

class RecordSignals {
 public:
  // Installs the handlers; the destructor gives back the ones before.
  RecordSignals();
  ~RecordSignals();
  RecordSignals(const RecordSignals&) = delete;
  RecordSignals& operator=(const RecordSignals&) = delete;

  // The first ending signal since the scope began, 0 when none has come.
  static int Came();
  // The exit code for a recording that the signal ended.
  static int ExitCode(int signal) { return 128 + signal; }
};

// What an abrupt end removes: files still under their temporary names, and
// encoder processes. A noted path must stay valid until it is forgotten.
void NoteUnfinished(const char* path);
void ForgetUnfinished(const char* path);
void NoteChild(pid_t child);
void ForgetChild(pid_t child);
// Removes every unfinished file and kills every noted child; safe in a
// signal handler.
void RemoveUnfinished();

}  // namespace host
