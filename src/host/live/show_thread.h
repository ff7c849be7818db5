#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <thread>

// The show's own thread, as the live hosts run it: the machine's program runs
// there from start to exit while the host's thread draws the screen and reads
// the keys.
namespace host {

class ShowThread {
 public:
  ShowThread() = default;
  // Waits for the program to end.
  ~ShowThread() { Join(); }
  ShowThread(const ShowThread&) = delete;
  ShowThread& operator=(const ShowThread&) = delete;

  // Starts program on a thread named relief-show; when it has ended (its exit
  // code kept, or what it threw), ended is called on that thread, to wake the
  // host's loop. False, with "the show cannot be started: REASON" in error,
  // when the system refuses a thread (a tight limit on threads or memory).
  bool Start(std::function<int()> program, std::function<void()> ended, std::string& error);
  // Whether the program has ended; from any thread.
  bool finished() const { return finished_.load(); }
  void Join();
  // Once finished: the program's exit code, or 1 with the failure's message in
  // error when it threw (a failure of the host's own, not the program's).
  int Result(std::string& error) const;

 private:
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int code_ = 0;
  std::exception_ptr failure_;
};

}  // namespace host
