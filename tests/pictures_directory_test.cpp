// Where screenshots go: relief/ in the pictures directory the desktop names,
// made when missing, or the current directory when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/window/pictures_directory.h"
#include "support/scoped_environment.h"
#include "support/temp_directory.h"

namespace {

// The parser is given the file's text and the home directory as strings, so /home/ann need not
// exist on the machine that runs the test.
TEST(PicturesDirectory, TheDesktopsFileNamesIt) {
  // An empty expected string means that the text names no usable directory. The row with $HOMEDIR
  // guards the end of the variable's name: replacing the first five characters alone would give
  // /home/annDIR/x.
  struct Case {
    const char* name;
    const char* file;
    const char* pictures;
  } cases[] = {
      {"under the home directory", "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
      {"among the others, commented and indented",
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "  XDG_PICTURES_DIR=\"$HOME/Bilder\"\r\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
       "/home/ann/Bilder"},
      {"absolute", "XDG_PICTURES_DIR=\"/srv/pictures\"", "/srv/pictures"},
      {"the last line of it counts", "XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n",
       "/home/ann/B"},
      {"none named", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
      {"not quoted", "XDG_PICTURES_DIR=$HOME/Pictures\n", ""},
      {"relative", "XDG_PICTURES_DIR=\"Pictures\"\n", ""},
      {"a command in it", "XDG_PICTURES_DIR=\"$HOME/`rm -rf x`\"\n", ""},
      {"another variable", "XDG_PICTURES_DIR=\"$HOMEDIR/x\"\n", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::PicturesDirectoryIn(c.file, "/home/ann"), c.pictures) << c.name;
  }
}

// The directory chosen from the environment, and relief/ made in it.
TEST(PicturesDirectory, ScreenshotsGoIntoReliefInThePicturesDirectoryOrHere) {
  // The steps below share this home directory and run in order: each expectation rests on the
  // files and variables the earlier steps left.
  support::TempDirectory home;
  const std::string home_path = home.path().string();
  std::filesystem::create_directories(home / ".config");
  support::ScopedEnvironment environment;
  environment.Set("HOME", home_path.c_str());
  environment.Set("XDG_CONFIG_HOME", nullptr);
  environment.Set("XDG_PICTURES_DIR", nullptr);

  EXPECT_EQ(host::ScreenshotDirectory(), ".") << "no file, no variable";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next lookup reads it.
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  EXPECT_EQ(host::ScreenshotDirectory(), ".") << "a pictures directory that does not exist";
  // Only Pictures is made here, so the relief/ found two lines down can only come from the call
  // itself.
  std::filesystem::create_directory(home / "Pictures");
  EXPECT_EQ(host::ScreenshotDirectory(), home_path + "/Pictures/relief");
  EXPECT_TRUE(std::filesystem::is_directory(home / "Pictures/relief"));
  EXPECT_EQ(host::ScreenshotDirectory(), home_path + "/Pictures/relief") << "made once, kept";

  EXPECT_EQ(host::ShortPath(home_path + "/Pictures/relief/relief-001.png"),
            "~/Pictures/relief/relief-001.png");
  // With a home of /tmp/h this path is /tmp/hx/relief-001.png: the prefix matches as text, but no
  // separator follows it, so it must stay unshortened.
  EXPECT_EQ(host::ShortPath(home_path + "x/relief-001.png"), home_path + "x/relief-001.png")
      << "a name that only starts as the home directory does";

  // The value expands to the home directory with a slash at its end, and must still be recognised
  // as the home directory itself.
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/\"\n";
  EXPECT_EQ(host::ScreenshotDirectory(), ".") << "the home directory: the desktop has none";

  // This directory stays empty. The file under .config still names the home directory, so an
  // answer of "." below would show that the wrong file was read.
  support::TempDirectory config;
  const std::string config_path = config.path().string();
  environment.Set("XDG_CONFIG_HOME", config_path.c_str());
  std::filesystem::create_directory(home / "Shots");
  environment.Set("XDG_PICTURES_DIR", (home_path + "/Shots").c_str());
  EXPECT_EQ(host::ScreenshotDirectory(), home_path + "/Shots/relief")
      << "no file where XDG_CONFIG_HOME says: the variable";

  std::filesystem::create_directory(home / "Locked");
  // Without the write bit the directory can be found and entered, but nothing can be created in
  // it. Root is not held back by these bits, hence the check of the user below.
  std::filesystem::permissions(
      home / "Locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  environment.Set("XDG_PICTURES_DIR", (home_path + "/Locked").c_str());
  if (geteuid() != 0) {
    EXPECT_EQ(host::ScreenshotDirectory(), ".") << "relief/ cannot be made there";
  }
  std::filesystem::permissions(home / "Locked", std::filesystem::perms::owner_all);
}

}  // namespace
