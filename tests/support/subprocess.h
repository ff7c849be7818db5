#pragma once

#include <string>
#include <vector>

// Runs a program found on the PATH with an argument list, for tests that ask
// real tools (ffprobe, tmux) about what the program made.
namespace subprocess {

struct Result {
  int exit_code = -1;  // -1 when it could not be started or was killed
  std::string output;  // standard output
};

Result Run(const std::vector<std::string>& argv);
// Whether the program is on the PATH.
bool Available(const std::string& program);

}  // namespace subprocess
