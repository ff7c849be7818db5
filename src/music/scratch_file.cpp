#include <atomic>

#include "display/machine_link.h"
#include "music/music.h"

namespace music {
namespace {

// Read by the host's way out, on another thread or in a signal handler.
std::atomic<bool> held{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The runtime's input/output check after each step: a failure ends the program
// with the error's code, naming the step.
void Check(int error, std::string_view place) {
  if (error) display::Pc().RuntimeError(error, place);
}

}  // namespace

void WriteScratchModule() {
  pc::DosFiles& files = display::Pc().Files();
  int handle = -1;
  Check(files.Create(kScratchFileName, handle), "Rewrite(f.m)");
  held = true;
  std::uint32_t written = 0;
  Check(files.Write(handle, ModuleAsset.data(), static_cast<std::uint32_t>(ModuleAsset.size()),
                    written),
        "BlockWrite(f.m)");
  // A full disk stores fewer bytes and says nothing; the runtime makes it an error.
  if (written != ModuleAsset.size()) Check(pc::dos_error::kDiskWriteError, "BlockWrite(f.m)");
  Check(files.Close(handle), "Close(f.m)");
}

void EraseScratchModule() {
  pc::DosFiles& files = display::Pc().Files();
  int handle = -1;
  Check(files.Create(kScratchFileName, handle), "Rewrite(f.m)");
  Check(files.Close(handle), "Close(f.m)");
  Check(files.Erase(kScratchFileName), "Erase(f.m)");
  held = false;
}

bool ScratchModuleHeld() {
  return held;
}

}  // namespace music
