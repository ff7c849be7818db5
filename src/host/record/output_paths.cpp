/*
 * Tells which file an output path names, whether a link or file there may be touched, and what an
 * unfinished recording is called. The path checks only look at the disk and change nothing. Paths
 * shown in messages go through Printable. The two waits, for a FIFO's reader to appear and for
 * descriptors to become ready, look for an ending signal between short sleeps, each with a
 * SignalGrace of its own.
 */
#include "host/record/output_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/context/host_context.h"

namespace host {
namespace {

std::string Message(const std::string& path, int error) {
  return Printable(path) + ": " + std::strerror(error);
}

// The path without the slashes that end it (a frames directory's "x/").
std::string Trimmed(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Where a path that names nothing yet would be made: its deepest directory
// that exists, resolved, and the parts below it as given.
bool ResolvedNew(const std::string& path, std::string& resolved, std::string& error) {
  // Moves one name at a time from the end of head to the front of rest until realpath succeeds.
  // With only "a" existing, as /home/a, "a/b/c.mp4" fails at "a/b", then gives "/home/a" +
  // "/b/c.mp4".
  std::string head = path;
  std::string rest;
  for (;;) {
    const std::size_t slash = head.rfind('/');
    const std::string name = slash == std::string::npos ? head : head.substr(slash + 1);
    if (name != "." && name != "..")
      rest = "/" + name + rest;
    else if (name == "..")
      rest = "/.." + rest;
    head = slash == std::string::npos ? "." : slash == 0 ? "/" : head.substr(0, slash);
    char real[PATH_MAX];
    if (realpath(head.c_str(), real)) {
      // The root resolves to "/", which is dropped because rest already begins with a slash.
      resolved = std::string(real == std::string_view("/") ? "" : real) + rest;
      return true;
    }
    // "." and "/" have no parent left to try; without this stop the loop would never end.
    if (errno != ENOENT || head == "." || head == "/") {
      error = Message(path, errno);
      return false;
    }
  }
}

// As many links in a row as the kernel follows.
constexpr int kMaxLinks = 40;

}  // namespace

bool OutputIdentity(const std::string& given, std::string& identity, std::string& error,
                    int depth) {
  const std::string path = Trimmed(given);
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    // The "file " and "new " prefixes keep an existing file's identity from ever equalling that of
    // a path still to be made.
    identity = "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    return true;
  }
  if (errno != ENOENT) {
    error = Message(given, errno);
    return false;
  }
  // A link to nothing yet is the file it would make.
  char target[PATH_MAX];
  // readlink ends its result with no null byte, so the length it returns bounds the string. It
  // fails where no link stands, and the path is then resolved as new.
  const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
  if (length > 0 && depth < kMaxLinks) {
    std::string next(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    // A relative target counts from the link's own directory: "out/a.mp4" pointing to "b.mp4"
    // becomes "out/b.mp4".
    if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    return OutputIdentity(next, identity, error, depth + 1);
  }
  std::string resolved;
  if (!ResolvedNew(path, resolved, error)) return false;
  identity = "new " + resolved;
  return true;
}

bool LinkMayBeFollowed(const std::string& path, const struct stat& link, std::string& error) {
  const std::string trimmed = Trimmed(path);
  const std::size_t slash = trimmed.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : trimmed.substr(0, slash);
  struct stat parent {};
  if (stat(dir.c_str(), &parent) != 0) {
    error = Message(path, errno);
    return false;
  }
  // Both bits are needed, as in mode 1777; in any other directory the link's owner does not
  // matter.
  const bool shared = (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH);
  if (!shared || link.st_uid == geteuid() || link.st_uid == parent.st_uid) return true;
  error =
      Printable(path) + ": a link that another user made in a shared directory; it is not followed";
  return false;
}

bool OwnerMayWrite(const struct stat& info) {
  // The mode bit is read instead of calling access(), which would let root write whatever the mode
  // says.
  return (info.st_mode & S_IWUSR) != 0;
}

std::string PartialPath(const std::string& path, int attempt) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  // The last dot may lie in a directory's name: "dir.d/show" has no ending and gives
  // "dir.d/show.partial".
  std::size_t dot = path.rfind('.');
  // A name's leading dot starts no ending.
  if (dot == std::string::npos || dot <= name_at) dot = path.size();
  const std::string mark = attempt > 1 ? ".partial-" + std::to_string(attempt) : ".partial";
  return path.substr(0, dot) + mark + path.substr(dot);
}

std::string Printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // As a signed char, a byte above 0x7F would be negative and get escaped; unsigned, UTF-8 text
    // passes unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (byte == 0x1B) {
      shown += "\\e";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

namespace {

// From the first ending signal on, a wait has a second left.
class SignalGrace {
 public:
  // The second runs from the first call that sees the signal, so that call itself still returns
  // false.
  bool Expired() {
    if (HostContext::EndingSignal() == 0) return false;
    const auto now = Clock::now();
    if (seen_ == Clock::time_point{}) seen_ = now;
    return now - seen_ >= std::chrono::seconds(1);
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point seen_{};
};

// A signal handled just before poll starts does not interrupt it, so no single sleep is longer
// than this.
constexpr int kLookMs = 100;

}  // namespace

bool WaitForPeer(pollfd* fds, nfds_t count) {
  SignalGrace grace;
  for (;;) {
    const int ready = poll(fds, count, kLookMs);
    // An error or hang-up on a descriptor also counts as ready; the caller has to look at revents
    // or at its next write.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (grace.Expired()) {
      errno = EINTR;
      return false;
    }
  }
}

int OpenInPlace(const std::string& path, std::string& error) {
  SignalGrace grace;
  for (;;) {
    // With O_NONBLOCK a FIFO without a reader fails at once with ENXIO instead of blocking in
    // open. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != ENXIO) {
      error = Message(path, errno);
      return -1;
    }
    // A FIFO with no reader yet: tried again after a while, until an ending
    // signal's second has passed.
    if (grace.Expired()) {
      error = Printable(path) +
              ": no program read from it before the recording was ended, so nothing was written";
      return -1;
    }
    // With no descriptors, poll is a plain sleep that a signal cuts short.
    poll(nullptr, 0, kLookMs);
  }
}

}  // namespace host
