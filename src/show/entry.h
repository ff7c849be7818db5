#pragma once

namespace show {

// The intro from start to end: the start-up, the scene script and the closing,
// which ends the program with exit code 0. Runs on the attached machine.
void ProgramEntry();

}  // namespace show
