/*
 * Runs the intro's stages in order; RunClosing exits the program and never returns.
 */
#include "show/intro.h"

namespace show {

void Intro::ProgramEntry() {
  StartUp();
  RunScenes();
  RunClosing();
}

}  // namespace show
