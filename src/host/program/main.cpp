// relief: the intro on a PC of its own, in a window, in the terminal, or
// recorded to files.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/program/command_line.h"
#include "host/record/record_command.h"
#include "host/terminal/terminal_host.h"
#include "host/window/window_host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  host::Options options;
  std::string error;
  if (!host::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "relief: %s (see relief --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(host::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("relief %s\n", host::Version());
    return 0;
  }
  // Before the window opens or the terminal view takes the screen.
  std::fputs(host::PhotosensitivityNotice(options, isatty(STDERR_FILENO)).c_str(), stderr);
  if (!options.record.empty()) return host::RunRecording(options);
  if (options.display == host::DisplayKind::kTerminal) return host::RunInTerminal(options);
  return host::RunInWindow(options);
}
