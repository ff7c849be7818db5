#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/context/options.h"

// The command line read into Options, and the words the program says about it.
namespace host {

// The command line as it is being read: the options, and which were given.
struct CommandLine;

// One option: how it is written, what it does, how its value is read and when
// it is refused. --help, the manual page and the README list the options from
// this table, in its order.
struct OptionEntry {
  std::string_view name;   // "--fps"
  std::string_view alias;  // "-h", or ""
  std::string_view value;  // what its value is called ("N", "FILE"); "" for a flag
  std::string_view help;   // what it does, in plain text
  // Reads the value (a flag's is empty) into the command line; false with a
  // one-line message in error.
  bool (*read)(const std::string& value, CommandLine& line, std::string& error);
  // Once every argument is read, when the option was given: whether it can
  // act with the others, else false with a one-line message; null when it
  // always can.
  bool (*acts)(const CommandLine& line, std::string& error);
};

// Every option, in the order the help lists them.
std::span<const OptionEntry> OptionTable();

// How an option is written in the lists: "--fps N", "-h, --help".
std::string OptionSynopsis(const OptionEntry& option);

// A recording format as --help, the README and the manual page give it: the
// ending that picks it, what it holds, and what the whole show costs at the
// default size, as bench/record.sh measured it ("" where it was not measured).
struct RecordingFormat {
  std::string_view ending;  // ".wav", "DIR/"
  std::string_view what;
  std::string_view cost;  // "10.5 MB, 0.14 s"
};
std::span<const RecordingFormat> RecordingFormats();

// What a key that the program does not keep does to the show, as
// bench/key_ends.sh measured it: the sentence --help, the README and the
// manual page say.
std::string_view KeyEffect();

// Reads the arguments after the program name. On a bad argument gives false
// with a one-line message in error.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The one line on standard error that warns of the show's flashes as it starts,
// or "" when none is due: a recording shows nothing, and a standard error that
// is not a terminal (a log, a pipe) has no one reading it as the show begins.
std::string PhotosensitivityNotice(const Options& options, bool standard_error_is_terminal);

// The text of --help.
std::string UsageText();
// The program's version, for --version.
const char* Version();

}  // namespace host
