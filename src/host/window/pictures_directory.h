#pragma once

#include <string>
#include <string_view>

// Where the live views save screenshots: relief/ in the user's pictures
// directory, as the desktop names it, or the current directory without one.
namespace host {

// The pictures directory that a user-dirs.dirs file names (its
// XDG_PICTURES_DIR line, "$HOME/..." or an absolute path), or "" when it names
// none. home is what $HOME stands for.
std::string PicturesDirectoryIn(std::string_view user_dirs, const std::string& home);

// The directory for screenshots: relief/ in the pictures directory, made if it
// is not there yet. The pictures directory comes from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs), else from
// $XDG_PICTURES_DIR; one that does not exist, or that is the home directory
// itself (the desktop's way of having none), counts as none. Without one, or
// when relief/ cannot be made there, "." (the current directory).
std::string ScreenshotDirectory();

// A path as it is shown to the user on the screen: under the home directory,
// from "~/".
std::string ShortPath(const std::string& path);

}  // namespace host
