#include "music/music.h"

namespace music {
namespace {

// The runtime's input/output check after each step: a failure ends the program
// with the error's code, naming the step.
void Check(pc::Machine& pc, int error, std::string_view place) {
  if (error) pc.RuntimeError(error, place);
}

}  // namespace

void WriteScratchModule(pc::Machine& pc, std::span<const std::uint8_t> module) {
  pc::DosFiles& files = pc.Files();
  int handle = -1;
  Check(pc, files.Create(kScratchFileName, handle), "Rewrite(f.m)");
  std::uint32_t written = 0;
  Check(pc, files.Write(handle, module.data(), static_cast<std::uint32_t>(module.size()), written),
        "BlockWrite(f.m)");
  // A full disk stores fewer bytes and says nothing; the runtime makes it an error.
  if (written != module.size()) Check(pc, pc::dos_error::kDiskWriteError, "BlockWrite(f.m)");
  Check(pc, files.Close(handle), "Close(f.m)");
}

void EraseScratchModule(pc::Machine& pc) {
  pc::DosFiles& files = pc.Files();
  int handle = -1;
  Check(pc, files.Create(kScratchFileName, handle), "Rewrite(f.m)");
  Check(pc, files.Close(handle), "Close(f.m)");
  Check(pc, files.Erase(kScratchFileName), "Erase(f.m)");
}

}  // namespace music
