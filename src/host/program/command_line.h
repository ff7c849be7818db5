#pragma once

#include <string>
#include <vector>

#include "host/context/options.h"

// The command line read into Options, and the words the program says about it.
namespace host {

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
