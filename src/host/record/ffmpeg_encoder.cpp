#include "host/record/ffmpeg_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/record/media_files.h"
#include "host/record/output_paths.h"
#include "host/record/record_unfinished.h"

extern char** environ;

namespace host {
namespace {

// Frames queued beyond what ffmpeg has taken: enough that ffmpeg never waits
// for sound still to be made while the recorder waits for it to take a frame.
constexpr std::size_t kQueuedFrames = 12;
// The largest frame at the screen's resolution: text mode's 720x400.
constexpr std::size_t kLargestFrameBytes = 720 * 400 * 3;

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  const char* path = std::getenv("PATH");
  const std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', start);
    std::string_view dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry is the current directory. The name is built by appending
    // to one string: GCC 12 at -O3 takes an assignment of "." to a string for
    // an overlapping copy (-Wrestrict) where there is none.
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.append(dir).append("/").append(program);
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

std::vector<std::string> FfmpegArguments(const std::string& path, Container container,
                                         PictureSize size, FrameRate frame_rate) {
  const std::string rate =
      std::to_string(frame_rate.numerator) + "/" + std::to_string(frame_rate.denominator);
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
      // The frames, at the screen's resolution: each BMP picture says its
      // size, which changes with the video mode. Both inputs say what they
      // hold, so ffmpeg reads nothing ahead to find out: a look far into the
      // sound before the first frame would wait for sound not yet made.
      "-probesize", "32", "-analyzeduration", "0", "-f", "bmp_pipe", "-framerate", rate, "-i",
      "pipe:3",
      // The sound.
      "-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar",
      std::to_string(kSampleRate), "-ac", std::to_string(kChannels), "-i", "pipe:4", "-map",
      "0:v:0", "-map", "1:a:0",
      // Scaled to the recording's size pixel for pixel, as the recorder's
      // own scaler does for .y4m, and made YUV there with the .y4m's matrix
      // and range (BT.601, studio range); the stream and the container are
      // tagged so, primaries and transfer as for standard-definition video,
      // so that no player has to guess the colours.
      "-sws_flags", "neighbor", "-vf",
      "scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) +
          ":out_color_matrix=bt601:out_range=tv,format=yuv420p",
      "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc", "smpte170m",
      "-color_range", "tv"};
  // The presets are the encoders' quickest: the show's hard-edged pixels
  // stay sharp at these rates (SSIM 0.99 for .mp4 against the .y4m of the
  // same size), and x264's and libvpx's slower searches cost several times
  // the time for smaller files alone.
  const char* format = "mp4";
  switch (container) {
    case Container::kMp4:
      args.insert(args.end(),
                  {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p",
                   "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"});
      break;
    case Container::kMatroska:
      format = "matroska";
      args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt",
                               "yuv420p", "-c:a", "flac"});
      break;
    case Container::kWebm:
      format = "webm";
      args.insert(args.end(),
                  {"-c:v",          "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                   "-crf",          "24",         "-b:v",      "0",        "-row-mt",   "1",
                   "-tile-columns", "2",          "-threads",  "8",        "-pix_fmt",  "yuv420p",
                   "-c:a",          "libopus",    "-b:a",      "160k"});
      break;
  }
  // The frames are 4:3 whatever their size; bitexact leaves out the version
  // strings and random identifiers, so that the same frames give the same file.
  args.insert(args.end(), {"-aspect", "4:3", "-fflags", "+bitexact", "-flags:v", "+bitexact",
                           "-flags:a", "+bitexact", "-f", format, "file:" + path});
  return args;
}

FfmpegEncoder::~FfmpegEncoder() {
  if (child_ > 0) Abandon();
  if (messages_ >= 0) close(messages_);
}

bool FfmpegEncoder::Start(const std::string& ffmpeg_path, const std::string& path,
                          Container container, PictureSize size, FrameRate rate,
                          std::string& error) {
  path_ = path;
  frame_bytes_ = kLargestFrameBytes;
  const int reserved = placed_.Create(path, false, error);
  if (reserved < 0) return false;
  if (reserved > 0) close(reserved);
  int video_read = -1, audio_read = -1;
  if (!MakePipes(video_read, audio_read, error) ||
      !Spawn(ffmpeg_path, FfmpegArguments(placed_.writing_path(), container, size, rate),
             video_read, audio_read, error)) {
    ClosePipes();
    placed_.Discard();
    return false;
  }
  return true;
}

