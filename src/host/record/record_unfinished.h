#pragma once

#include <sys/types.h>

// What an abrupt end of a recording removes: files still under their temporary
// names, and encoder processes. The host context's forced way out (a second
// ending signal, a crash) calls RemoveUnfinished.
namespace host {

// A noted path must stay valid until it is forgotten.
void NoteUnfinished(const char* path);
void ForgetUnfinished(const char* path);
void NoteChild(pid_t child);
void ForgetChild(pid_t child);
// Removes every unfinished file and kills every noted child; safe in a
// signal handler.
void RemoveUnfinished();

}  // namespace host
