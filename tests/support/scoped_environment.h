/*
 * Changes environment variables for a test and puts them back in the destructor, from a map
 * holding each name's earlier value, or nullopt if it was unset.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace support {

// The environment a test sets, put back as it was.
class ScopedEnvironment {
 public:
  void Set(const char* name, const char* value) {
    // Only the first Set of a name saves, or a second would record the test's own value.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace support
