/*
 * Finds where screenshots go and shortens paths for display. ScreenshotDirectory takes the
 * pictures directory from the desktop's user-dirs.dirs, parsed by PicturesDirectoryIn, or else
 * from the environment, and makes a relief directory in it. Where a step fails it falls back to
 * the current directory, so callers get a path and no error.
 */
#include "host/window/pictures_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace host {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps a lone "/", so that the root does not become an empty path.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

// Gives an empty string when no line fits. A later line that fits replaces an earlier one, as when
// a shell reads the file.
std::string PicturesDirectoryIn(std::string_view user_dirs, const std::string& home) {
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  std::string found;
  std::size_t start = 0;
  while (start <= user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', start);
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = user_dirs.substr(start, end - start);
    // At the last line this passes the size, which ends the loop even without a final newline.
    start = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    // The value is quoted; a line that is not, or that holds an escape, is
    // not one the desktop's tools write and is left alone.
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    line = line.substr(1, line.size() - 2);
    if (line.find_first_of("\\\"`") != std::string_view::npos) continue;
    if (line == "$HOME" || line.starts_with("$HOME/")) {
      if (home.empty()) continue;
      // Drops the five characters of $HOME and keeps the slash: "$HOME/Pictures" with home
      // "/home/u" gives "/home/u/Pictures".
      found = home + std::string(line.substr(5));
    } else if (line.starts_with('/')) {
      found = std::string(line);
    } else {
      continue;
    }
  }
  return found;
}

std::string ScreenshotDirectory() {
  const std::string home = WithoutTrailingSlashes(Environment("HOME"));
  std::string config = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as if it were not set.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  std::string pictures;
  if (!config.empty()) {
    std::ifstream file(config + "/user-dirs.dirs");
    if (file) {
      std::stringstream text;
      text << file.rdbuf();
      pictures = PicturesDirectoryIn(text.str(), home);
    }
  }
  if (pictures.empty()) {
    const std::string named = Environment("XDG_PICTURES_DIR");
    if (!named.empty() && named.front() == '/') pictures = named;
  }
  pictures = WithoutTrailingSlashes(pictures);
  // The home directory itself does not count as a pictures directory. Slashes are trimmed first so
  // that "$HOME/" is recognised as home too.
  if (pictures.empty() || pictures == home || !IsDirectory(pictures)) return ".";
  const std::string directory = pictures + "/relief";
  // An existing entry is no failure here, but it may be a plain file, so the next line checks.
  // Only this last level is created.
  if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) return ".";
  return IsDirectory(directory) ? directory : ".";
}

std::string ShortPath(const std::string& path) {
  const std::string home = WithoutTrailingSlashes(Environment("HOME"));
  // The slash keeps "/home/u2/a" from matching home "/home/u". An empty home or "/" shortens
  // nothing.
  if (home.size() <= 1 || !path.starts_with(home + "/")) return path;
  // Appended, not "~" + substr: GCC 12 at -O3 takes a literal added to a
  // temporary string for an overlapping copy (-Wrestrict).
  std::string short_path = "~";
  short_path.append(path, home.size());
  return short_path;
}

}  // namespace host