bool FfmpegEncoder::MakePipes(int& video_read, int& audio_read, std::string& error) {
  int video[2], audio[2];
  if (pipe2(video, O_CLOEXEC) != 0) {
    error = Errno("ffmpeg's pipes");
    return false;
  }
  if (pipe2(audio, O_CLOEXEC) != 0) {
    error = Errno("ffmpeg's pipes");
    close(video[0]);
    close(video[1]);
    return false;
  }
  // The child's ends are moved above 3 and 4 first, so that placing them on 3
  // and 4 cannot overwrite one with the other.
  video_read = fcntl(video[0], F_DUPFD_CLOEXEC, 5);
  audio_read = fcntl(audio[0], F_DUPFD_CLOEXEC, 5);
  const int dup_errno = errno;
  close(video[0]);
  close(audio[0]);
  video_.fd = video[1];
  audio_.fd = audio[1];
  if (video_read < 0 || audio_read < 0) {
    for (int fd : {video_read, audio_read}) {
      if (fd >= 0) close(fd);
    }
    errno = dup_errno;
    error = Errno("ffmpeg's pipes");
    return false;
  }
  fcntl(video_.fd, F_SETFL, fcntl(video_.fd, F_GETFL) | O_NONBLOCK);
  fcntl(audio_.fd, F_SETFL, fcntl(audio_.fd, F_GETFL) | O_NONBLOCK);
  return true;
}

bool FfmpegEncoder::Spawn(const std::string& ffmpeg_path, std::vector<std::string> args,
                          int video_read, int audio_read, std::string& error) {
  args.insert(args.begin(), ffmpeg_path);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // What ffmpeg says goes to a file of memory, read when it fails: the
  // recorder's report is one line of its own.
  messages_ = memfd_create("relief-ffmpeg-messages", MFD_CLOEXEC);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, video_read, 3);
  posix_spawn_file_actions_adddup2(&actions, audio_read, 4);
  if (messages_ >= 0) posix_spawn_file_actions_adddup2(&actions, messages_, 2);
  // A group of its own: Ctrl-C at the terminal reaches the recorder, which
  // ends the program and then lets ffmpeg finish the file, and not ffmpeg.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned =
      posix_spawn(&child_, ffmpeg_path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(video_read);
  close(audio_read);
  if (spawned != 0) {
    child_ = -1;
    error = Printable(ffmpeg_path) + ": " + std::strerror(spawned);
    return false;
  }
  NoteChild(child_);
  return true;
}

std::string FfmpegEncoder::LastMessage() const {
  if (messages_ < 0) return "";
  constexpr off_t kTail = 4096;
  const off_t size = lseek(messages_, 0, SEEK_END);
  const off_t from = size > kTail ? size - kTail : 0;
  std::string text(static_cast<std::size_t>(size - from), '\0');
  const ssize_t got = pread(messages_, text.data(), text.size(), from);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  text =
      text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
  // ffmpeg names the file it writes, which is the temporary name: the user's
  // is the one to see.
  const std::string& temporary = placed_.writing_path();
  for (const std::string& named : {"file:" + temporary, temporary}) {
    for (std::size_t at; !temporary.empty() && (at = text.find(named)) != std::string::npos;) {
      text.replace(at, named.size(), path_);
    }
  }
  return text;
}

bool FfmpegEncoder::WriteFrame(std::shared_ptr<const std::vector<std::uint8_t>> frame,
                               std::string& error) {
  frame_bytes_ = std::max(frame_bytes_, frame->size());
  video_.queued += frame->size();
  video_.chunks.push_back(std::move(frame));
  return Drain(kQueuedFrames * frame_bytes_, ~std::size_t{0}, error);
}

bool FfmpegEncoder::WriteAudio(const std::int16_t* samples, std::size_t sample_frames,
                               std::string& error) {
  if (sample_frames == 0) return true;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
  auto chunk = std::make_shared<const std::vector<std::uint8_t>>(
      bytes, bytes + sample_frames * kChannels * sizeof(std::int16_t));
  audio_.queued += chunk->size();
  audio_.chunks.push_back(std::move(chunk));
  return Drain(kQueuedFrames * frame_bytes_, ~std::size_t{0}, error);
}

