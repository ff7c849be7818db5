/*
 * Runs a program on its own thread and keeps its outcome for the thread that waits. The worker
 * stores the code or the exception before it sets finished_, so whoever sees finished() true can
 * read Result without a lock.
 */
#include "host/live/show_thread.h"

#include <pthread.h>

#include <system_error>

namespace host {

bool ShowThread::Start(std::function<int()> program, std::function<void()> ended,
                       std::string& error) {
  try {
    thread_ = std::thread([this, program = std::move(program), ended = std::move(ended)] {
      pthread_setname_np(pthread_self(), "relief-show");
      try {
        code_ = program();
      } catch (...) {
        failure_ = std::current_exception();
      }
      finished_.store(true);
      // Called after finished_ is set, so a loop it wakes already finds the show finished.
      if (ended) ended();
    });
  } catch (const std::system_error& refused) {
    error = std::string("the show cannot be started: ") + refused.what();
    return false;
  }
  return true;
}

void ShowThread::Join() {
  if (thread_.joinable()) thread_.join();
}

int ShowThread::Result(std::string& error) const {
  if (!failure_) return code_;
  try {
    std::rethrow_exception(failure_);
  } catch (const std::exception& failure) {
    error = failure.what();
  } catch (...) {
    error = "the show failed";
  }
  return 1;
}

}  // namespace host
