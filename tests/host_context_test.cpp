// The host context's signal policy and clean-up, in this process and in forked
// children that the signals end.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/context/host_context.h"
#include "host/record/record_unfinished.h"
#include "support/temp_directory.h"

namespace {

namespace fs = std::filesystem;

// Runs body in a forked child and gives its wait status.
template <typename Body>
int InChild(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(HostContext, AnEndingSignalIsNotedWakesTheLoopAndIsGivenBackAfter) {
  struct sigaction before {};
  sigaction(SIGUSR1, nullptr, &before);
  {
    host::HostContext context;
    EXPECT_EQ(host::HostContext::EndingSignal(), 0);
    std::raise(SIGUSR1);
    EXPECT_EQ(host::HostContext::EndingSignal(), SIGUSR1);
    EXPECT_EQ(host::HostContext::ExitCodeFor(SIGUSR1), 138);
    pollfd wake{host::HostContext::wake_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 1) << "the host's loop wakes";
    host::HostContext::Drain();
    EXPECT_EQ(poll(&wake, 1, 0), 0);
  }
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the process's own handling is back";
}

// A write past the file-size limit is short, and a write to a closed pipe
// fails, instead of ending the process.
TEST(HostContext, FileSizeLimitAndClosedPipeAreErrorsNotDeaths) {
  host::HostContext context;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  close(pipe_fds[0]);
  EXPECT_EQ(write(pipe_fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(pipe_fds[1]);
  std::raise(SIGXFSZ);
  EXPECT_EQ(host::HostContext::EndingSignal(), 0) << "neither asks the program to end";
}

TEST(HostContext, CleanUpsRunNewestFirstOnce) {
  host::HostContext context;
  std::vector<int> order;
  context.AddCleanUp([&] { order.push_back(1); });
  const int removed = context.AddCleanUp([&] { order.push_back(2); });
  context.AddCleanUp([&] { order.push_back(3); });
  context.RemoveCleanUp(removed);
  EXPECT_EQ(context.Finish(7), 7);
  context.Finish(0);
  EXPECT_EQ(order, (std::vector<int>{3, 1}));
}

// The ways out that do not return: a second ending signal exits with 128 + the
// signal, a crash dies of its signal; both remove what was named for them first.
TEST(HostContext, ForcedWaysOutRemoveWhatMustNotOutliveTheProcess) {
  const struct {
    const char* id;
    void (*end)();
    bool exited;
    int number;
  } ways[] = {
      {"SecondSignal",
       [] {
         kill(getpid(), SIGHUP);
         kill(getpid(), SIGHUP);
       },
       true, 128 + SIGHUP},
      {"Crash", [] { std::abort(); }, false, SIGABRT},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.id);
    support::TempDirectory dir;
    const fs::path temporary = dir / "recording.part";
    const fs::path kept = dir / "finished.wav";
    std::ofstream(temporary) << "half";
    std::ofstream(kept) << "whole";
    const int status = InChild([&] {
      host::HostContext context;
      // As the recorder notes its files under their temporary names, and
      // forgets each once it is in place.
      host::HostContext::SetForcedCleanUpHook(host::RemoveUnfinished);
      host::NoteUnfinished(temporary.c_str());
      host::NoteUnfinished(kept.c_str());
      host::ForgetUnfinished(kept.c_str());
      way.end();
      pause();
    });
    if (way.exited) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), way.number);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), way.number) << "still dies of its signal";
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::exists(kept));
  }
}

}  // namespace