bool FfmpegEncoder::WriteSome(Pipe& pipe, std::string& error) {
  while (!pipe.chunks.empty()) {
    const auto& chunk = *pipe.chunks.front();
    const ssize_t n = write(pipe.fd, chunk.data() + pipe.offset, chunk.size() - pipe.offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return true;
      error =
          WhyItStopped(std::string("ffmpeg stopped taking input (") + std::strerror(errno) + ")");
      return false;
    }
    pipe.offset += static_cast<std::size_t>(n);
    pipe.queued -= static_cast<std::size_t>(n);
    if (pipe.offset == chunk.size()) {
      pipe.chunks.pop_front();
      pipe.offset = 0;
    }
  }
  return true;
}

bool FfmpegEncoder::Drain(std::size_t video_limit, std::size_t audio_limit, std::string& error) {
  for (;;) {
    if (!WriteSome(video_, error) || !WriteSome(audio_, error)) return false;
    if (video_.queued <= video_limit && audio_.queued <= audio_limit) return true;
    pollfd fds[2];
    nfds_t count = 0;
    for (Pipe* pipe : {&video_, &audio_}) {
      if (pipe->queued) fds[count++] = {pipe->fd, POLLOUT, 0};
    }
    if (!WaitForPeer(fds, count)) {
      error = errno == EINTR
                  ? Printable(path_) + ": ffmpeg took nothing more after the recording was ended"
                  : Errno("poll");
      return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents & (POLLERR | POLLHUP)) {
        error = WhyItStopped("ffmpeg stopped taking input");
        return false;
      }
    }
  }
}

void FfmpegEncoder::ClosePipes() {
  for (Pipe* pipe : {&video_, &audio_}) {
    if (pipe->fd >= 0) close(pipe->fd);
    pipe->fd = -1;
    pipe->chunks.clear();
    pipe->queued = 0;
    pipe->offset = 0;
  }
}

bool FfmpegEncoder::Finish(std::string& error) {
  // Each pipe is closed as soon as ffmpeg has taken all of it: ffmpeg may want
  // the end of one before it reads the rest of the other.
  bool sent = true;
  for (;;) {
    for (Pipe* pipe : {&video_, &audio_}) {
      if (pipe->fd >= 0 && sent) sent = WriteSome(*pipe, error);
      if (pipe->fd >= 0 && (pipe->queued == 0 || !sent)) {
        close(pipe->fd);
        pipe->fd = -1;
      }
    }
    if (video_.fd < 0 && audio_.fd < 0) break;
    pollfd fds[2];
    nfds_t count = 0;
    for (Pipe* pipe : {&video_, &audio_}) {
      if (pipe->fd >= 0) fds[count++] = {pipe->fd, POLLOUT, 0};
    }
    if (!WaitForPeer(fds, count)) {
      error = errno == EINTR
                  ? Printable(path_) + ": ffmpeg took nothing more after the recording was ended"
                  : Errno("poll");
      sent = false;
    }
  }
  ClosePipes();
  if (!sent) {
    Abandon();
    return false;
  }
  int status = 0;
  while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
  }
  ForgetChild(child_);
  child_ = -1;
  struct stat written {};
  const bool wrote = stat(placed_.writing_path().c_str(), &written) == 0 && written.st_size > 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && wrote) return true;
  error = Report(status, "ended without writing anything");
  placed_.Discard();
  return false;
}

std::string FfmpegEncoder::Report(int status, const std::string& on_success) const {
  std::string report =
      Printable(path_) + ": ffmpeg " +
      (!WIFEXITED(status)    ? "ended by signal " + std::to_string(WTERMSIG(status))
       : WEXITSTATUS(status) ? "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                             : on_success);
  if (const std::string said = LastMessage(); !said.empty()) report += ": " + Printable(said);
  return report;
}

std::string FfmpegEncoder::WhyItStopped(const std::string& what) {
  // ffmpeg closes its input as it ends: its exit and its last words say why,
  // when it ends within a moment.
  for (int look = 0; look < 20 && child_ > 0; ++look) {
    int status = 0;
    if (waitpid(child_, &status, WNOHANG) == child_) {
      ForgetChild(child_);
      child_ = -1;
      return Report(status, what);
    }
    poll(nullptr, 0, 100);
  }
  return Printable(path_) + ": " + what;
}

void FfmpegEncoder::Abandon() {
  ClosePipes();
  if (messages_ >= 0) close(messages_);
  messages_ = -1;
  if (child_ > 0) {
    // KILL: a stopped ffmpeg would hold a TERM until it goes on.
    kill(child_, SIGKILL);
    while (waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    ForgetChild(child_);
    child_ = -1;
  }
  placed_.Discard();
}

}  // namespace host
