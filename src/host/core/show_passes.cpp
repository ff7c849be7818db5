/*
 * Runs a program on one machine, once or repeatedly, with leftover keys dropped between passes and
 * the exit code deciding continuation.
 */
#include "host/core/show_passes.h"

namespace host {

int RunPasses(pc::Machine& machine, const std::function<void()>& program, bool loop, int* passes) {
  int begun = 0;
  int code = 0;
  do {
    if (begun > 0) machine.DropWaitingKeys();
    ++begun;
    if (passes) *passes = begun;
    code = machine.Run(program);
  } while (loop && code == 0 && !machine.ExitWasRequested());
  return code;
}

}  // namespace host
