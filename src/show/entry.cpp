#include "show/entry.h"

#include "show/closing.h"
#include "show/scenes.h"
#include "show/start_up.h"

namespace show {

void ProgramEntry() {
  StartUp();
  RunScenes();
  RunClosing();
}

}  // namespace show
