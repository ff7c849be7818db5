#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_files.h"

namespace support {

// A DOS file service that passes every call on to another and then tells the
// test what was done, so that the test can look at the disk, or change it,
// between two of the program's steps.
class WatchedFiles final : public pc::DosFiles {
 public:
  // The operation ("create", "open", "read", "write", "close", "erase"), the name
  // it was about (for handles, the name they were opened with) and its result.
  using Watcher = std::function<void(std::string_view op, const std::string& name, int result)>;

  WatchedFiles(pc::DosFiles& inner, Watcher watcher)
      : inner_(inner), watcher_(std::move(watcher)) {}

  int Create(std::string_view name, int& handle) override {
    const int result = inner_.Create(name, handle);
    if (!result) names_[handle] = std::string(name);
    watcher_("create", std::string(name), result);
    return result;
  }
  int Open(std::string_view name, int& handle) override {
    const int result = inner_.Open(name, handle);
    if (!result) names_[handle] = std::string(name);
    watcher_("open", std::string(name), result);
    return result;
  }
  int Read(int handle, std::uint8_t* data, std::uint32_t count, std::uint32_t& read) override {
    const int result = inner_.Read(handle, data, count, read);
    watcher_("read", names_[handle], result);
    return result;
  }
  int Write(int handle, const std::uint8_t* data, std::uint32_t count,
            std::uint32_t& written) override {
    const int result = inner_.Write(handle, data, count, written);
    watcher_("write", names_[handle], result);
    return result;
  }
  int Close(int handle) override {
    const int result = inner_.Close(handle);
    const std::string name = names_[handle];
    names_.erase(handle);
    watcher_("close", name, result);
    return result;
  }
  int Erase(std::string_view name) override {
    const int result = inner_.Erase(name);
    watcher_("erase", std::string(name), result);
    return result;
  }
  std::vector<std::string> CreatedNames() const override { return inner_.CreatedNames(); }
  void RemoveCreatedFiles() override { inner_.RemoveCreatedFiles(); }
  void RemoveCreatedFilesNow() noexcept override { inner_.RemoveCreatedFilesNow(); }
  std::string LastFailure() const override { return inner_.LastFailure(); }

 private:
  pc::DosFiles& inner_;
  Watcher watcher_;
  std::map<int, std::string> names_;
};

}  // namespace support
