#include "host/context/options.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "pc/memory_disk.h"

namespace host {

std::unique_ptr<pc::DosFiles> DosDiskOf(const Options& options) {
  if (options.dos_dir.empty()) return std::make_unique<pc::MemoryDisk>();
  // The same directory as named, by the path that tells the user where it is:
  // without "." parts or repeated separators, which a path with ".." keeps
  // (through a symbolic link, ".." is not the parent of the name before it).
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(options.dos_dir, error);
  if (error) directory = options.dos_dir;
  if (std::ranges::none_of(directory, [](const auto& part) { return part == ".."; })) {
    directory = directory.lexically_normal();
  }
  std::string shown = directory.native();
  while (shown.size() > 1 && shown.ends_with('/')) shown.pop_back();
  return std::make_unique<pc::HostDirectoryFiles>(shown);
}

show::IntroSettings IntroSettingsOf(const Options& options) {
  return {.gentle = options.gentle};
}

}  // namespace host
