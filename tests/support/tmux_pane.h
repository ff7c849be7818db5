#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/subprocess.h"

namespace support {

using namespace std::chrono_literals;

// The upper half block the terminal view draws mode 13h with, in UTF-8.
inline constexpr char kHalfBlock[] = "\xe2\x96\x80";

// Quotes a path for sh.
inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Whether done() comes true within the limit, asked every 50 ms: for what a
// program in real time does soon, but later on a loaded machine.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
  return done();
}

// A tmux server of the test's own with one pane, "show", of 100x32 cells, to
// run the program in as a user's terminal would, and to read what it shows.
// Skipped where tmux is missing.
class TmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!subprocess::Available("tmux")) GTEST_SKIP() << "tmux is missing";
    dir_ = std::filesystem::temp_directory_path() / ("relief-tmux-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    socket_ = "relief-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux({"kill-server"});
    std::filesystem::remove_all(dir_);
  }
  subprocess::Result Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_, "-f", "/dev/null"});
    return subprocess::Run(args);
  }
  // The pane's text, with its colours when escapes is true.
  std::string Pane(bool escapes) {
    std::vector<std::string> args = {"capture-pane", "-p", "-t", "show"};
    if (escapes) args.push_back("-e");
    return Tmux(args).output;
  }
  // Runs the script in a new pane and waits until the program it starts (which
  // writes its process id to pid.txt) draws; gives that id, or -1.
  pid_t ShowInPane(const std::string& body) {
    const std::filesystem::path script = dir_ / "run.sh";
    std::ofstream(script) << body;
    // The server of the session before may still be on its way out.
    Tmux({"kill-session", "-t", "show"});
    if (!WaitFor(
            [&] {
              return Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "32",
                           "sh " + Quoted(script.string())})
                             .exit_code == 0 ||
                     Tmux({"has-session", "-t", "show"}).exit_code == 0;
            },
            5s)) {
      return -1;
    }
    if (!WaitFor([&] { return Pane(false).find(kHalfBlock) != std::string::npos; }, 20s)) {
      return -1;
    }
    const std::string pid = Read("pid.txt");
    return pid.empty() ? 0 : std::stoi(pid);
  }
  // Runs the script's lines in the pane, in the test's directory, on a 100x32
  // terminal; the lines end by keeping the pane open to be read.
  bool StartPane(const std::string& lines) {
    const std::filesystem::path script = dir_ / "run.sh";
    {
      std::ofstream out(script);
      out << "cd " << Quoted(dir_.string()) << "\n" << lines << "sleep 600\n";
    }
    return Tmux({"new-session", "-d", "-s", "show", "-x", "100", "-y", "32",
                 "sh " + Quoted(script.string())})
               .exit_code == 0;
  }
  // A file the pane's script wrote, empty until it has.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return support::WaitFor(done, limit);
  }
  std::filesystem::path dir_;
  std::string socket_;
};

}  // namespace support
