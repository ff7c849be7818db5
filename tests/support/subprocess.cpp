/*
 * Spawns a program with its standard output on a pipe, reads that to the end, then collects the
 * exit status.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/record/ffmpeg_encoder.h"

extern char** environ;

namespace subprocess {

Result Run(const std::vector<std::string>& argv) {
  Result result;
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child; the duplicate made as descriptor 1 does
  // not inherit the flag.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  // A copy, since the spawn call takes non-const pointers. argv must hold at least the program
  // name.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t child = -1;
  const int spawned =
      posix_spawnp(&child, args[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this end open, read would never report end of file.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  char buffer[4096];
  // Drained before waitpid: a child blocked on a full pipe would never exit.
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

bool Available(const std::string& program) {
  return !host::FindOnPath(program).empty();
}

}  // namespace subprocess
